// The application driven in-process and headless: its loop stepped by hand,
// SDL events pushed into it, a private PulseAudio server standing in for the
// computer's sound.

#include "app/coordinator/AppCoordinator.h"
#include "craft/store/CraftStore.h"
#include "app/coordinator/DirectWorkspace.h"
#include "app/coordinator/WindowRole.h"
#include "app/shell/VeloramaApp.h"
#include "preferences/DirectPreferences.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempDir.h"

#include "support/SdlKeyEvents.h"

#include "output/VisualSystemsPreparation.h"
#include "session/LiveSetController.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace velorama;
using namespace velorama::testing;

namespace {

struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

Size sizeOf(SDL_Window* window)
{
    Size size{};
    SDL_GetWindowSize(window, &size.width, &size.height);
    return size;
}

class VeloramaAppTest : public ::testing::Test {
protected:
    std::unique_ptr<VeloramaApp> makeApp(bool testHost)
    {
        VeloramaAppOptions options;
        options.isRunningUnitTests = testHost;
        return std::make_unique<VeloramaApp>(options);
    }

    // Steps the loop until `done` holds, at most `seconds`.
    // A bound, not a wait: the opening journey compiles its shaders and builds its
    // models before the show starts, which takes long under the race detector.
    bool stepUntil(VeloramaApp& app, const std::function<bool()>& done, double seconds = 60.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            app.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path preferencesFile() const
    {
        return xdg_.root().path() / "data" / "Velorama" / "Duzezi" / "Preferences-v1.json";
    }

    bool performing(VeloramaApp& app)
    {
        return app.session().state().phase.is(PerformanceSessionPhase::Case::performing);
    }

    ScopedEnv video_{"SDL_VIDEODRIVER", "offscreen"};
    ScopedEnv software_{"LIBGL_ALWAYS_SOFTWARE", "1"};
    ScopedXdgHome xdg_;
};

} // namespace

TEST_F(VeloramaAppTest, WindowsComeWithTheirRolesSizesAndLimits)
{
    auto app = makeApp(true);
    app->openWindow("main");
    app->openWindow("help");
    app->openWindow("about");
    ShellWindow* main = app->window("main");
    ShellWindow* help = app->window(kHelpWindowRole);
    ShellWindow* about = app->window("about");
    ASSERT_TRUE(main && help && about);
    EXPECT_EQ(windowRole(main->sdlWindow()), "main");
    EXPECT_EQ(windowRole(help->sdlWindow()), kHelpWindowRole);
    EXPECT_EQ(windowIdentifier(help->sdlWindow()), "velorama.help");
    EXPECT_STREQ(SDL_GetWindowTitle(main->sdlWindow()), "Velorama");
    EXPECT_STREQ(SDL_GetWindowTitle(help->sdlWindow()), "Velorama Help");
    EXPECT_STREQ(SDL_GetWindowTitle(about->sdlWindow()), "About Velorama");
    // The help window shows the guide with no topic chosen, the replay action and no Done.
    ui::HelpGuideView* guide = app->helpGuide().guideView();
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->model().initialTopic());
    EXPECT_TRUE(guide->model().offersReplay());
    EXPECT_FALSE(guide->model().showsCloseButton());
    guide->model().replayIntroduction();
    EXPECT_TRUE(app->helpGuide().showsIntroduction());

    EXPECT_EQ(sizeOf(main->sdlWindow()), (Size{1120, 800}));
    EXPECT_EQ(sizeOf(help->sdlWindow()), (Size{960, 720}));
    EXPECT_EQ(sizeOf(about->sdlWindow()), (Size{360, 274}));

    SDL_SetWindowSize(main->sdlWindow(), 500, 400);
    SDL_SetWindowSize(help->sdlWindow(), 500, 400);
    SDL_SetWindowSize(about->sdlWindow(), 500, 400);
    app->step();
    EXPECT_EQ(sizeOf(main->sdlWindow()), (Size{960, 680}));
    EXPECT_EQ(sizeOf(help->sdlWindow()), (Size{800, 620}));
    EXPECT_EQ(sizeOf(about->sdlWindow()), (Size{360, 274}));
    EXPECT_FALSE(SDL_GetWindowFlags(about->sdlWindow()) & SDL_WINDOW_RESIZABLE);

