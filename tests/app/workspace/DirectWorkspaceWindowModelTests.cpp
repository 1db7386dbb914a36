/*
 * Checks the window model's rules without drawing: panel changes, clean preview, reactions to
 * session changes, notices, saving a setup and energy. The model acts on a recording port and,
 * where windows matter, on a fake window service, and the tests compare the recorded calls in
 * order. Times are passed in as plain numbers, so nothing waits. The last test runs the SDL window
 * service itself on hidden windows.
 */
#include "platform/Clock.h"
#include "platform/window/HostWindowState.h"
#include "app/workspace/RecordingWorkspacePort.h"
#include "app/workspace/DirectWorkspaceWindowModel.h"
#include "app/workspace/WorkspaceWindowService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using namespace velorama::ui;

namespace {

using RecordingPort = velorama::testing::RecordingWorkspacePort;

// Stands in for the window system. Both kinds of request go into one list, so their order can be
// checked, and setFullScreen also updates the flag in the window list so that a later windows()
// call agrees with it. A test plays the system's side by calling the inherited leftFullScreen
// itself.
struct FakeWindows final : WorkspaceWindowService {
    std::vector<WorkspaceWindowInfo> list;
    // Zero matches none of the listed windows, so the fallback to the main window finds nothing
    // unless a test sets this.
    uint32_t mainID = 0;
    std::vector<std::string> calls;
    std::vector<WorkspaceWindowInfo> windows() const override { return list; }
    uint32_t mainWindowID() const override { return mainID; }
    void activate(uint32_t id) override { calls.push_back("activate " + std::to_string(id)); }
    void setFullScreen(uint32_t id, bool on) override
    {
        calls.push_back((on ? "fullscreen " : "windowed ") + std::to_string(id));
        for (auto& w : list)
            if (w.windowID == id) w.isFullScreen = on;
    }
};

TEST(DirectWorkspaceWindowModel, PanelAndEscapeTransitions)
{
    using P = std::optional<DirectPanel>;
    // A starting state, one action, and the state the port must hold afterwards.
    struct Case {
        const char* name;
        P panel;
        bool clean;
        std::function<void(DirectWorkspaceWindowModel&)> act;
        P panelAfter;
        bool cleanAfter;
    };
    // The panel is captured by value because the returned function runs later, after this call's
    // parameter is gone.
    const auto toggle = [](DirectPanel p) { return [p](DirectWorkspaceWindowModel& m) { m.togglePanel(p); }; };
    const auto escape = [](DirectWorkspaceWindowModel& m) { m.exitCommand(); };
    // Toggling the open panel closes it and toggling another replaces it. Escape undoes one layer
    // at a time: clean preview first, with the panel kept, and the panel only when clean preview
    // is off.
    const Case cases[] = {
        {"perform opens", std::nullopt, false, toggle(DirectPanel::perform), DirectPanel::perform, false},
        {"perform again closes", DirectPanel::perform, false, toggle(DirectPanel::perform), std::nullopt, false},
        {"perform replaces look", DirectPanel::look, false, toggle(DirectPanel::perform), DirectPanel::perform, false},
        {"screen replaces music", DirectPanel::music, false, toggle(DirectPanel::screen), DirectPanel::screen, false},
        {"escape closes a panel", DirectPanel::look, false, escape, std::nullopt, false},
        {"escape in clean preview keeps the panel", DirectPanel::look, true, escape, DirectPanel::look, false},
        {"escape with nothing open", std::nullopt, false, escape, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new port and model for each case, so no state carries over from the one before.
        RecordingPort port;
        port.panelValue = c.panel;
        port.clean = c.clean;
        DirectWorkspaceWindowModel model(port);
        c.act(model);
        EXPECT_EQ(port.panelValue, c.panelAfter) << c.name;
        EXPECT_EQ(port.clean, c.cleanAfter) << c.name;
    }
}

TEST(DirectWorkspaceWindowModel, PanelsSitAtTheirEdgeAndVanishInCleanPreview)
{
    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    // The port is changed directly, without telling the model, so panelAt must read the port's
    // current state on each call.
    port.panelValue = DirectPanel::look;
    EXPECT_EQ(model.panelAt(PanelEdge::leading), DirectPanel::look);
    EXPECT_EQ(model.panelAt(PanelEdge::trailing), std::nullopt);
    port.panelValue = DirectPanel::perform;
    EXPECT_EQ(model.panelAt(PanelEdge::trailing), DirectPanel::perform);
    EXPECT_EQ(directPanelLayout(DirectPanel::perform).width, 360.0f);
    EXPECT_EQ(directPanelLayout(DirectPanel::look).width, 300.0f);
    // The port still holds perform here; clean preview only hides it.
    port.clean = true;
    EXPECT_EQ(model.panelAt(PanelEdge::trailing), std::nullopt);
}

TEST(DirectWorkspaceWindowModel, CleanPreviewFindsTheWorkspaceWindowAndFollowsItsFullScreenExit)
{
    RecordingPort port;
    FakeWindows windows;
    // The help window comes first and must be passed over. Window 2 matches by its "main-"
    // identifier and window 3 by its title, and the earlier of the two wins.
    windows.list = {{1, "velorama.help", "Help", false}, {2, "main-1", "Untitled", false}, {3, "", "Velorama", false}};
    DirectWorkspaceWindowModel model(port, &windows);

    model.enterCleanPreview();
    EXPECT_TRUE(port.clean);
    // The window is brought forward before it goes full screen.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"activate 2", "fullscreen 2"}));

    // Another window leaving full screen changes nothing; the workspace window's exit ends clean preview.
    windows.leftFullScreen(1);
    EXPECT_TRUE(port.clean);
    windows.leftFullScreen(2);
    EXPECT_FALSE(port.clean);

    // This time clean preview is ended from the model, which must itself take the window out of
    // full screen. Before, the window had already left and only the state had to follow.
    windows.calls.clear();
    model.enterCleanPreview();
    model.exitCleanPreview();
    EXPECT_FALSE(port.clean);
    EXPECT_EQ(windows.calls.back(), "windowed 2");

    // Without any workspace window the state still switches.
    FakeWindows none;
    // The only window is the help window and no main window is set, so the lookup finds nothing
    // and no window request is made.
    none.list = {{7, "velorama.help", "Help", false}};
    DirectWorkspaceWindowModel lonely(port, &none);
    lonely.enterCleanPreview();
    EXPECT_TRUE(port.clean);
    EXPECT_TRUE(none.calls.empty());
}

TEST(DirectWorkspaceWindowModel, WorkspaceWindowLookup)
{
    struct Case {
        WorkspaceWindowInfo window;
        bool accepted;
    };
    // An identifier counts when it is "main" or starts with "main-", so "mainly" is refused. With
    // an empty identifier the title must be "Velorama", with the same capitals.
    const Case cases[] = {
        {{1, "main", "", false}, true},      {{1, "main-2", "", false}, true},  {{1, "", "Velorama", false}, true},
        {{1, "mainly", "", false}, false},   {{1, "", "velorama", false}, false}, {{1, "velorama.help", "Help", false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWorkspaceWindow(c.window), c.accepted) << c.window.identifier << c.window.title;
    FakeWindows windows;
    windows.list = {{4, "velorama.help", "Help", false}};
    windows.mainID = 4;
    // When no listed window matches, the service's main window is used as it is, even though here
    // it is the help window that the rules turned down.
    EXPECT_EQ(findWorkspaceWindow(windows), 4u);
}

TEST(DirectWorkspaceWindowModel, ReactionsRunInOrderOnChangesOnly)
{
    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    Observable<VisualSystemID> world{VisualSystemID("aurora")};
    Observable<bool> editor{false};
    Observable<float> energy{0.5f};
    Observable<bool> autoMode{false};
    DirectWorkspaceChangeSources sources;
    // Each source takes a callback, registers it with its observable and passes back what observe
    // returns.
    sources.activeWorld = [&](auto fn) { return world.observe(std::move(fn)); };
    sources.layerEditorPresented = [&](auto fn) { return editor.observe(std::move(fn)); };
    // Checkpoint triggers carry no value, so these wrappers drop the new bool or float and just
    // call the function. That lets values of different types share one list. The pointer is copied
    // into the lambda because the loop variable ends with each pass.
    for (auto* o : {&autoMode}) sources.checkpointTriggers.push_back([o](auto fn) { return o->observe([fn](bool) { fn(); }); });
    sources.checkpointTriggers.push_back([&](auto fn) { return energy.observe([fn](float) { fn(); }); });
    model.observe(sources);

    // Showing the window runs nothing.
    EXPECT_TRUE(port.calls.empty());

    world.set(VisualSystemID("nebula"));
    // The order is part of the rule: running preparation is cancelled before the new world loads,
    // and the checkpoint and the analytics call come after the load.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"cancelPreparation", "load nebula", "checkpoint", "analytics nebula"}));
    port.calls.clear();
    // Setting the value it already has is no change, so nothing runs.
    world.set(VisualSystemID("nebula"));
    EXPECT_TRUE(port.calls.empty());
    // Going away and coming back are two real changes, so each world is reported once.
    world.set(VisualSystemID("aurora"));
    world.set(VisualSystemID("nebula"));
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "analytics nebula"), 1);
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "analytics aurora"), 1);

