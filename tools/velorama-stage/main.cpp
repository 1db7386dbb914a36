// velorama-stage: plays one world from live PulseAudio audio on the audience
// window, until the application shell takes over that job. It builds the live
// set and the performance session over the output controller, starts and
// begins the performance and opens the audience window through the output
// window coordinator, all on one main loop with the render thread as the GPU.
// Escape (or the window manager's close) ends it; --seconds ends it by itself.
// With --craft it plays a Craft visual instead: a starter, a saved document or
// a package, compiled and made live on the output as the application does.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "output/CraftLiveRuntime.h"
#include "craft/persistence/CraftFiles.h"
#include "preferences/DirectPreferences.h"
#include "model/catalog/WorldCollection.h"
#include "output/OutputDisplayWindow.h"
#include "output/OutputWindowCoordinator.h"
#include "output/ProfessionalOutputController.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/DefaultsStore.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/Paths.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderThread.h"
#include "platform/gpu/Texture.h"
#include "platform/window/GpuDeviceClass.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/SdlEventPump.h"
#include "platform/window/SdlScreenProvider.h"
#include "session/DirectPerformanceController.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "session/ProfessionalSessionOutput.h"
#include "session/SessionCommand.h"
#include "session/VisualSystemControlName.h"
#include "velorama-pack/PngFileWriter.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace velorama;

namespace {

constexpr const char* usage =
    "usage: velorama-stage [--world ID | --craft NAME|FILE] [--display N] [--window WxH] [--source NAME]\n"
    "                      [--seconds S] [--capture FILE.png]\n"
    "                      [--at SECONDS:COMMAND]... [--capture-at SECONDS:FILE.png]...\n"
    "Plays a world from live audio on the audience window. Escape ends it.\n"
    "  --world NAME       the world to show, by identifier or control name such as\n"
    "                     \"Tidal Horizon\" (default: the session's active world)\n"
    "  --craft NAME|FILE  play a Craft visual: a starter (importMedia, reactiveLogo,\n"
    "                     particleScene, fluidScene, blank), a saved document (.json)\n"
    "                     or a package (.vrama, imported into your Craft library)\n"
    "  --display N        the display, counted from 0 (default: the second, else the first)\n"
    "  --window WxH       an ordinary window of that size instead of full screen\n"
    "  --source NAME      a PulseAudio source (default: system audio)\n"
    "  --seconds S        end S seconds into the performance\n"
    "  --capture FILE.png save the last stage frame when it ends\n"
    "  --at S:COMMAND     at S seconds into the performance: next, previous, blackout,\n"
    "                     freeze, build, drop, breakdown, flash, select=<world>,\n"
    "                     auto=on, auto=off, pause or resume\n"
    "  --capture-at S:FILE.png  save the stage frame shown at S seconds\n";

// What the command line asked for. An empty optional means the option was not given and leaves the
// choice to run; commands and captures keep the order in which they were typed.
struct Options {
    std::optional<VisualSystemID> world;
    std::optional<std::string> craft;
    std::optional<int> display;
    std::optional<std::pair<int, int>> window;
    std::optional<std::string> source;
    std::optional<double> seconds;
    std::optional<std::filesystem::path> capture;
    std::vector<std::pair<double, SessionCommand>> commands;
    std::vector<std::pair<double, std::filesystem::path>> captures;
};

// Succeeds only if the whole text is a number: "12x", "+5", " 5" and an empty text all give
// nothing. For floating point "inf" and "nan" do parse, which is why the callers test isfinite as
// well.
template <class T> std::optional<T> number(std::string_view text)
{
    T value{};
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// "SECONDS:REST" of --at and --capture-at; throws with the message for the user.
std::pair<double, std::string> timed(std::string_view option, std::string_view value)
{
    // Splits at the first colon, so the rest may hold more of them: "12.5:a:b.png" gives 12.5 and
    // "a:b.png".
    const auto colon = value.find(':');
    const auto seconds = colon == std::string_view::npos ? std::nullopt : number<double>(value.substr(0, colon));
    // The missing number is tested first, which also covers a missing colon, so colon + 1 is not
    // reached with npos. Zero is allowed and means the start of the performance; the upper limit
    // is one day.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 86400.0 || colon + 1 >= value.size())
        throw std::invalid_argument(std::string(option) + " takes SECONDS:" +
                                    (option == "--at" ? "COMMAND" : "FILE.png"));
    return {*seconds, std::string(value.substr(colon + 1))};
}

// Throws std::invalid_argument with the message for the user.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // The empty message tells main that help was asked for and nothing is wrong. This comes
        // before the test for a value, because help takes none.
        if (option == "--help" || option == "-h") throw std::invalid_argument("");
        // Every other option takes exactly one value, which the next step consumes; an option in
        // last place therefore has none.
        if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
        const std::string_view value = argv[++i];
        if (option == "--world") {
            const auto id = visualSystemIDForControlName(value);
            if (!id) throw std::invalid_argument("unknown world: " + std::string(value));
            options.world = *id;
        } else if (option == "--craft") {
            if (value.empty()) throw std::invalid_argument("--craft needs a starter name or a file");
            options.craft = std::string(value);
        } else if (option == "--display") {
            const auto n = number<int>(value);
            if (!n || *n < 0) throw std::invalid_argument("--display takes a display number from 0");
            options.display = *n;
        } else if (option == "--window") {
            // "1280x720" splits at the first x and each half must be a whole number, so
            // "1280x720x2" fails on its second half.
            const auto x = value.find('x');
            const auto w = x == std::string_view::npos ? std::nullopt : number<int>(value.substr(0, x));
            const auto h = x == std::string_view::npos ? std::nullopt : number<int>(value.substr(x + 1));
            if (!w || !h || *w < 16 || *h < 16 || *w > 16384 || *h > 16384)
                throw std::invalid_argument("--window takes WIDTHxHEIGHT, each 16 to 16384");
            options.window = std::pair{*w, *h};
        } else if (option == "--source") {
            if (value.empty()) throw std::invalid_argument("--source needs a name");
            options.source = std::string(value);
        } else if (option == "--seconds") {
            const auto s = number<double>(value);
            // Unlike the times of --at, zero is refused here.
            if (!s || !std::isfinite(*s) || *s <= 0 || *s > 86400.0)
                throw std::invalid_argument("--seconds takes a number of seconds above 0");
            options.seconds = *s;
        } else if (option == "--capture") {
            options.capture = std::filesystem::path(std::string(value));
        } else if (option == "--at") {
            auto [seconds, text] = timed(option, value);
            // Commands are read now, so that a typing error ends the program before any window
            // opens.
            const auto command = SessionCommand::parse(text);
            if (!command) throw std::invalid_argument("unknown command: " + text);
            // This option and --capture-at add to a list each time they are given; for the others
            // the last value wins.
            options.commands.emplace_back(seconds, *command);
        } else if (option == "--capture-at") {
            auto [seconds, file] = timed(option, value);
            options.captures.emplace_back(seconds, std::filesystem::path(file));
        } else {
            throw std::invalid_argument("unknown option: " + std::string(option));
        }
    }
    return options;
}

