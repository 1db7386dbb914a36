// The Look panel and the sheets in the whole workspace window, over the real
// coordinator, in an SDL window on llvmpipe: a search typed as SDL text
// events, a row clicked, the sheets' buttons, and the toolbar's wordmark.

#include "app/coordinator/CoordinatorRig.h"

#include "app/coordinator/DirectWorkspace.h"
#include "app/workspace/DirectLookView.h"
#include "app/workspace/DirectRotationView.h"
#include "app/workspace/DirectWorkspaceView.h"
#include "app/workspace/LiveInspectorPanel.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorama::testing {
namespace {

// Draws the complete workspace view into a test window frame by frame and acts on it as a user
// would, through positions that a widget probe reports. A click draws first, looks up the
// rectangle, clicks its centre and lets the coordinator settle. Results are then read from the
// workspace flags, the session, the view's sub-views or the pixels. A change shows on screen only
// in a later frame, which is why frame() calls stand between actions and checks on drawn items.
const VisualSystemID storm{"local.tolvik.velorama.visual.electrical-storm"};

class LookPanel : public ::testing::Test {
protected:
    LookPanel()
    {
        window.wrapsInWindow = false;
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        rig.load();
        // The view gets the rig's own clock, so settleFrames can move its time forward without
        // real waiting.
        ui::DirectWorkspaceViewServices services{.clock = &rig.rig.clock};
        services.device = &window.device();
        view = std::make_unique<ui::DirectWorkspaceView>(*rig.coordinator, workspace(), std::move(services));
    }
    DirectWorkspace& workspace() { return rig.coordinator->directWorkspace(); }
    void frame() { window.frame(widgets); }
    void settleFrames()
    {
        // Three steps of 0.5 s make 1.5 s of clock time, with a frame drawn after each so that the
        // view sees every step.
        for (int i = 0; i < 3; ++i) {
            rig.rig.clock.advance(0.5);
            frame();
        }
    }
    // ASSERT_TRUE leaves only this helper: when the item is missing, the calling test carries on
    // after a recorded failure.
    void click(const std::string& identifier)
    {
        frame();
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
        rig.settle();
    }
    // The text goes where the keyboard focus is, so the field must be clicked first. The event is
    // zeroed and at most size - 1 bytes are copied, which keeps the text terminated; a longer
    // string is cut.
    void type(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(window.sdlWindow());
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        ImGui_ImplSDL2_ProcessEvent(&event);
        frame();
        frame();
    }

    // Members are destroyed in reverse order, so the view goes before the rig and the window whose
    // coordinator, clock and device it was given.
    ImGuiTestWindow window{960, 680};
    ui::WidgetProbe probe;
    CoordinatorRig rig;
    std::unique_ptr<ui::DirectWorkspaceView> view;
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(LookPanel, ASearchedRowPlaysItsWorldAndTakesTheCheckmark)
{
    click("direct.look");
    settleFrames();
    ASSERT_NE(view->lookView(), nullptr);
    ASSERT_NE(rig.rig.session->interface().activeVisualSystemID.get(), storm);

    click(ui::DirectLookView::searchIdentifier);
    type("storm");
    EXPECT_EQ(view->lookView()->model().search(), "storm");
    const std::string row = "direct.look.row." + storm.rawValue();
    ASSERT_TRUE(probe.rect(row));
    EXPECT_FALSE(probe.rect("direct.look.row.local.velorama.visual.geometry")) << "filtered out";
    // storm is not active yet and the active world's row is filtered out, so no checkmark can be
    // on screen.
    EXPECT_FALSE(probe.rect("direct.look.checkmark"));

    click(row);
    frame();
    EXPECT_EQ(rig.rig.session->interface().activeVisualSystemID.get(), storm);
    const auto check = probe.rect("direct.look.checkmark");
    ASSERT_TRUE(check);
    const auto rowRect = probe.rect(row);
    EXPECT_GE(check->min.y, rowRect->min.y);
    EXPECT_LE(check->max.y, rowRect->max.y);
    EXPECT_GE(probe.rect(row)->width(), 200.0f) << "the whole row is the button";

    // The panel made afresh starts with an empty search.
    workspace().setPanel(std::nullopt);
    settleFrames();
    EXPECT_EQ(view->lookView(), nullptr);
    click("direct.look");
    settleFrames();
    ASSERT_NE(view->lookView(), nullptr);
    EXPECT_EQ(view->lookView()->model().search(), "");
}

TEST_F(LookPanel, ButtonsOpenTheSheetsAndDoneClosesThem)
{
    click("direct.look");
    settleFrames();
    click(ui::DirectLookViewModel::customizeIdentifier);
    frame();
    EXPECT_TRUE(workspace().showsCustomization.get());
    frame();
    ASSERT_NE(view->inspector(), nullptr);
    EXPECT_TRUE(probe.rect("inspector.title:" + std::string("Velorama")) || probe.rect("inspector.create"));
    click("direct.customize.done");
    frame();
    EXPECT_FALSE(workspace().showsCustomization.get());
    frame();
    EXPECT_EQ(view->inspector(), nullptr);

    click(ui::DirectLookViewModel::rotationIdentifier);
    frame();
    frame();
    EXPECT_TRUE(workspace().showsRotation.get());
    ASSERT_NE(view->rotationView(), nullptr);
    const auto& order = rig.rig.session->liveSet().orderedVisualSystemIDs.get();
    // The two identifiers are copied because order refers to the live list, which the next click
    // rearranges: first, second becomes second, first.
    const VisualSystemID first = order.front();
    const VisualSystemID second = order[1];
    click(ui::DirectRotationView::controlIdentifier(first, "down"));
    EXPECT_EQ(rig.rig.session->liveSet().orderedVisualSystemIDs.get()[1], first);
    EXPECT_EQ(rig.rig.session->liveSet().orderedVisualSystemIDs.get()[0], second);
    click(ui::DirectRotationView::controlIdentifier(second, "toggle"));
    EXPECT_FALSE(rig.rig.session->liveSet().isActive(second));
    click("direct.rotation.restore");
    EXPECT_EQ(rig.rig.session->liveSet().orderedVisualSystemIDs.get().front(), rig.rig.session->liveSet().catalogOrder().front());
    EXPECT_TRUE(rig.rig.session->liveSet().isActive(second));
    click("direct.rotation.done");
    frame();
    EXPECT_FALSE(workspace().showsRotation.get());
}

TEST_F(LookPanel, TheToolbarCentreShowsTheAmberWordmark)
{
    std::vector<Rgba> pixels;
    for (int i = 0; i < 3; ++i) pixels = window.frame(widgets);
    const auto mark = probe.rect("direct.wordmark");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(mark->center().x, 480.0f, 1.0f);
    EXPECT_LE(mark->width(), 172.0f + 0.5f);
    // Amber columns span most of the logo's 172 points: the artwork, not a short word.
    int left = 960, right = -1;
    // left starts at the window's width and right at -1, so the first match sets both; with no
    // match right stays -1 and the assertion below fails. Only the top 52 rows are read.
    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 960; ++x) {
            const Rgba p = window.at(pixels, x, y);
            // Amber means strong red with clear steps down to green and blue: (200, 150, 60)
            // passes, while grey (180, 180, 180) fails because red does not exceed green by more
            // than 25.
            if (p.r > 150 && p.r > p.g + 25 && p.g > p.b + 25) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, 0) << "no amber in the toolbar";
    EXPECT_GT(right - left, 140);
    EXPECT_NEAR((left + right) * 0.5f, 480.0f, 12.0f);
}

} // namespace
} // namespace velorama::testing