    port.calls.clear();
    energy.set(0.7f);
    autoMode.set(true);
    // One checkpoint for each trigger; two changes in a row are not merged by the model.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"checkpoint", "checkpoint"}));

    port.customization = true;
    // Opening the layer editor closes customization. Closing the editor must not touch it, which
    // the second half checks by setting it again first.
    editor.set(true);
    EXPECT_FALSE(port.customization);
    port.customization = true;
    editor.set(false);
    EXPECT_TRUE(port.customization);
}

TEST(DirectWorkspaceWindowModel, NoticeReplacedAfterThreeSecondsShowsFourMore)
{
    ManualClock clock(100.0);
    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    // The first notice is seen at 100 and replaced at 103, so the second one runs until 107. It is
    // still there at 106.9 and gone at 107.0, where a timer left over from the first would have
    // ended it at 104.
    port.notice = "first";
    model.updateNotice(clock.now());
    clock.advance(3.0);
    model.updateNotice(clock.now());
    port.notice = "second";
    model.updateNotice(clock.now());
    clock.advance(3.9);
    model.updateNotice(clock.now());
    EXPECT_EQ(port.notice, "second");
    clock.advance(0.1);
    model.updateNotice(clock.now());
    EXPECT_EQ(port.notice, std::nullopt);

    // A notice posted later gets its own four seconds.
    clock.advance(10.0);
    // First seen at 117, so it must still be there at 120.99. The ten idle seconds before it do
    // not count against it.
    port.notice = "third";
    model.updateNotice(clock.now());
    clock.advance(3.99);
    model.updateNotice(clock.now());
    EXPECT_EQ(port.notice, "third");
}

