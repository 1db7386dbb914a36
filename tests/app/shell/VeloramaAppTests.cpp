// The application driven in-process and headless: its loop stepped by hand,
// SDL events pushed into it, a private PulseAudio server standing in for the
// computer's sound.

#include "app/coordinator/AppCoordinator.h"
#include "app/coordinator/WindowRole.h"
#include "app/shell/VeloramaApp.h"
#include "session/PerformanceSession.h"
#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velorama;
using namespace velorama::testing;

namespace {

SDL_Event keyDown(SDL_Window* window, SDL_Keycode code, Uint16 mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.windowID = window ? SDL_GetWindowID(window) : 0;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    event.key.keysym.mod = mod;
    return event;
}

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
    bool stepUntil(VeloramaApp& app, const std::function<bool()>& done, double seconds = 10.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            app.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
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

    // Opening a window that is open raises it rather than making a second.
    app->openWindow("about");
    app->step();
    EXPECT_EQ(app->window("about"), about);
    EXPECT_GT(about->framesShown(), 0u);
}

TEST_F(VeloramaAppTest, UnderATestHostNothingStartsOrShutsDown)
{
    auto app = makeApp(true);
    app->launch();
    EXPECT_TRUE(app->hasCoordinator());
    for (int i = 0; i < 20; ++i) app->step();
    EXPECT_FALSE(app->workspaceStarted());
    EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));

    app->dispatch(keyDown(app->window("main")->sdlWindow(), SDLK_q, KMOD_LCTRL));
    EXPECT_TRUE(app->quitRequested());
    EXPECT_TRUE(app->hasFinished());
    EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));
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

TEST_F(VeloramaAppAudioTest, QuitRunsTheShutdownAndWaitsForIt)
{
    auto app = makeApp(false);
    app->launch();
    ASSERT_TRUE(stepUntil(*app, [&] { return performing(*app); }));
    app->dispatch(keyDown(app->window("main")->sdlWindow(), SDLK_q, KMOD_LCTRL));
    EXPECT_TRUE(app->quitRequested());
    ASSERT_TRUE(stepUntil(*app, [&] { return app->hasFinished(); }, VeloramaApp::kShutdownBoundSeconds + 2));
    EXPECT_TRUE(app->session().state().phase.is(PerformanceSessionPhase::Case::idle));
}
