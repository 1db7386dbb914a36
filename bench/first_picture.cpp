// Time to the first real picture: from asking the stage for a world to that
// world's own first presented frame, with the shader caches cold and warm.
//
// Each run is the stage tool itself (velorama-stage --world ID) in a process
// of its own on the offscreen driver (llvmpipe), so nothing a run compiled
// stays in memory for the next: the only caches are on disk, the pipeline
// archive under $XDG_CACHE_HOME and Mesa's own under MESA_SHADER_CACHE_DIR,
// both in a private folder per world.
//
// BM_FirstPicture/<world>/cold: both folders empty.
// BM_FirstPicture/<world>/warm: the same folders a second time (a cold run is
//   made first, unmeasured, when the cold case was filtered out).
//
// The time is the output's own "worldShown" trace: from the first frame tick
// that asked for the world to the completion of its first frame on the stage
// surface. Counters: seconds (that figure), sinceLaunchSec (from starting the
// process to the same line, the tool's own start included), driverMs (the
// shader preparation's summary for the world: milliseconds spent linking
// programs in the process so far; a software rasteriser's code generation at
// a pipeline's first draw is not in it) and load (the one-minute load average
// at the start). Goal at the economy tier a software rasteriser starts at:
// warm under 1 s, cold under 5 s.
//
// A few representative worlds by default; VELORAMA_BENCH_ALL_WORLDS=1 runs
// every world a dedicated renderer plays. Each run leaves the tool playing
// VELORAMA_BENCH_SETTLE_SECONDS (3 s) after the picture, so what is prepared
// after it (for the cold run: the caches the warm run reads) is finished
// before the tool is asked to end.

#include "BenchEnvironment.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/catalog/VisualSystemID.h"
#include "output/VisualBackendFactory.h"
#include "visuals/framework/VisualWorldSlug.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace velorama;

namespace {

namespace fs = std::filesystem;
using Clockwork = std::chrono::steady_clock;

#ifndef VELORAMA_STAGE_TOOL
#define VELORAMA_STAGE_TOOL ""
#endif

using bench::environmentNumber;

double secondsSince(Clockwork::time_point start)
{
    return std::chrono::duration<double>(Clockwork::now() - start).count();
}

// The number after `key` in `line` ("afterSec=1.234"), if there is one.
std::optional<double> figureAfter(const std::string& line, const std::string& key)
{
    const auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    try {
        return std::stod(line.substr(at + key.size()));
    } catch (...) {
        return std::nullopt;
    }
}

struct Outcome {
    std::optional<double> seconds;
    double sinceLaunch = 0;
    std::optional<double> driverMs;
    std::string failure;
};

// The folders one world's runs share; a cold run empties them first. They go
// when the program ends.
struct CacheFolders {
    fs::path root;
    bool filled = false;
};

struct FoldersByWorld {
    std::map<std::string, CacheFolders> folders;
    ~FoldersByWorld()
    {
        std::error_code ec;
        for (const auto& [world, entry] : folders)
            if (!entry.root.empty()) fs::remove_all(entry.root, ec);
    }
};

std::map<std::string, CacheFolders>& foldersByWorld()
{
    static FoldersByWorld byWorld;
    return byWorld.folders;
}

fs::path freshRoot(const std::string& slug)
{
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / ("velorama-first-picture-" + std::to_string(getpid()) + "-" + slug);
}

// One run of the stage tool for `world` with the caches in `root`: reads its
// log as it comes, up to the world's first picture, lets it settle, then asks
// it to end (SIGTERM ends the tool as its window's close does).
Outcome runStage(const VisualSystemID& world, const fs::path& root)
{
    Outcome outcome;
    const std::string tool = VELORAMA_STAGE_TOOL;
    if (tool.empty() || !fs::exists(tool)) {
        outcome.failure = "the stage tool was not built";
        return outcome;
    }
    for (const char* folder : {"config", "cache", "data", "mesa", "runtime"}) fs::create_directories(root / folder);
    fs::permissions(root / "runtime", fs::perms::owner_all);

    // The run's own settings replace whatever the bench was started with.
    const auto replaced = [](const std::string& entry) {
        for (const char* name : {"SDL_VIDEODRIVER=", "LIBGL_ALWAYS_SOFTWARE=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                 "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "MESA_SHADER_CACHE_DIR=",
                                 "MESA_SHADER_CACHE_DISABLE=", "MESA_GLSL_CACHE_DISABLE=", "VELORAMA_LOG_DEBUG="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry)) environment.emplace_back(*entry);
    environment.push_back("SDL_VIDEODRIVER=offscreen");
    environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    environment.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    environment.push_back("XDG_DATA_HOME=" + (root / "data").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    environment.push_back("MESA_SHADER_CACHE_DIR=" + (root / "mesa").string());

    const std::vector<std::string> arguments{tool, "--world", world.rawValue(), "--window", "1280x720", "--seconds", "120"};
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        outcome.failure = "no pipe";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    const auto launched = Clockwork::now();
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        outcome.failure = "the stage tool did not start";
        return outcome;
    }

    const std::string shownKey = "worldShown=" + world.rawValue() + " afterSec=";
    const std::string summaryKey = "Shader preparation " + world.rawValue() + ":";
    const double settle = environmentNumber("VELORAMA_BENCH_SETTLE_SECONDS", 3.0);
    std::optional<Clockwork::time_point> shownAt;
    std::string pending;
    bool open = true;
    // The tool's own bound is 120 s; the bench gives up a little later.
    while (open && secondsSince(launched) < 150.0) {
        if (shownAt && secondsSince(*shownAt) >= settle) break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0) {
            open = got < 0 && errno == EINTR;
            continue;
        }
        pending.append(chunk, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.find(summaryKey) != std::string::npos) outcome.driverMs = figureAfter(line, "driverMs=");
            if (!outcome.seconds)
                if (auto seconds = figureAfter(line, shownKey)) {
                    outcome.seconds = seconds;
                    outcome.sinceLaunch = secondsSince(launched);
                    shownAt = Clockwork::now();
                }
        }
    }
    kill(child, SIGTERM);
    // What the tool still writes is drained so it never blocks on a full pipe.
    const auto asked = Clockwork::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (secondsSince(asked) > 30.0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, 50) > 0) {
            char chunk[4096];
            if (read(pipeEnds[0], chunk, sizeof chunk) <= 0) usleep(10000);
        }
    }
    close(pipeEnds[0]);
    if (!outcome.seconds) outcome.failure = "the world's first picture never came";
    return outcome;
}

