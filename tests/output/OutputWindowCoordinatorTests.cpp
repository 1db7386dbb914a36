/*
 * Drives the output window coordinator through presents, closes, key events and display changes,
 * then checks which windows it asked for, when they were destroyed and what it reported. The
 * fixture gives the coordinator a factory that records requests and keeps the windows it makes, so
 * a test can still inspect a window the coordinator has let go. Timed work runs when a test moves
 * the manual clock and pumps the executor, while GPU work finishes in real time, so tests wait on
 * a command buffer before they pump. The last two tests use the real SDL factory and the audience
 * adapter instead.
 */
#include "output/OutputWindowCoordinator.h"
#include "output/OutputWindowAudienceWindow.h"

#include "platform/Clock.h"

#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velorama;
using namespace velorama::testing;

namespace {

// A window the coordinator drives, over a real offscreen SDL window so that the
// stage view can present into it.
class FakeDisplayWindow final : public OutputDisplayWindow {
public:
    FakeDisplayWindow(SDL_Window* window, std::optional<std::string> screen) : window_(window), screen_(std::move(screen)) {}
    ~FakeDisplayWindow() override { close(); }
    SDL_Window* sdlWindow() const override { return closed ? nullptr : window_; }
    void orderFrontRegardless() override
    {
        // Counts calls, not changes of visibility, so a second present of a window already shown
        // still adds one.
        ++frontCount;
        visible = true;
        SDL_ShowWindow(window_);
    }
    void orderOut() override
    {
        visible = false;
        SDL_HideWindow(window_);
    }
    void close() override
    {
        // The coordinator and the destructor can both get here, and SDL must not be asked to
        // destroy the same window twice.
        if (closed) return;
        closed = true;
        visible = false;
        SDL_DestroyWindow(window_);
    }
    std::optional<std::string> screenIdentity() const override { return screen_; }