// The descriptor for --source: one the sound server lists, by name, else the name as an input device.
AudioSourceDescriptor sourceNamed(AudioSourceManager& audio, const std::string& name)
{
    // The list is refreshed first, so the name is compared with the sources present now. The first
    // one whose identifier or display name matches exactly is taken.
    audio.refreshSources();
    for (const auto& source : audio.sources())
        if (source.id == name || source.displayName == name) return source;
    // An unlisted name is no error yet: it is tried as a two-channel device, and if that fails the
    // callback of selectSource in run logs it.
    AudioSourceDescriptor descriptor;
    descriptor.id = name;
    descriptor.displayName = name;
    descriptor.kind = AudioSourceKind::coreAudioDevice;
    descriptor.channelCount = 2;
    return descriptor;
}

// Reads the stage's last drawable back on the render thread and writes it as PNG.
bool capture(gpu::RenderThread& renderThread, const std::shared_ptr<gpu::Texture>& texture,
             const std::filesystem::path& file)
{
    // No texture means that no frame reached the stage. Like a failed write, this returns false,
    // which the callers turn into exit status 1.
    if (!texture) {
        std::cerr << "velorama-stage: no stage frame was presented, nothing to capture\n";
        return false;
    }
    std::vector<uint8_t> pixels;
    // Waiting for the render thread is what allows the lambda to fill the local vector by
    // reference.
    renderThread.runAndWait([&] { pixels = renderThread.device().readPixels(*texture); });
    // The drawable is BGRA; PNG wants RGBA.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    try {
        pack::writePngFile(file, texture->width(), texture->height(), pixels);
    } catch (const std::exception& e) {
        std::cerr << "velorama-stage: " << e.what() << "\n";
        return false;
    }
    return true;
}

