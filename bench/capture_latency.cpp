// Capture latency on a private PulseAudio null sink: a click is played into the
// default output (a playback stream holding at most 10 ms) and the system-audio
// source captures the output's monitor into the ring.
//   play_to_ring_ms   from handing the click to the server to its arrival in the ring
//                     (the playback queue, the sink's render block, the 256-frame
//                     capture fragment and the ring)
//   stamp_error_ms    the ring's capture stamp of the click minus the hand-over time
// Manual time is play_to_ring. A null sink keeps no real-time clock of its own, so
// the server's own latency reports are not used here. Needs pulseaudio; the
// benchmark starts its own private server.

#include "audio/AudioPCMIngress.h"
#include "audio/PCMFloatRingBuffer.h"
#include "audio/SystemAudioSource.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulsePlaybackStream.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace velorama;

// A private server in a temporary runtime folder, killed at exit.
struct PrivateServer {
    std::filesystem::path folder;
    pid_t pid = -1;

    PrivateServer()
    {
        char pattern[] = "/tmp/velorama-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder / "run");
        std::filesystem::create_directories(folder / "home");
        std::string socket = (folder / "run" / "native").string();
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        std::vector<std::string> args{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=no", "-n",
                                      "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                      "--load=module-null-sink sink_name=vnull rate=48000 channels=2",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (folder / "run").string(),
                                     "HOME=" + (folder / "home").string()};
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0) env.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~PrivateServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_CaptureLatency(benchmark::State& state)
{
    static PrivateServer server;
    if (server.pid <= 0) {
        state.SkipWithError("pulseaudio could not be started");
        return;
    }
    MainExecutor executor;
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    auto ingress = std::make_shared<AudioPCMIngress>(ring);
    SystemAudioSource source(ingress, executor);
    bool started = false;
    source.start([&](std::exception_ptr e) { started = !e; });
    for (double until = monotonicNow() + 5; !source.state().is(AudioSourceState::Case::running) && monotonicNow() < until;) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!started) {
        state.SkipWithError(("system audio did not start: " + describe(source.state())).c_str());
        return;
    }

    PulseClient client("Velorama Bench");
    PulsePlaybackStream playback(client, "Velorama Bench Click", {48000, 2});
    playback.connect("vnull", 0.01);
    playback.waitUntilPlaying();

    std::atomic<bool> running{true};
    std::atomic<double> clickArrived{0}, clickStamp{0};
    std::atomic<bool> armed{false};
    std::thread reader([&] {
        std::vector<float> block(256);
        int64_t position = 0;
        while (running) {
            auto r = ring->read(block.data(), 256);
            if (r.count == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            for (int64_t i = 0; i < r.count; ++i) {
                if (armed && block[i] > 0.5f) {
                    clickArrived = monotonicNow();
                    clickStamp = ring->hostTimeAtPosition(position + i);
                    armed = false;
                }
            }
            position += r.count;
        }
    });

    std::vector<float> silence(480 * 2, 0.0f), click(480 * 2, 0.0f);
    for (int i = 0; i < 48; ++i) click[i * 2] = click[i * 2 + 1] = 0.9f;
    double stampError = 0, total = 0;
    int64_t measured = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) playback.write(silence.data(), 480);   // 200 ms of quiet between clicks
        armed = true;
        clickArrived = 0;
        double playedAt = monotonicNow();
        playback.write(click.data(), 480);
        for (double until = monotonicNow() + 1.0; clickArrived == 0 && monotonicNow() < until;)
            playback.write(silence.data(), 48);
        if (clickArrived == 0) {
            state.SkipWithError("the click never reached the ring");
            break;
        }
        double latency = clickArrived - playedAt;
        state.SetIterationTime(std::max(latency, 1e-6));
        total += latency;
        stampError += clickStamp - playedAt;
        ++measured;
    }
    running = false;
    reader.join();
    if (measured > 0) {
        state.counters["play_to_ring_ms"] = 1000.0 * total / double(measured);
        state.counters["stamp_error_ms"] = 1000.0 * stampError / double(measured);
    }
    source.stop(nullptr);
}
BENCHMARK(BM_CaptureLatency)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