    int frontCount = 0;
    bool visible = false;
    bool closed = false;

private:
    // Owned by this object. close() destroys it but leaves the pointer set, which is why
    // sdlWindow() looks at the closed flag.
    SDL_Window* window_;
    std::optional<std::string> screen_;
};

class FakeWindowFactory final : public OutputDisplayWindowFactory {
public:
    std::shared_ptr<OutputDisplayWindow> make(const std::optional<Screen>& screen, int width, int height) override
    {
        // SDL applies GL attributes when a window is created, so this has to come before
        // SDL_CreateWindow.
        gpu::GlDevice::prepareWindowAttributes();
        // Small real windows keep llvmpipe quick; the requested size is what the tests check.
        SDL_Window* window = SDL_CreateWindow("audience", 0, 0, 64, 36, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        // Without a screen the window has no identity, and the request is recorded under the name
        // "none".
        auto made = std::make_shared<FakeDisplayWindow>(window, screen ? std::optional(screen->identity) : std::nullopt);
        requests.push_back({screen ? screen->identity : "none", width, height});
        windows.push_back(made);
        return made;
    }
    struct Request {
        std::string screen;
        int width, height;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    std::vector<std::shared_ptr<FakeDisplayWindow>> windows;
};

class OutputWindowCoordinatorTest : public ::testing::Test {
protected:
    OutputWindowCoordinatorTest()
    {
        // Replaces the fixture's single display with two, so a present that names no screen has a
        // second display to choose.
        f.screens.list = {fakeScreen("main", 640, 360), fakeScreen("projector", 320, 180)};
        coordinator.onPresentationChanged = [this](bool shown) { told.push_back(shown); };
    }

    // Windows are numbered in the order they were made; at() throws if that window was never
    // requested.
    FakeDisplayWindow& made(size_t i) { return *factory.windows.at(i); }

    // Encodes one stage frame and commits it; it stays in flight until settled.
    std::shared_ptr<gpu::CommandBuffer> stageFrameInFlight()
    {
        std::shared_ptr<gpu::CommandBuffer> buffer;
        EXPECT_TRUE(f.presentFrame(*coordinator.stageSurface(), frame, &buffer))
            << coordinator.stageSurface()->lastPresentationIssue().value_or("");
        return buffer;
    }

    void advance(double seconds)
    {
        // The clock moves first, so work falling due within the step can run in the pump that
        // follows.
        f.clock.advance(seconds);
        f.executor.pump();
    }

    PresentationFixture f;
    FakeWindowFactory factory;
    // Declared after the fixture and the factory it is built from, so it is destroyed before
    // either of them.
    OutputWindowCoordinator coordinator{{factory, f.events, f.services()}};
    std::vector<bool> told;
    std::shared_ptr<gpu::Texture> frame = f.solidTexture(32, 18, 250, 250, 250);
};

} // namespace

// Also checks the default choice of screen: "projector" at 320x180 with two displays, "main" at
// 640x360 once it is alone, and a 1920x1080 window with no screen when the list is empty.
TEST_F(OutputWindowCoordinatorTest, PresentingTwiceKeepsOneWindowOnTheSecondDisplay)
{
    coordinator.present(f.controller);
    coordinator.present(f.controller);
    ASSERT_EQ(factory.windows.size(), 1u);
    EXPECT_EQ(factory.requests[0], (FakeWindowFactory::Request{"projector", 320, 180}));
    EXPECT_EQ(made(0).frontCount, 2) << "the second present brings the window to the front";
    // A present reports true even when the window was already up, hence two entries for one
    // window.
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    EXPECT_EQ(f.controller->presentationSurfaces().surfaces().size(), 1u);
    EXPECT_TRUE(coordinator.hasEscapeMonitor());
    coordinator.close();
    EXPECT_TRUE(made(0).closed) << "nothing in flight: the close finishes at once";

    f.screens.list = {fakeScreen("main", 640, 360)};
    coordinator.present(f.controller);
    EXPECT_EQ(factory.requests.back(), (FakeWindowFactory::Request{"main", 640, 360}));
    coordinator.close();
    f.screens.list.clear();
    coordinator.present(f.controller);
    EXPECT_EQ(factory.requests.back(), (FakeWindowFactory::Request{"none", 1920, 1080}));
}

// The close has two halves: hiding the window and unregistering its surface happen at once, while
// destroying it waits for the frame in flight. A present made in between is deferred and tries
// again on the clock.
TEST_F(OutputWindowCoordinatorTest, ClosedWindowWaitsForItsPresentationThenThePresentRetries)
{
    coordinator.present(f.controller);
    auto buffer = stageFrameInFlight();
    coordinator.close();
    EXPECT_FALSE(made(0).visible) << "ordered out at once";
    EXPECT_FALSE(made(0).closed) << "its stage presentation is still in flight";
    EXPECT_EQ(coordinator.closeGeneration(), 1u);
    EXPECT_TRUE(f.controller->presentationSurfaces().surfaces().empty()) << "the stage view unregistered";

    coordinator.present(f.controller);
    EXPECT_EQ(factory.windows.size(), 1u) << "no new window while the close is pending";
    advance(0.1);
    EXPECT_EQ(factory.windows.size(), 1u) << "the retry defers again";

    ASSERT_TRUE(buffer->waitUntilCompleted(5.0));
    // Pumps without moving the clock: the completed frame can finish the close, but the deferred
    // present is not due yet, so the window count stays at 1 until the next 0.1 second step.
    f.executor.pump();
    EXPECT_TRUE(made(0).closed) << "the drained view finishes the close";
    EXPECT_EQ(factory.windows.size(), 1u);
    advance(0.1);
    ASSERT_EQ(factory.windows.size(), 2u) << "the first retry after the close opens the window";
    EXPECT_TRUE(made(1).visible);
    // The deferred present reports nothing while it waits; the second true comes when the new
    // window opens.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

TEST_F(OutputWindowCoordinatorTest, CloseGenerationsKeepTheirOrder)
{
    coordinator.present(f.controller);
    auto first = stageFrameInFlight();
    coordinator.close();
    coordinator.present(f.controller);
    ASSERT_TRUE(first->waitUntilCompleted(5.0));
    // Whether a retry in this pump runs before or after the close finishes is not checked here.
    // The further 0.1 below gives it another turn, and the second window must exist by then.
    advance(0.35);
    EXPECT_TRUE(made(0).closed) << "the drained view finishes the first close";
    advance(0.1);
    ASSERT_EQ(factory.windows.size(), 2u);

    auto second = stageFrameInFlight();
    coordinator.close();
    // The count goes up with each of the two closes, 1 and then 2, and the window now closing is
    // the second one, not a leftover of the first.
    EXPECT_EQ(coordinator.closeGeneration(), 2u);
    EXPECT_EQ(coordinator.closingWindow().get(), &made(1));
    advance(OutputWindowCoordinator::closeFallbackSeconds);
    // Reaching the fallback time does not by itself destroy a window whose frame is in flight, so
    // the queue has to be idle before the pump that is expected to finish the close.
    ASSERT_TRUE(f.queue->waitUntilIdle(5.0));
    f.executor.pump();
    EXPECT_TRUE(made(1).closed);
    EXPECT_EQ(coordinator.closingWindow(), nullptr);
}

// A slow frame (a shader compile, a loaded machine) holds the render thread
// well past the close fallback: the window stays up while nobody closes it,
// and once closed it is not destroyed under the frame still on its way to it.
TEST_F(OutputWindowCoordinatorTest, AStalledRenderThreadNeitherClosesTheWindowNorLosesItUnderItsFrame)
{
    coordinator.present(f.controller);
    std::atomic<bool> release{false};
    auto stall = f.queue->makeCommandBuffer("stall");
    // Blocks in the completion handler until released. The limit of 10 seconds is measured in real
    // time, because the manual clock stands still during the wait and could never end it.
    stall->addCompletedHandler([&release](gpu::CommandBuffer&) {
        const double until = monotonicNow() + 10.0;
        while (!release.load() && monotonicNow() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Committed before the stage frame, so that the frame queues up behind the blocked handler.
    stall->commit();
    // This local is the command buffer of the stage frame and hides the fixture's texture of the
    // same name.
    auto frame = stageFrameInFlight();

    // Ten steps of 0.1 make one second, with a pump after each, so timed work that would wrongly
    // close the window gets several chances to run.
    for (int i = 0; i < 10; ++i) advance(0.1);
    EXPECT_FALSE(made(0).closed);
    EXPECT_TRUE(made(0).visible);
    EXPECT_EQ(told, (std::vector<bool>{true}));
    EXPECT_EQ(coordinator.window().get(), &made(0));

    coordinator.close();
    // Goes 0.1 past the fallback so that it has certainly come due; the window must be hidden by
    // now but not destroyed.
    advance(OutputWindowCoordinator::closeFallbackSeconds + 0.1);
    EXPECT_FALSE(made(0).visible) << "ordered out at once";
    EXPECT_FALSE(made(0).closed) << "its frame is still on its way to the window";
    coordinator.present(f.controller);
    advance(0.1);
    EXPECT_EQ(factory.windows.size(), 1u) << "the new window waits for the old one to go";

    release = true;
    // The frame completes after the stalled buffer, so this wait also keeps the local flag alive
    // until the handler has stopped reading it.
    ASSERT_TRUE(frame->waitUntilCompleted(10.0));
    f.executor.pump();
    EXPECT_TRUE(made(0).closed) << "the drained view finishes the close";
    advance(0.1);
    ASSERT_EQ(factory.windows.size(), 2u);
    EXPECT_TRUE(made(1).visible);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

// Escape closes the audience window from anywhere and reaches no window, unless
// the help window, a sheet or a modal dialog has the keyboard.
TEST_F(OutputWindowCoordinatorTest, EscapeFilterLeavesHelpSheetsAndModalsAlone)
{
    SDL_Window* mainWindow = f.makeWindow(64, 64);
    SDL_Window* helpWindow = f.makeWindow(64, 64);
    ASSERT_TRUE(mainWindow && helpWindow) << SDL_GetError();
    // Both windows are made alike; this identifier is what sets the help window apart.
    setWindowIdentifier(helpWindow, "velorama.help");
    int mainWindowKeys = 0;
    // Counts the keys that get past the coordinator's Escape monitor to the main window.
    auto keys = f.events.addKeyHandler(mainWindow, [&](const SDL_KeyboardEvent&) { ++mainWindowKeys; });

    // Routes the event directly instead of through SDL's queue, so its effect can be checked as
    // soon as this returns. The window ID decides which window the key belongs to.
    auto press = [&](SDL_Window* window, SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.keysym.sym = key;
        f.events.route(event);
    };

    struct Case {
        const char* name;
        SDL_Window* keyWindow;
        std::function<void(HostWindowState&)> set;
        SDL_Keycode key;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"other key", mainWindow, [](HostWindowState&) {}, SDLK_SPACE, false},
        {"help window", helpWindow, [](HostWindowState&) {}, SDLK_ESCAPE, false},
        {"sheet", mainWindow, [&](HostWindowState& h) { h.windowsWithAttachedSheet = {mainWindow}; }, SDLK_ESCAPE, false},
        {"modal", mainWindow, [](HostWindowState& h) { h.modalWindowPresented = true; }, SDLK_ESCAPE, false},
        {"main window", mainWindow, [](HostWindowState&) {}, SDLK_ESCAPE, true},
    };
    for (const auto& c : cases) {
        // Starts from a default host state, so that the sheet or modal dialog of one row does not
        // carry over to the next.
        f.host = {};
        c.set(f.host);
        coordinator.present(f.controller);
        ASSERT_NE(coordinator.window(), nullptr) << c.name;
        mainWindowKeys = 0;
        press(c.keyWindow, c.key);
        EXPECT_EQ(coordinator.window() == nullptr, c.closes) << c.name;
        // A key that closes the audience window leaves the count at 0 and any other arrives once.
        // The help window row is left out because the counter listens on the main window.
        if (c.keyWindow == mainWindow) { EXPECT_EQ(mainWindowKeys, c.closes ? 0 : 1) << c.name << ": consumed only when it closes"; }
        // Ends the rows in which the window stayed up. Nothing is in flight, so the next present
        // can open a new window at once; in the last row Escape has already closed it.
        coordinator.close();
    }
    EXPECT_FALSE(coordinator.hasEscapeMonitor());
}

TEST_F(OutputWindowCoordinatorTest, RemovedDisplayOrSystemCloseEndsTheWindow)
{
    coordinator.present(f.controller);
    ASSERT_EQ(f.controller->presentationSurfaces().surfaces().size(), 1u);
    SDL_Event connected{};
    connected.type = SDL_DISPLAYEVENT;
    connected.display.event = SDL_DISPLAYEVENT_CONNECTED;
    f.events.route(connected);
    EXPECT_NE(coordinator.window(), nullptr) << "its display is still there";

    // The display leaves the list before the event is routed, so the coordinator finds it gone
    // when it looks.
    f.screens.list.pop_back();
    SDL_Event disconnected{};
    disconnected.type = SDL_DISPLAYEVENT;
    disconnected.display.event = SDL_DISPLAYEVENT_DISCONNECTED;
    f.events.route(disconnected);
    EXPECT_EQ(coordinator.window(), nullptr);
    EXPECT_TRUE(made(0).closed);
    EXPECT_TRUE(f.controller->presentationSurfaces().surfaces().empty()) << "its surface is unregistered";
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    coordinator.present(f.controller);
    ASSERT_EQ(factory.windows.size(), 2u);
    // The fake routes no SDL window events, so the test calls the handler the coordinator
    // installed.
    made(1).onSystemClose();   // the window manager closed it
    EXPECT_EQ(coordinator.window(), nullptr);
    EXPECT_TRUE(made(1).closed);
    EXPECT_TRUE(f.controller->presentationSurfaces().surfaces().empty());
    EXPECT_EQ(told.back(), false);
}

// The real audience window: borderless fullscreen-desktop on its display, on
// top, without a taskbar entry; the window manager's close and Escape reach the coordinator.
TEST_F(OutputWindowCoordinatorTest, SdlAudienceWindowIsBorderlessOnTopAndRoutesItsEvents)
{
    SdlOutputDisplayWindowFactory sdlWindows(f.events, f.screens);
    auto window = sdlWindows.make(f.screens.list[0], 640, 360);
    ASSERT_NE(window->sdlWindow(), nullptr);
    const Uint32 flags = SDL_GetWindowFlags(window->sdlWindow());
    // Compares with the whole flag rather than with zero, since SDL_WINDOW_FULLSCREEN_DESKTOP has
    // more than one bit and would pass a non-zero test with just one of them set.
    for (Uint32 flag : {Uint32(SDL_WINDOW_BORDERLESS), Uint32(SDL_WINDOW_ALWAYS_ON_TOP), Uint32(SDL_WINDOW_SKIP_TASKBAR),
                        Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP), Uint32(SDL_WINDOW_OPENGL)})
        EXPECT_EQ(flags & flag, flag) << std::hex << flag;
    EXPECT_EQ(window->screenIdentity(), "main");
    int escapes = 0, closes = 0;
    window->onEscape = [&] { ++escapes; };
    window->onSystemClose = [&] { ++closes; };
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window->sdlWindow());
    event.key.keysym.sym = SDLK_ESCAPE;
    f.events.route(event);
    // SDL_Event is a union, so the key fields are cleared before the same memory is used as a
    // window event.
    event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window->sdlWindow());
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    f.events.route(event);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(closes, 1);
    window->close();
    EXPECT_EQ(window->sdlWindow(), nullptr);

    // With a fixed size the factory makes an ordinary window: 320x200 wins over the 1920x1080
    // requested below, and the border stays.
    SdlOutputDisplayWindowFactory ordinary(f.events, f.screens, std::pair{320, 200});
    auto plain = ordinary.make(std::nullopt, 1920, 1080);
    int width = 0, height = 0;
    SDL_GetWindowSize(plain->sdlWindow(), &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(SDL_GetWindowFlags(plain->sdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
}

// The audience display choice drives the real window coordinator through its adapter.
TEST_F(OutputWindowCoordinatorTest, AudienceWindowAdapterSendsTheOutputAndPassesOnItsPresentation)
{
    // Lives outside the block so that it can still be checked after the adapter is gone.
    std::vector<bool> reported;
    {
        OutputWindowAudienceWindow audience(coordinator, [this] { return std::weak_ptr(f.controller); });
        audience.onPresentationChanged = [&](bool presented) { reported.push_back(presented); };
        EXPECT_FALSE(audience.isVisible()) << "no window yet";

        audience.present(fakeScreen("main", 640, 360));
        ASSERT_EQ(factory.windows.size(), 1u);
        EXPECT_EQ(factory.requests[0], (FakeWindowFactory::Request{"main", 640, 360})) << "the screen given, not the default";
        EXPECT_TRUE(audience.isVisible());
        EXPECT_EQ(f.controller->presentationSurfaces().surfaces().size(), 1u) << "the session's output is attached";

        audience.close();
        EXPECT_FALSE(audience.isVisible());
        EXPECT_EQ(reported, (std::vector<bool>{true, false})) << "\"not presented\" arrives from within close";

        // A close the window does by itself (Escape) is reported too.
        audience.present(fakeScreen("projector", 320, 180));
        // The window ID stays 0, so the key names no window, and Escape still closes the audience
        // window.
        SDL_Event escape{};
        escape.type = SDL_KEYDOWN;
        escape.key.keysym.sym = SDLK_ESCAPE;
        f.events.route(escape);
        EXPECT_FALSE(audience.isVisible());
        EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false}));
        EXPECT_TRUE(told.empty()) << "the adapter took over the coordinator's listener";
    }
    // A gone adapter leaves the window coordinator nothing to call.
    coordinator.present(f.controller);
    coordinator.close();
    // Two presents and two closes through the adapter gave four reports; the present and close
    // after its end add none.
    EXPECT_EQ(reported.size(), 4u);
}