// The Craft visual --craft names, compiled, with its media on disk. Throws
// CraftError with the text for the user (anything else is read as the
// archive failure, the file system's own errors included).
CraftLiveRuntime::Snapshot loadCraft(const std::string& value, MainExecutor& executor)
{
    try {
        // Starter names are compared first and exactly, so a file that is itself called "blank"
        // has to be given as "./blank".
        for (CraftStarterTemplate starter : craftStarterTemplate::allCases)
            if (craftStarterTemplate::rawValue(starter) == value) {
                CraftDocument document = CraftDocument::starter(starter);
                CompiledCraftProgram program = craftCompiler::compile(document, 1);
                // A starter is returned with an empty media map; nothing is looked up on disk for
                // it.
                return {std::move(document), std::move(program), {}, monotonicNow()};
            }
        const std::filesystem::path file(value);
        CraftMediaLibrary library(executor);
        CraftDocument document;
        std::string extension = file.extension().string();
        // Lower-casing lets ".VRAMA" count as a package too. Any other extension, or none, is read
        // as a saved document.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extension == ".vrama") {
            CraftPackageRepository repository(executor, library);
            document = repository.importPackageAndWait(file);
        } else {
            // The read is bounded by the repository's own limit for an envelope, so a huge file
            // given by mistake is not taken into memory whole.
            const std::string bytes = readLimitedFile(file, CraftPackageRepository::envelopeByteLimit);
            document = CraftPackageRepository::decodeEnvelope(bytes).document;
        }
        CompiledCraftProgram program = craftCompiler::compile(document, 1);
        std::unordered_map<Uuid, std::filesystem::path> media;
        // Maps each asset the document lists to its local file. This has to come before the
        // return, which moves the document away.
        for (const auto& asset : document.media) media.emplace(asset.id, library.localURLAndWait(asset));
        return {std::move(document), std::move(program), std::move(media), monotonicNow()};
    } catch (const CraftError&) {
        throw;
    } catch (const std::exception&) {
        // The cause is dropped here: a missing file and an unreadable document both reach the user
        // as the same archive failure.
        throw CraftError::archiveFailure();
    }
}