TEST(DirectWorkspaceWindowModel, PanelsDoNotAnimateUnderEitherReduceMotionSource)
{
    // Each pass turns on just one of the two settings, so either must be enough by itself to show
    // the panel at full presence at once.
    for (const auto& [system, app] : {std::pair{true, false}, std::pair{false, true}}) {
        RecordingPort port;
        DirectWorkspaceWindowModel model(port);
        model.setReduceMotion(system, app);
        // togglePanel takes no time, and this is the only call that gives the model one before the
        // panel opens.
        model.updateNotice(50.0);
        model.togglePanel(DirectPanel::look);
        EXPECT_EQ(model.panelPresence(50.0), 1.0f);
    }
    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    model.updateNotice(50.0);
    model.togglePanel(DirectPanel::look);
    // With motion allowed, the panel is still on its way 0.05 seconds after opening and fully
    // there at 0.18.
    EXPECT_LT(model.panelPresence(50.05), 1.0f);
    EXPECT_EQ(model.panelPresence(50.18), 1.0f);
}

TEST(DirectWorkspaceWindowModel, SaveSetupNeedsAVisibleCharacter)
{
    EXPECT_TRUE(DirectWorkspaceWindowModel::canSaveSetupName("a"));
    EXPECT_FALSE(DirectWorkspaceWindowModel::canSaveSetupName("  "));
    EXPECT_FALSE(DirectWorkspaceWindowModel::canSaveSetupName("\n"));
    EXPECT_FALSE(DirectWorkspaceWindowModel::canSaveSetupName(""));

    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    model.beginSaveSetup();
    // Blanks alone are refused: the alert stays open with nothing sent to the port, so the user
    // can go on typing.
    model.setupName() = "   ";
    model.confirmSaveSetup();
    EXPECT_TRUE(model.isSaveSetupShown());
    EXPECT_TRUE(port.calls.empty());
    model.setupName() = "  Friday set ";
    model.confirmSaveSetup();
    EXPECT_FALSE(model.isSaveSetupShown());
    // Blanks only decide whether a name is allowed; they are not trimmed from it. "save " plus the
    // two leading spaces gives the three seen here, and the trailing one is kept too.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"save   Friday set "}));
    model.beginSaveSetup();
    // Starting again clears the name left from the last save.
    EXPECT_EQ(model.setupName(), "");
    model.cancelSaveSetup();
    EXPECT_FALSE(model.isSaveSetupShown());
}

