// The screen pane in the whole workspace window over the real coordinator and
// its audience display, with displays listed by hand and display events routed
// through the event pump as SDL would deliver them.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectScreenView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "platform/window/SdlEventPump.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Makes a 1920 × 1080 screen whose identifier is derived from its number, so different numbers
// never share one. Number 2 ends the identifier in 8F30A3010020. Keep to one digit: 10 would make
// the last group 13 characters long instead of 12.
Screen display(std::string name, uint32_t number, bool builtIn = false)
{
    // The name is read here before the next line moves it away; swapping the two would hand over a
    // moved-from string.
    Screen s = fakeScreen(name, 1920, 1080);
    s.name = std::move(name);
    s.displayNumber = number;
    s.displayUUID = "37D8832A-2D66-02CA-B9F7-8F30A30100" + std::to_string(number) + "0";
    s.builtIn = builtIn;
    return s;
}

// This display's own name differs only by a capital from the pane's fixed choice "Built-in
// display", so comparisons of titles must respect case.
const Screen laptop = display("Built-in Display", 1, true);
const Screen projector = display("Projector", 2);

// Runs the whole workspace with the screen panel open and the projector already stored as the
// chosen display. Tests change the display list through plug, which reaches the coordinator
// through the event pump, and then read the pane's rows or the controls found by the probe.
class ScreenPane : public ::testing::Test {
protected:
    ScreenPane()
        : rig(CoordinatorRig::Library::present, {{"outputDisplayPreference", "display:" + *projector.displayUUID}},
              {laptop, projector})
    {
        window.wrapsInWindow = false;
        // Fonts and style go into the current ImGui context, so the window member must already
        // exist; it is declared first for that reason too.
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        // The coordinator hears display events as the shell routes them.
        coordinatorEvents = events.addDisplayHandler([this](const SDL_DisplayEvent& e) {
            // The handler receives only the display part, while the coordinator takes a full
            // SDL_Event. That is a union whose members begin with the type, so the copied display
            // event brings its own type along.
            SDL_Event event{};
            event.type = SDL_DISPLAYEVENT;
            event.display = e;
            rig.coordinator->handleDisplayEvent(event);
        });
        ui::DirectWorkspaceViewServices services{.clock = &rig.rig.clock};
        // The view gets pointers to the rig's screens and this fixture's pump, so replacing the
        // list in plug is seen without building the view again.
        services.screens = &rig.screens;
        services.events = &events;
        services.openSettings = [this] { ++settingsOpened; };
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, workspace(), services);
        workspace().setPanel(DirectWorkspace::Panel::screen);
        frame();
        // Half a second passes on the view's clock between two frames, so that anything it times
        // there can move on before a test looks for controls.
        rig.rig.clock.advance(0.5);
        frame();
    }

    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }
    // Valid only while the screen panel is open: screenView() is null once the pane has closed.
    ui::DirectScreenView& pane() { return *view->screenView(); }
    void frame() { window.frame(widgets); }
    // Draws first so that the rectangle matches the present layout. A failed ASSERT leaves only
    // this helper, and the calling test carries on.
    void click(const char* identifier)
    {
        frame();
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
    }
    // The list is replaced before the event is routed, so a handler that looks up the screens
    // finds the new set. The closing frame then lets the probe see the result.
    void plug(std::vector<Screen> connected, Uint8 kind)
    {
        rig.screens.list = std::move(connected);
        SDL_Event event{};
        event.type = SDL_DISPLAYEVENT;
        event.display.event = kind;
        events.route(event);
        frame();
    }
    std::string selectedTitle()
    {
        for (const auto& row : pane().rows())
            if (row.value == pane().selection()) return row.title;
        // Reached when no row holds the selected value; a plain text makes the failed comparison
        // readable.
        return "(none)";
    }

    // Members are destroyed in reverse order: the view goes before the pump, rig and window it
    // uses, and the coordinator's subscription ends before the pump and the coordinator.
    ImGuiTestWindow window{1120, 800};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    SdlEventPump events;
    Subscription coordinatorEvents;
    int settingsOpened = 0;
    std::unique_ptr<ui::DirectWorkspaceView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