// Runs the whole show and returns the exit status: 0 when all went well, 1 for a failure, 2 for a
// display that does not exist. The order of construction and of the teardown at the end matters,
// because most objects hold references to earlier ones.
int run(const Options& options)
{
    const Logger log("stage");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "velorama-stage: no video: " << SDL_GetError() << "\n";
        return 1;
    }
    // Declared ahead of everything that schedules work on it, so it is destroyed after them.
    MainExecutor executor;
    std::optional<CraftLiveRuntime::Snapshot> craft;
    // The Craft visual is loaded before the render thread and the window exist, so a bad file ends
    // the program with its message alone.
    if (options.craft) {
        try {
            craft = loadCraft(*options.craft, executor);
        } catch (const CraftError& e) {
            std::cerr << "velorama-stage: " << e.what() << "\n";
            return 1;
        }
    }
    std::unique_ptr<gpu::RenderThread> renderThread;
    try {
        renderThread = std::make_unique<gpu::RenderThread>(executor);
    } catch (const std::exception& e) {
        std::cerr << "velorama-stage: " << e.what() << "\n";
        return 1;
    }
    GpuMemoryReport gpuReport;
    // The report is read on the render thread, and the wait makes it complete before the device
    // class is worked out from it below.
    renderThread->runAndWait([&] { gpuReport = readCurrentGpuMemoryReport(); });

    SdlScreenProvider screens;
    std::optional<Screen> screen;
    // Without --display the screen stays empty and the choice is left to the coordinator.
    if (options.display) {
        const auto all = screens.screens();
        // Displays count from 0, so with two of them 2 is already out of range. It can be checked
        // only here, once SDL is running, but returns 2 like other wrong arguments.
        if (*options.display >= int(all.size())) {
            std::cerr << "velorama-stage: there is no display " << *options.display << " (" << all.size() << " found)\n";
            return 2;
        }
        screen = all[size_t(*options.display)];
    }

    // Stays outside the inner block because tasks inside set it. The block itself makes the
    // session, the windows and the stores go away before the render thread is destroyed below it.
    int exitCode = 0;
    {
        DefaultsStore defaults(paths::defaultsFile());
        GeneratedVisualPipelineSetBuilders builders;
        installStandardPipelineSets(builders);
        MasterOutputRendererServices rendererServices{executor, executor.clock()};
        rendererServices.factory = &VisualBackendFactory::standard();
        rendererServices.pipelineSetBuilders = builders;

        ProfessionalOutputControllerServices outputServices{defaults, screens, executor.clock(), classifyGpuDevice(gpuReport)};
        outputServices.executor = &executor;
        outputServices.renderer.emplace(rendererServices);
        auto output = std::make_shared<ProfessionalOutputController>(std::move(outputServices));
        // A stored workload mode and sharing settings apply as in the application.
        DirectPreferences preferences;
        DirectPerformanceController performance(*output, preferences);
        // A swap reported just before the end reaches the main loop after the output is gone.
        renderThread->setStageSwapHandler([&output](double swapTime) {
            if (output)
                if (auto* scheduler = output->frameScheduler()) scheduler->followSwap(swapTime);
        });
        ProfessionalSessionOutput sessionOutput(*output, {.renderer = [&output] { return output->renderer(); },
                                                          .prepare = [&output] { output->prepare(); },
                                                          .stop = [&output] { output->stop(); }});
        LiveSetController liveSet(defaults, WorldCollection::defaultOrder());
        // Held by pointer so that the teardown can destroy it at a chosen moment, ahead of the
        // output it works on.
        auto session = std::make_unique<PerformanceSession>(
            PerformanceSessionServices{liveSet, defaults, defaults, executor, sessionOutput, {}, std::nullopt});

        SdlEventPump events;
        HostWindowState host;
        SdlOutputDisplayWindowFactory windows(events, screens, options.window);
        OutputWindowCoordinator coordinator({windows, events, {executor, screens, host, &events, &renderThread->device()}});
        // A shared reference to the newest stage frame. It lets --capture still save a picture
        // when the window, and its surface with it, has already gone.
        std::shared_ptr<gpu::Texture> lastStageFrame;
        // Remembers that the window was presented at least once; if it never was, the run ends
        // with an error.
        bool shown = false;
        coordinator.onPresentationChanged = [&](bool presented) {
            if (presented) {
                shown = true;
                return;
            }
            // Escape, the window manager or a lost display took the window away: the show ends.
            executor.stop();
        };
        auto quit = events.addQuitHandler([&] { executor.stop(); });
        // Handles window events on the main loop every 4 ms, and on each turn takes hold of the
        // newest frame. Empty results are skipped, so the last real frame is kept.
        TaskHandle pump = executor.scheduleRepeating(0.004, [&] {
            events.pump();
            if (auto stage = coordinator.stageSurface(); stage && stage->lastDrawableTexture())
                lastStageFrame = stage->lastDrawableTexture();
        });
        // The end, the scripted commands and the captures count from the start of
        // the performance, so a capture timed before the end is always taken; a
        // performance that never starts still ends when it is due.
        const auto scheduleEnd = [&] {
            // Without --seconds this is an empty handle, and the show runs until the window or a
            // quit event ends it.
            return options.seconds ? executor.schedule(*options.seconds, [&] { executor.stop(); }) : TaskHandle{};
        };
        // This first deadline counts from now and covers a start that never completes. A start
        // that does complete replaces it: with --seconds 10 and a start that takes 2 s, the end
        // comes about 12 s from here.
        TaskHandle deadline = scheduleEnd();
        std::vector<TaskHandle> scripted;
        // One flag per --capture-at, read after the loop to find the captures that never had their
        // turn.
        std::vector<bool> captured(options.captures.size(), false);
        // What is timed after the end is never scheduled: a main loop held up
        // past both times would otherwise run it in the same turn as the end.
        const auto afterTheEnd = [&](double at) { return options.seconds && at > *options.seconds; };
        // Called from the start callback once the window has been asked for, so all the times
        // share that moment as zero. The old deadline is cancelled first, or it would cut the show
        // short by the time the start took.
        const auto scheduleScript = [&] {
            deadline.cancel();
            deadline = scheduleEnd();
            // Each task carries its own copy of the command, as the names of this loop are gone by
            // the time it runs.
            for (const auto& [at, command] : options.commands)
                if (!afterTheEnd(at))
                    scripted.push_back(executor.schedule(at, [&, command] {
                        command.perform(*session);
                    }));
            // The index is captured by value for the same reason: by reference, every task would
            // look at a loop variable that no longer exists.
            for (size_t i = 0; i < options.captures.size(); ++i)
                if (!afterTheEnd(options.captures[i].first))
                    scripted.push_back(executor.schedule(options.captures[i].first, [&, i] {
                        // Set before the attempt, so that a capture that fails gives its own
                        // message and is not reported a second time as missed.
                        captured[i] = true;
                        auto stage = coordinator.stageSurface();
                        if (!capture(*renderThread, stage ? stage->lastDrawableTexture() : nullptr,
                                     options.captures[i].second))
                            exitCode = 1;
                    }));
        };

        // The rest of the setup waits for the session to have started. The callback refers to
        // locals of this block, which stay alive until the teardown has finished with the session.
        session->start([&] {
            auto& audio = session->audioSourceManager();
            const AudioSourceDescriptor source =
                options.source ? sourceNamed(audio, *options.source) : AudioSourceDescriptor::systemAudio();
            // The name is copied into the callback because the local descriptor may be gone when
            // the answer comes. A source that fails is only logged: the show goes on and the exit
            // status does not change.
            audio.selectSource(source, [&, name = source.displayName](std::exception_ptr error) {
                if (!error) return;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    log.error("The audio source " + name + " could not start: " + e.what());
                } catch (...) {
                }
            });
            // Selected before the performance begins, so that it begins with the requested world.
            if (options.world) session->selectVisualSystem(*options.world);
            session->beginPerformance();
            if (craft) {
                // Live as the application makes it: published, active, a new revision.
                CraftLiveRuntime& runtime = CraftLiveRuntime::shared();
                // The identifier is read before the snapshot is moved into the list on the next
                // step.
                const Uuid id = craft->document.id;
                runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{std::move(*craft)});
                // The document is made active only after it was published, so the identifier
                // refers to something the runtime already has; the revision is raised last, when
                // both are in place.
                runtime.activeDocumentID.set(id);
                runtime.revision.set(runtime.revision.get() + 1);
            }
            coordinator.present(output, screen);
            scheduleScript();
        });
        // Blocks here until something calls stop: the deadline, a quit event, or the window being
        // taken away.
        executor.run();

        // Takes the frame once more, since the repeating task may be up to one turn behind. It
        // must happen before the coordinator closes the window.
        if (auto stage = coordinator.stageSurface(); stage && stage->lastDrawableTexture())
            lastStageFrame = stage->lastDrawableTexture();
        // The teardown pumps the executor by hand, and tasks still waiting would run then, in the
        // middle of the stopping session.
        pump.cancel();
        deadline.cancel();
        for (auto& task : scripted) task.cancel();
        // Includes the captures timed after the end, which were not scheduled at all: --seconds 5
        // with --capture-at 8:a.png ends here with a message and status 1.
        for (size_t i = 0; i < captured.size(); ++i)
            if (!captured[i]) {
                std::cerr << "velorama-stage: the show ended before the capture at " << options.captures[i].first
                          << " s (" << options.captures[i].second.string() << ")\n";
                exitCode = 1;
            }
        // Reading the pixels back needs the render thread, so this comes before it is stopped.
        if (options.capture && !capture(*renderThread, lastStageFrame, *options.capture)) exitCode = 1;
        if (!shown) {
            std::cerr << "velorama-stage: the audience window did not open\n";
            exitCode = 1;
        }
        // Gives up this reference to the texture while the render thread is still running.
        lastStageFrame.reset();

        // Take the window away, stop the show and let what was committed finish.
        coordinator.close();
        // Stopping finishes through a callback, and the main loop has already returned, so the
        // executor is pumped here until the callback arrives or 3 seconds have passed.
        bool stopped = false;
        session->stop([&] { stopped = true; });
        const double until = monotonicNow() + 3.0;
        while (!stopped && monotonicNow() < until) {
            executor.pump();
            SDL_Delay(2);
        }
        // Gives a window that is still closing up to 100 turns of 5 ms, about half a second, and
        // then goes on regardless.
        for (int i = 0; i < 100 && coordinator.closingWindow(); ++i) {
            executor.pump();
            SDL_Delay(5);
        }
        renderThread->stop(2.0);
        // The session goes first because it works through the session output, which refers to the
        // output controller.
        session.reset();
        output.reset();
        // Runs what was queued up to now while the locals it refers to still exist. A late swap
        // report finds the output pointer empty and does nothing.
        executor.pump();
        // Written out last, so that settings stored during the teardown are included.
        defaults.flush();
    }
    // The device goes only after the block has destroyed the objects that refer to it, and SDL's
    // video is shut down after that.
    renderThread.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        // An empty message stands for --help: the usage text goes to standard output with status
        // 0. Otherwise the message and the text go to standard error with status 2.
        const bool help = std::string_view(e.what()).empty();
        if (!help) std::cerr << "velorama-stage: " << e.what() << "\n";
        (help ? std::cout : std::cerr) << usage;
        return help ? 0 : 2;
    }
    return run(options);
}