TEST(DirectWorkspaceWindowModel, EnergyResetsTheTakeoverFirstAndIgnoresNonFiniteValues)
{
    RecordingPort port;
    DirectWorkspaceWindowModel model(port);
    // Values that are not finite are dropped before anything else happens, so they do not reset
    // the takeover either. Infinity is ignored, not clamped to 1.
    model.setEnergy(std::numeric_limits<double>::quiet_NaN());
    model.setEnergy(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(port.calls.empty());
    // A finite value out of range is clamped, so 1.7 arrives as 1.0, while 0.25 passes unchanged.
    // The takeover is reset before each value is sent.
    model.setEnergy(1.7);
    model.setEnergy(0.25);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"resetTakeover", "sceneMotion 1.000000", "resetTakeover",
                                                    "sceneMotion 0.250000"}));
    EXPECT_EQ(DirectWorkspaceWindowModel::energyPercentText(0.42), "42%");
    EXPECT_EQ(DirectWorkspaceWindowModel::energyPercentText(0.0), "0%");
    EXPECT_EQ(DirectWorkspaceWindowModel::energyPercentText(1.0), "100%");
    // The display name is used only while the audience output is presented; otherwise the subtitle
    // is fixed, whatever name is passed.
    EXPECT_EQ(DirectWorkspaceWindowModel::screenSubtitle(false, "Built-in Display"), "This computer");
    EXPECT_EQ(DirectWorkspaceWindowModel::screenSubtitle(true, "Built-in Display"), "Built-in Display");
}

TEST(SdlWorkspaceWindowService, ReportsAWindowLeavingFullScreenOnce)
{
    // The last argument, 0, keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* other = SDL_CreateWindow("Help", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
    SDL_Window* main = SDL_CreateWindow("Velorama", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(other && main);
    {
        // The inner scope ends the service before the windows and the SDL video subsystem below
        // are released.
        SdlWorkspaceWindowService service(main);
        std::vector<uint32_t> left;
        service.leftFullScreen = [&](uint32_t id) { left.push_back(id); };
        // Neither window has an identifier yet, so the main one is found by its title although the
        // other was created first.
        EXPECT_EQ(findWorkspaceWindow(service), SDL_GetWindowID(main));
        // The windows are walked in order: an earlier window called "main-…" comes first.
        setWindowIdentifier(other, "main-2");
        EXPECT_EQ(findWorkspaceWindow(service), SDL_GetWindowID(other));
        // An identifier that does not match takes the other window out of the running again, and
        // the lookup returns to the title match.
        setWindowIdentifier(other, "velorama.help");
        EXPECT_EQ(findWorkspaceWindow(service), SDL_GetWindowID(main));

        service.setFullScreen(SDL_GetWindowID(main), true);
        if (!(SDL_GetWindowFlags(main) & SDL_WINDOW_FULLSCREEN)) {
            // Skipping returns from the test at once, so the cleanup at its end is not reached and
            // has to be done here.
            SDL_DestroyWindow(main);
            SDL_DestroyWindow(other);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            GTEST_SKIP() << "this video driver keeps no full-screen state";
        }
        // The window manager takes the window out of full screen; its next event reports it.
        SDL_SetWindowFullscreen(main, 0);
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_RESIZED;
        event.window.windowID = SDL_GetWindowID(main);
        // The event itself speaks only of a resize; the service must notice from the window's
        // state that full screen has ended. The second, identical event finds no further change,
        // and the other window was never full screen, so exactly one report is expected.
        service.handleEvent(event);
        service.handleEvent(event);
        event.window.windowID = SDL_GetWindowID(other);
        service.handleEvent(event);
        EXPECT_EQ(left, std::vector<uint32_t>{SDL_GetWindowID(main)});
    }
    SDL_DestroyWindow(main);
    SDL_DestroyWindow(other);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