    // A window manager that resizes past the minimum is undone.
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_RESIZED;
    resized.window.windowID = main->windowID();
    resized.window.data1 = 500;
    resized.window.data2 = 400;
    app->dispatch(resized);
    EXPECT_EQ(sizeOf(main->sdlWindow()), (Size{960, 680}));

    // The settings window opens from its shortcut with its content, no smaller than 760 × 650.
    app->dispatch(keyDown(main->sdlWindow(), SDLK_COMMA, KMOD_LCTRL));
    ASSERT_NE(app->window("settings"), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(app->window("settings")->sdlWindow()), "Velorama Settings");
    EXPECT_NE(app->settingsView(), nullptr);
    app->step();
    int minimumWidth = 0, minimumHeight = 0;
    SDL_GetWindowMinimumSize(app->window("settings")->sdlWindow(), &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, 760);
    EXPECT_EQ(minimumHeight, 650);

    // Closing the help window closes it alone; the program goes on.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = help->windowID();
    app->dispatch(close);
    app->step();
    EXPECT_EQ(app->window(kHelpWindowRole), nullptr);
    EXPECT_FALSE(app->quitRequested());

    // Opening a window that is open raises it rather than making a second.
    app->openWindow("about");
    app->step();
    EXPECT_EQ(app->window("about"), about);

    // The about window draws the amber wordmark at its top, the right way up.
    about->captureNextFrame();
    app->step();
    const auto& pixels = about->capturedPixels();
    ASSERT_EQ(pixels.size(), size_t(360 * 274 * 4));
    size_t amberTop = 0, amberBottom = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const bool amber = pixels[i] > 150 && pixels[i + 1] > 100 && pixels[i + 2] < 140;
        if (amber) ++((i / 4) / 360 < 137 ? amberTop : amberBottom);
    }
    EXPECT_GT(amberTop, 500u);
    EXPECT_EQ(amberBottom, 0u);
}

TEST_F(VeloramaAppTest, UnderATestHostNothingStartsOrShutsDown)
{
    VeloramaAppOptions options;
    options.isRunningUnitTests = true;
    options.openURLs = {"/tmp/Show.VRAMA"};
    auto app = std::make_unique<VeloramaApp>(options);
    app->launch();
    // The command line's file reached the coordinator, which took it as a
    // package: its repository reads it on a worker and answers on the main loop.
    for (int i = 0; i < 500 && !app->coordinator().libraryError.get(); ++i) {
        app->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // There is no such file: the import says so.
    const std::string error = app->coordinator().libraryError.get().value_or("");
    EXPECT_TRUE(error == AppCoordinator::kCraftArchiveFailure || error.find("/tmp/Show.VRAMA") != std::string::npos)
        << error;
    EXPECT_TRUE(app->hasCoordinator());
    for (int i = 0; i < 20; ++i) app->step();
    EXPECT_FALSE(app->workspaceStarted());
    EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));

    app->dispatch(keyDown(app->window("main")->sdlWindow(), SDLK_q, KMOD_LCTRL));
    EXPECT_TRUE(app->quitRequested());
    EXPECT_TRUE(app->hasFinished());
    EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));
}

TEST_F(VeloramaAppTest, SettingsChangedWithoutAShutdownStillReachTheDiskAtTheEnd)
{
    // Under a test host the quit skips the workspace's shutdown, so only the
    // tear-down stands between the last writes behind and a lost change.
    auto app = makeApp(true);
    app->launch();
    DirectPreferences& preferences = app->coordinator().directWorkspace().preferences();
    for (int i = 1; i <= 40; ++i)
        preferences.updateValue([&](DirectPreferenceDocument& d) { d.oscPort = uint16_t(9000 + i); });
    app->dispatch(keyDown(app->window("main")->sdlWindow(), SDLK_q, KMOD_LCTRL));
    ASSERT_TRUE(app->hasFinished());
    EXPECT_FALSE(app->workspaceStarted());
    app.reset();
    EXPECT_NE(readFile(preferencesFile()).find("\"oscPort\":9040"), std::string::npos);
}