void BM_FirstPicture(benchmark::State& state, VisualSystemID world, bool warm)
{
    const std::string slug(visualWorldSlug(world));
    CacheFolders& folders = foldersByWorld()[slug];
    if (folders.root.empty()) folders.root = freshRoot(slug);
    double load[1] = {0};
    getloadavg(load, 1);
    double seconds = 0, sinceLaunch = 0, driverMs = 0;
    for (auto _ : state) {
        if (!warm || !folders.filled) {
            std::error_code ec;
            fs::remove_all(folders.root, ec);
            if (warm) {
                const Outcome first = runStage(world, folders.root);
                if (!first.failure.empty()) {
                    state.SkipWithError(first.failure.c_str());
                    return;
                }
            }
        }
        const Outcome outcome = runStage(world, folders.root);
        if (!outcome.failure.empty()) {
            state.SkipWithError(outcome.failure.c_str());
            return;
        }
        folders.filled = true;
        state.SetIterationTime(*outcome.seconds);
        seconds += *outcome.seconds;
        sinceLaunch += outcome.sinceLaunch;
        driverMs += outcome.driverMs.value_or(0.0);
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["seconds"] = seconds / n;
    state.counters["sinceLaunchSec"] = sinceLaunch / n;
    state.counters["driverMs"] = driverMs / n;
    state.counters["load"] = load[0];
}

// Every catalogue world a dedicated renderer plays (the 2-D stand-in scenes
// excluded), each once, in the factory's row order.
std::vector<VisualSystemID> everyWorld()
{
    std::vector<VisualSystemID> worlds;
    std::set<std::string> seen;
    auto& factory = VisualBackendFactory::standard();
    for (size_t k = 0; k < visualBackendKindCount; ++k) {
        const auto kind = VisualBackendKind(k);
        if (kind == VisualBackendKind::scene2D || !factory.isInstalled(kind)) continue;
        for (const auto& id : VisualBackendFactory::worldsOf(kind))
            if (VisualSystemCatalog::descriptor(id) && seen.insert(id.rawValue()).second) worlds.push_back(id);
    }
    return worlds;
}

const bool registered = [] {
    // One of each kind of renderer: a fluid fragment world with scene passes,
    // a particle world with them, a procedural 3-D style with a fluid field, a
    // journey, a high-fidelity world and the tree world.
    const std::set<std::string> representative{"tidal-horizon", "chromatic-salute", "mercury-petals",
                                                "glacier-run",   "worldheart",       "ruviraz-oviviz"};
    const bool all = environmentNumber("VELORAMA_BENCH_ALL_WORLDS", 0.0) != 0.0;
    for (const auto& id : everyWorld()) {
        const std::string slug(visualWorldSlug(id));
        if (!all && !representative.contains(slug)) continue;
        for (const bool warm : {false, true}) {
            const std::string name = "BM_FirstPicture/" + slug + (warm ? "/warm" : "/cold");
            benchmark::RegisterBenchmark(name.c_str(), BM_FirstPicture, id, warm)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();

} // namespace