// The stored choice outlives the unplugging. Nothing calls choose again, yet the projector is
// selected as soon as it is listed once more, and the extra disconnected row disappears.
TEST_F(ScreenPane, UnpluggingTheChosenDisplayShowsItDisconnectedAndRepluggingReselectsIt)
{
    ASSERT_NE(view->screenView(), nullptr);
    EXPECT_EQ(selectedTitle(), "Projector");
    EXPECT_TRUE(probe.rect("direct.audienceScreen"));

    plug({laptop}, SDL_DISPLAYEVENT_DISCONNECTED);
    EXPECT_EQ(selectedTitle(), ui::DirectScreenView::disconnectedTitle());
    EXPECT_EQ(pane().rows().back().title, ui::DirectScreenView::disconnectedTitle());
    EXPECT_FALSE(probe.rect("direct.audienceScreen")) << "no screen to show on";
    // Presenting without the chosen display must give a notice and leave the output closed, not
    // fall back to the laptop.
    click("direct.present");
    EXPECT_EQ(rig.coordinator->transientNotice.get(), "The selected audience display is not connected");
    EXPECT_FALSE(rig.coordinator->audienceDisplay()->isAudienceOutputPresented.get());

    plug({laptop, projector}, SDL_DISPLAYEVENT_CONNECTED);
    EXPECT_EQ(selectedTitle(), "Projector");
    for (const auto& row : pane().rows()) EXPECT_NE(row.title, ui::DirectScreenView::disconnectedTitle());
    EXPECT_TRUE(probe.rect("direct.audienceScreen"));
    click("direct.present");
    EXPECT_TRUE(rig.coordinator->audienceDisplay()->isAudienceOutputPresented.get());
    EXPECT_EQ(rig.log.back(), "present on Projector");

    // Closing the pane ends its display handler; the coordinator's stays.
    workspace().setPanel(std::nullopt);
    // The pane is checked only after two drawn frames, not straight after the panel value changes.
    frame();
    frame();
    EXPECT_EQ(view->screenView(), nullptr);
}

TEST_F(ScreenPane, ListsOnlyScreensWithADisplayNumberAndPicksThroughTheCoordinator)
{
    // This screen has an identifier like the others but is given no display number here, so the
    // number alone decides that it stays off the list.
    Screen unnumbered = fakeScreen("Unknown Panel", 1280, 720);
    unnumbered.displayUUID = "00000000-0000-0000-0000-000000000009";
    plug({laptop, projector, unnumbered}, SDL_DISPLAYEVENT_CONNECTED);
    std::vector<std::string> titles;
    for (const auto& row : pane().rows()) titles.push_back(row.title);
    // Two fixed choices come first, then the connected screens in list order under their own
    // names.
    EXPECT_EQ(titles, (std::vector<std::string>{"Suggested display", "Built-in display", "Built-in Display", "Projector"}));

    pane().choose(OutputDisplayPreference::builtIn());
    EXPECT_EQ(rig.coordinator->audienceDisplay()->outputDisplayPreference.get(), OutputDisplayPreference::builtIn());
    EXPECT_EQ(pane().audienceScreen(), laptop);
    // With no display at all a stored display shows as disconnected.
    pane().choose(OutputDisplayPreference::display(*projector.displayUUID));
    // With an empty list the projector's identifier matches nothing, and the selection still keeps
    // to it instead of turning to the suggested display.
    plug({}, SDL_DISPLAYEVENT_DISCONNECTED);
    EXPECT_EQ(selectedTitle(), ui::DirectScreenView::disconnectedTitle());
}

TEST_F(ScreenPane, DisplaySettingsTurnsTheSettingsToDisplayAndOpensThem)
{
    ASSERT_EQ(workspace().settingsTab.get(), DirectWorkspace::SettingsTab::general);
    int tabWrites = 0;
    // The subscription is held in a variable so that counting lasts through both clicks. Ending at
    // 1 also shows that observing makes no call of its own at the start.
    auto subscription = workspace().settingsTab.observe([&](const auto&) { ++tabWrites; });
    click("direct.displaySettings");
    EXPECT_EQ(workspace().settingsTab.get(), DirectWorkspace::SettingsTab::display);
    EXPECT_EQ(settingsOpened, 1);
    // The tab already has its value, but the settings must open again on every click.
    click("direct.displaySettings");
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_EQ(tabWrites, 1) << "already on Display: no second write";

    click("direct.fullScreenPreview");
    EXPECT_TRUE(workspace().isCleanPreview.get());
}

// The pane alone, in the panel's size when the main window is at its minimum
// size (960 × 680: a 300 × 543 panel between the toolbar and the bottom bar).
TEST(ScreenPaneAtMinimumSize, LaysOutWithALongScreenName)
{
    ImGuiTestWindow window(300, 543);
    ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    ui::WidgetProbe probe;
    // Only the name changes; the identifier stays the projector's, so the preference built from it
    // selects the long-named screen. W is a wide letter, which makes 64 of them a hard case for a
    // 300 point panel.
    Screen named = projector;
    named.name = std::string(64, 'W');
    CoordinatorRig rig(CoordinatorRig::Library::present, {{"outputDisplayPreference", "display:" + *named.displayUUID}},
                       {laptop, named});
    ui::DirectScreenViewServices services;
    services.screens = &rig.screens;
    ui::DirectScreenView pane(rig.coordinator->directWorkspace(), services);
    const std::function<void()> widgets = [&] { pane.draw(); };
    window.frame(widgets);
    // The row must carry the full name before the audit runs, or the layout would be checked
    // without the text that strains it.
    ASSERT_EQ(pane.rows().back().title, std::string(64, 'W'));
    ASSERT_TRUE(probe.rect("direct.audienceScreen"));
    LayoutAudit audit(window, probe);
    const auto problems = audit.run(widgets);
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

} // namespace
} // namespace velorama::testing