TEST_F(VeloramaAppTest, UndoFollowsTheHistoryItsWorkspaceWouldUseAndPanelsOpenFromTheKeys)
{
    auto app = makeApp(true);
    app->launch();
    SDL_Window* main = app->window("main")->sdlWindow();
    AppCoordinator& coordinator = app->coordinator();
    auto& composition = coordinator.session().compositionController();
    VeloramaCommands& commands = app->commands();
    EXPECT_FALSE(commands.isEnabled(ShellCommand::undo));

    const auto before = composition.document();
    composition.setGeneratedVisualSystem(VisualSystemID::electricVeins());
    app->step();
    EXPECT_TRUE(commands.isEnabled(ShellCommand::undo));
    // The Craft workspace has a history of its own, empty here.
    coordinator.selectedWorkspace.set(WorkspaceKind::craft);
    EXPECT_FALSE(commands.isEnabled(ShellCommand::undo));
    app->dispatch(keyDown(main, SDLK_z, KMOD_LCTRL));
    EXPECT_TRUE(composition.canUndo());
    // A Craft edit is undone by the same key there, and the composition's history is left alone.
    CraftStore& craft = coordinator.craftStore();
    const std::string craftName = craft.document.get().name;
    craft.send(craftIntent::Rename{"Renamed"});
    EXPECT_TRUE(commands.isEnabled(ShellCommand::undo));
    app->dispatch(keyDown(main, SDLK_z, KMOD_LCTRL));
    EXPECT_EQ(craft.document.get().name, craftName);
    EXPECT_TRUE(commands.isEnabled(ShellCommand::redo));
    EXPECT_TRUE(composition.canUndo());
    coordinator.selectedWorkspace.set(WorkspaceKind::library);
    app->dispatch(keyDown(main, SDLK_z, KMOD_LCTRL));
    // Undo brings the layers back; a built-in visual stays the variation its first edit made.
    EXPECT_EQ(composition.document().layers, before.layers);
    EXPECT_TRUE(commands.isEnabled(ShellCommand::redo));
    app->dispatch(keyDown(main, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_NE(composition.document().layers, before.layers);

    // A text field being edited keeps Ctrl+Z and Ctrl+arrows; the other shortcuts still act.
    char text[32] = "cue";
    bool editing = false;
    app->helpGuide().setViews(
        [&](const std::function<void()>&) {
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("field", text, sizeof text);
            editing = ImGui::IsItemActive();
        },
        {});
    app->openWindow(kHelpWindowRole);
    ASSERT_TRUE(stepUntil(*app, [&] { return editing; }));
    SDL_Window* help = app->window(kHelpWindowRole)->sdlWindow();
    const auto edited = composition.document();
    const auto world = coordinator.session().state().activeVisualSystemID;
    app->dispatch(keyDown(help, SDLK_z, KMOD_LCTRL));
    app->dispatch(keyDown(help, SDLK_RIGHT, KMOD_LCTRL));
    EXPECT_EQ(composition.document(), edited);
    EXPECT_EQ(coordinator.session().state().activeVisualSystemID, world);
    app->dispatch(keyDown(help, SDLK_b, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_TRUE(coordinator.session().state().isBlackout);

    DirectWorkspace& workspace = coordinator.directWorkspace();
    const std::pair<SDL_Keycode, DirectWorkspace::Panel> panels[] = {{SDLK_1, DirectWorkspace::Panel::music},
                                                                     {SDLK_2, DirectWorkspace::Panel::look},
                                                                     {SDLK_3, DirectWorkspace::Panel::perform},
                                                                     {SDLK_4, DirectWorkspace::Panel::screen}};
    for (const auto& [key, panel] : panels) {
        app->dispatch(keyDown(main, key, KMOD_LCTRL));
        EXPECT_EQ(workspace.panel.get(), panel);
    }
}

// A press and its release arriving between two frames (a slow main loop, a
// key sent by a tool) still reach the interface: Escape closes the open panel.
TEST_F(VeloramaAppTest, EscapePressedAndReleasedWithinOneFrameClosesThePanel)
{
    auto app = makeApp(true);
    app->launch();
    SDL_Window* main = app->window("main")->sdlWindow();
    DirectWorkspace& workspace = app->coordinator().directWorkspace();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        app->dispatch(keyDown(main, SDLK_3, KMOD_LCTRL));
        ASSERT_EQ(workspace.panel.get(), DirectWorkspace::Panel::perform);
        for (int i = 0; i < 3; ++i) app->step();
        app->dispatch(keyDown(main, SDLK_ESCAPE));
        app->dispatch(keyUp(main, SDLK_ESCAPE));
        EXPECT_TRUE(stepUntil(*app, [&] { return !workspace.panel.get().has_value(); }, 5.0 * kSanitizerSlowdown));
    }
}

TEST(VeloramaAppDelegateTest, LooksForTheMainWindowTwentyMoreTimesThenGivesUp)
{
    ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ManualClock clock;
    MainExecutor executor(clock);
    std::vector<SDL_Window*> windows;
    VeloramaAppDelegate delegate(executor, [&] { return windows; });
    const auto advance = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            clock.advance(VeloramaAppDelegate::kRetrySeconds);
            executor.pump();
        }
    };

    // Titled "Velorama" and decorated, though without the role, made after the fifth look.
    SDL_Window* late = SDL_CreateWindow("Velorama", 0, 0, 700, 500, SDL_WINDOW_HIDDEN);
    delegate.applicationDidFinishLaunching();
    advance(4);
    windows.push_back(late);
    advance(1);
    EXPECT_FALSE(SDL_GetWindowFlags(late) & SDL_WINDOW_HIDDEN);
    int minimumWidth = 0, minimumHeight = 0;
    SDL_GetWindowMinimumSize(late, &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, 960);
    EXPECT_EQ(minimumHeight, 680);

    // A borderless "Velorama" is not the main window: one look and twenty more, then none.
    SDL_Window* borderless = SDL_CreateWindow("Velorama", 0, 0, 700, 500, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    windows = {borderless};
    delegate.showMainWindow(0);
    advance(VeloramaAppDelegate::kLastAttempt - 1);
    EXPECT_FALSE(std::isinf(executor.nextDeadline()));
    advance(1);
    EXPECT_TRUE(SDL_GetWindowFlags(borderless) & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(std::isinf(executor.nextDeadline()));

    SDL_DestroyWindow(late);
    SDL_DestroyWindow(borderless);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

class VeloramaAppAudioTest : public VeloramaAppTest {
protected:
    void SetUp() override { ASSERT_TRUE(pulse_.isRunning()) << pulse_.error(); }
    PulseTestServer pulse_;
};

TEST_F(VeloramaAppAudioTest, ShortcutsAndPerformanceKeysReachTheSession)
{
    auto app = makeApp(false);
    app->launch();
    ASSERT_TRUE(stepUntil(*app, [&] { return performing(*app); }));
    SDL_Window* main = app->window("main")->sdlWindow();
    PerformanceSession& session = app->session();

    app->dispatch(keyDown(main, SDLK_b, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_TRUE(session.state().isBlackout);
    app->dispatch(keyDown(main, SDLK_b, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(session.state().isBlackout);

    const auto before = session.state().activeVisualSystemID;
    app->dispatch(keyDown(main, SDLK_n));
    const auto afterOne = session.state().activeVisualSystemID;
    EXPECT_NE(afterOne, before);
    // Ctrl+N is no shortcut, and held keys do not step through worlds.
    app->dispatch(keyDown(main, SDLK_n, KMOD_LCTRL));
    app->dispatch(keyDown(main, SDLK_n, KMOD_NONE, true));
    app->dispatch(keyDown(main, SDLK_n, KMOD_NONE, true));
    EXPECT_EQ(session.state().activeVisualSystemID, afterOne);

    // The help window is open from the shortcut, and there the letter keys are left alone.
    app->dispatch(keyDown(main, SDLK_SLASH, KMOD_LCTRL | KMOD_LSHIFT));
    ASSERT_NE(app->window(kHelpWindowRole), nullptr);
    app->dispatch(keyDown(app->window(kHelpWindowRole)->sdlWindow(), SDLK_n));
    EXPECT_EQ(session.state().activeVisualSystemID, afterOne);
    // Menu shortcuts work from any window.
    app->dispatch(keyDown(app->window(kHelpWindowRole)->sdlWindow(), SDLK_f, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_TRUE(session.state().isFrozen);
}

TEST_F(VeloramaAppAudioTest, EveryWayOutRunsTheShutdownAndWaitsForIt)
{
    enum class Way { quitShortcut, closeMainWindow, quitEvent };
    for (const Way way : {Way::quitShortcut, Way::closeMainWindow, Way::quitEvent}) {
        SCOPED_TRACE(int(way));
        std::filesystem::remove(preferencesFile());
        auto app = makeApp(false);
        app->launch();
        ASSERT_TRUE(stepUntil(*app, [&] { return performing(*app); }));
        for (int i = 0; i < 10; ++i) app->step();
        ASSERT_EQ(readFile(preferencesFile()).find("Last session"), std::string::npos);

        SDL_Event event{};
        if (way == Way::quitShortcut) {
            event = keyDown(app->window("main")->sdlWindow(), SDLK_q, KMOD_LCTRL);
        } else if (way == Way::closeMainWindow) {
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = app->window("main")->windowID();
        } else {
            event.type = SDL_QUIT;
        }
        app->dispatch(event);
        EXPECT_TRUE(app->quitRequested());
        // With nothing left to wait for the shutdown may end within the event itself.
        ASSERT_TRUE(stepUntil(*app, [&] { return app->hasFinished(); }, VeloramaApp::kShutdownBoundSeconds + 2));
        EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));
        EXPECT_NE(readFile(preferencesFile()).find("Last session"), std::string::npos);
    }
}

TEST_F(VeloramaAppAudioTest, TheProgramEndsInOrderOnSigterm)
{
    const std::filesystem::path program = std::filesystem::path(VELORAMA_TEST_BINARY_DIR) / "src/app/velorama";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    const auto log = pulse_.folder() / "velorama.log";
    // The program itself runs as a user would start it: no test host.
    ScopedEnv notUnderTest("VELORAMA_TEST_HOST", std::nullopt);
    ChildProcess velorama({program.string()}, {}, log);
    ASSERT_TRUE(velorama.started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(int(20 * kSanitizerSlowdown));
    while (readFile(log).find("Performance started") == std::string::npos) {
        ASSERT_TRUE(velorama.isRunning()) << readFile(log);
        ASSERT_LT(std::chrono::steady_clock::now(), until) << readFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(velorama.pid(), SIGTERM);
    EXPECT_EQ(velorama.wait(VeloramaApp::kShutdownBoundSeconds + 5 * kSanitizerSlowdown), 0) << readFile(log);
    EXPECT_NE(readFile(preferencesFile()).find("Last session"), std::string::npos);
}

namespace {

// The middle of the main window, where the preview is, as captured on the next frame.
std::vector<uint8_t> previewPixels(VeloramaApp& app)
{
    ShellWindow* main = app.window("main");
    main->captureNextFrame();
    app.step();
    const auto& all = main->capturedPixels();
    const int width = main->capturedWidth(), height = main->capturedHeight();
    std::vector<uint8_t> middle;
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            for (int c = 0; c < 3; ++c) middle.push_back(all[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]);
    return middle;
}

double mean(const std::vector<uint8_t>& pixels)
{
    double sum = 0;
    for (uint8_t v : pixels) sum += v;
    return pixels.empty() ? 0 : sum / double(pixels.size());
}

} // namespace

TEST_F(VeloramaAppAudioTest, StartsPerformingOnSystemAudioAndThePreviewFollowsTheMusic)
{
    const auto kicks = (pulse_.folder() / "kicks.wav").string();
    const auto made = runCommand({"sox", "-n", "-r", "48000", "-c", "2", kicks, "synth", "0.12", "sine", "150:50",
                                  "fade", "l", "0", "0.12", "0.11", "pad", "0", "0.38", "repeat", "40"});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    auto app = makeApp(false);
    app->launch();
    ASSERT_TRUE(stepUntil(*app, [&] { return performing(*app); }));
    auto& sources = app->session().audioSourceManager();
    ASSERT_TRUE(stepUntil(*app, [&] { return sources.activeSource() != nullptr; }));
    EXPECT_EQ(sources.selectedSourceID(), AudioSourceDescriptor::systemAudio().id);
    EXPECT_TRUE(std::filesystem::exists(preferencesFile()));

    const auto settle = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        stepUntil(*app, [&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
    };
    // The brightest of several looks, since the picture pulses with each kick.
    const auto brightest = [&](int looks) {
        double light = 0;
        for (int i = 0; i < looks; ++i) {
            settle(0.4);
            light = std::max(light, mean(previewPixels(*app)));
        }
        return light;
    };
    settle(1.5);
    const double silentLight = brightest(6);

    auto player = pulse_.play(kicks, PulseTestServer::kSpeakers);
    auto& interface = app->session().interface();
    ASSERT_TRUE(stepUntil(*app, [&] { return interface.audioLevel.get() > 0.05f; }));
    // The world lights up with the kicks.
    // Under a loaded machine the output draws few frames a second: look long enough
    // to catch several kicks.
    // The opening journey is lit in silence too: the kicks raise its light by about a quarter.
    EXPECT_GT(brightest(14), silentLight * 1.12 + 3.0);
}

// As the show begins the first two worlds of the live set are readied: their
// pipelines compiled and the first one not on screen built, so the opening
// changes find their pictures ready.
TEST_F(VeloramaAppAudioTest, TheFirstTwoWorldsOfTheLiveSetAreReadiedAsTheShowBegins)
{
    auto app = makeApp(false);
    app->launch();
    ASSERT_TRUE(stepUntil(*app, [&] { return performing(*app); }));
    const VisualSystemsPreparation* prewarm = app->coordinator().openingPrewarm();
    ASSERT_NE(prewarm, nullptr);
    std::vector<VisualSystemID> opening = app->session().liveSet().rotation();
    opening.resize(std::min<size_t>(opening.size(), 2));
    EXPECT_EQ(prewarm->worlds(), opening);
    EXPECT_TRUE(stepUntil(*app, [&] { return prewarm->isFinished(); }, 180.0));
}

// The toolbar and the bottom bar are filled through the shell's renderer the
// right way up: panel colour at the top and bottom, the stage's black between.
TEST_F(VeloramaAppTest, TheMainWindowsBarsAreFilledWhereTheyAreDrawn)
{
    auto app = makeApp(true);
    app->launch();
    ShellWindow* main = app->window("main");
    ASSERT_NE(main, nullptr);
    app->step();
    main->captureNextFrame();
    app->step();
    const auto& pixels = main->capturedPixels();
    const int width = main->capturedWidth(), height = main->capturedHeight();
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * 4);
    const auto at = [&](int y) {
        const size_t i = (size_t(y) * size_t(width) + 4) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    const ImU32 panel = ImGui::ColorConvertFloat4ToU32(ui::DirectTheme::panel);
    const std::array<int, 3> panelColour{int(panel & 0xff), int((panel >> 8) & 0xff), int((panel >> 16) & 0xff)};
    // Below the menu bar, in the toolbar; the stage just below it and in the middle; the bottom bar.
    EXPECT_EQ(at(40), panelColour);
    EXPECT_EQ(at(90), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(at(height / 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(at(height - 10), panelColour);
}
