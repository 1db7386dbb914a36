// The settings window's Display page in a real offscreen window over the real
// output and performance controllers: the radio delay slider dragged with the
// pointer, the picture switches and the shared laptop's section, and the page
// laid out with both disclosures open.

#include "SettingsRig.h"

#include "app/settings/DirectSettingsView.h"
#include "session/DirectPerformanceController.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>

namespace velorama::testing {
namespace {

using Tab = DirectWorkspace::SettingsTab;

// Shared fixture. The constructor only prepares fonts, style and the selected tab; each test sets
// its preferences or workload mode first and then calls open(), so the view starts from that
// state. Clicks and drags go through the window as pointer input, probe tells where a widget was
// drawn, and results are read back from rig.
class DisplayPage : public ::testing::Test {
protected:
    DisplayPage()
    {
        // Fonts and style belong to the current ImGui context, so this has to run in the body,
        // after the window member has been built.
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        rig.workspace->setSettingsTab(Tab::display);
    }

    // The view comes with its own model, reached through view->model(); the rig's open(), which
    // makes a model without a view, is not used here.
    void open() { view = std::make_unique<ui::DirectSettingsView>(*rig.workspace, rig.services()); }

    void click(const char* identifier)
    {
        // Draws once before asking for the rectangle, so the click lands on the layout as it is
        // now, after whatever the test changed since the last frame.
        window.frame(widgets);
        const auto frame = probe.rect(identifier);
        // A failed ASSERT returns from this helper only. The calling test carries on, and its
        // later expectations then fail as well.
        ASSERT_TRUE(frame) << identifier << " was not drawn";
        window.click(frame->center(), widgets);
    }

    // Drags the delay slider from its left end to its right end in `steps`
    // moves; returns every delay the document held after a frame.
    std::vector<double> dragDelay(int steps)
    {
        window.frame(widgets);
        const auto slider = probe.rect("direct.radioDelay");
        // ASSERT cannot be used in a function that returns a value, so a missing slider is
        // recorded here and an empty list returned.
        EXPECT_TRUE(slider);
        if (!slider) return {};
        ImVec2 pointer{slider->min.x + 1, slider->center().y};
        bool down = false;
        // Reads pointer and down by reference at the start of each frame, so changing those locals
        // is enough to move or press.
        window.beforeNewFrame = [&](ImGuiIO& io) {
            io.MousePos = pointer;
            io.MouseDown[0] = down;
        };
        std::vector<double> seen;
        // One frame with the button still up puts the pointer over the slider before the press
        // begins.
        window.frame(widgets);
        down = true;
        for (int step = 0; step <= steps; ++step) {
            // Stays one pixel inside both ends. For a slider 202 wide and 10 steps the pointer
            // moves 20 pixels a frame, from min.x + 1 to min.x + 201. The loop includes both ends
            // and so returns steps + 1 values; steps must be above zero because it is the divisor.
            pointer.x = slider->min.x + 1 + (slider->width() - 2) * float(step) / steps;
            window.frame(widgets);
            seen.push_back(rig.preferences->value().radioDelayMilliseconds);
        }
        down = false;
        window.frame(widgets);
        // The hook refers to locals of this function and must be gone before it returns, or the
        // next frame would read dead variables.
        window.beforeNewFrame = nullptr;
        return seen;
    }

    DirectPerformanceController& performance() { return *rig.workspace->performance(); }

    // Members are destroyed in reverse order: the view goes before the rig whose workspace and
    // controllers it was given, and the window goes last.
    ImGuiTestWindow window{int(ui::DirectSettingsView::width), int(ui::DirectSettingsView::height)};
    ui::WidgetProbe probe;
    SettingsRig rig;
    std::unique_ptr<ui::DirectSettingsView> view;
    // Dereferences view, so no frame may be drawn before open().
    std::function<void()> widgets = [this] { view->draw(); };
};

TEST_F(DisplayPage, TheDelaySliderMovesOnlyForTheRadioInStepsOfFive)
{
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = "system-audio"; });
    open();
    // Writes out the source change first; otherwise that pending save would be counted as one
    // caused by the drag.
    ASSERT_TRUE(rig.preferences->flush());
    const int before = rig.preferences->writeCount();
    for (const double delay : dragDelay(10)) EXPECT_EQ(delay, 0.0) << "disabled for system audio";
    ASSERT_TRUE(rig.preferences->flush());
    EXPECT_EQ(rig.preferences->writeCount(), before);
    EXPECT_EQ(view->model().radioDelayText(), "0 ms");

    // Choosing the radio elsewhere enables the row at once.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.sourceID = DirectPreferenceDocument::radioSourceID; });
    // 37 moves over a range of 250 are about 6.8 ms each, which is no multiple of five, so the
    // values below can only pass if the slider rounds them.
    const auto seen = dragDelay(37);
    ASSERT_FALSE(seen.empty());
    for (const double delay : seen) {
        EXPECT_EQ(std::fmod(delay, 5.0), 0.0) << delay;
        EXPECT_GE(delay, 0.0);
        EXPECT_LE(delay, 250.0);
    }
    EXPECT_GT(std::set<double>(seen.begin(), seen.end()).size(), 10u) << "the value follows the pointer";
    // The last value was taken with the button still down at the right end, so the maximum is
    // reached during the drag and not on release.
    EXPECT_EQ(seen.back(), 250.0);
    EXPECT_EQ(view->model().radioDelayText(), "250 ms");
    // Each value was stored and saved; the radio is asked on the executor.
    ASSERT_TRUE(rig.preferences->flush());
    // Read only after flush(), since preferences are written behind on the executor.
    std::ifstream file(rig.preferences->fileURL());
    EXPECT_EQ(nlohmann::json::parse(file).at("radioDelayMilliseconds").get<double>(), 250.0);
    rig.drain();
}

TEST_F(DisplayPage, HDRWritesTheSettingsInForceWithOnlyThatFieldChanged)
{
    // Sets several fields to chosen values, so that a switch which rebuilt the settings instead of
    // copying those in force would lose them and fail the comparison.
    DisplayRenderingSettings custom;
    custom.qualityLevel = 1;
    custom.motion = DisplayMotionRendering::fps30;
    custom.fineTuning = EffectsOverrides{.shadows = 512};
    performance().applyRenderingSettings(custom);
    open();
    const auto before = rig.outputController->activeRenderingSettings();
    click("direct.hdr");
    // Carried through both clicks: after the second one it holds both flips, which also catches a
    // switch that undoes the other.
    auto expected = before;
    expected.hdrEnabled = !before.hdrEnabled;
    EXPECT_EQ(rig.outputController->activeRenderingSettings(), expected);
    click("direct.protectPerformance");
    expected.protectPerformance = !before.protectPerformance;
    EXPECT_EQ(rig.outputController->activeRenderingSettings(), expected);
    EXPECT_FALSE(probe.rect("direct.recommendedRendering")) << "only while the laptop is shared";
}

TEST_F(DisplayPage, TheSharedLaptopsSectionStoresItsOwnSettingsAndDropsThem)
{
    performance().setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    open();
    view->model().advancedDisplay = true;
    // The probe knows only what has been drawn, so a frame must follow the change to
    // advancedDisplay before its rows can be looked up.
    window.frame(widgets);
    EXPECT_TRUE(probe.rect("direct.recommendedRendering"));
    EXPECT_FALSE(probe.rect("direct.restoreSuggestedSettings")) << "hidden while sharing";
    EXPECT_TRUE(probe.rect("direct.effectsQuality"));

    const auto before = rig.outputController->activeRenderingSettings();
    click("direct.hdr");
    // While the laptop is shared the change goes to an optional set of its own. ASSERT guards the
    // dereference on the next line.
    ASSERT_TRUE(rig.preferences->value().sharingRenderingSettings);
    EXPECT_EQ(rig.preferences->value().sharingRenderingSettings->hdrEnabled, !before.hdrEnabled);
    ASSERT_TRUE(rig.preferences->flush());
    {
        std::ifstream file(rig.preferences->fileURL());
        EXPECT_TRUE(nlohmann::json::parse(file).contains("sharingRenderingSettings"));
    }

    // Clears the optional again. In the file the key has to disappear altogether, as contains()
    // would still find one holding null.
    click("direct.recommendedRendering");
    EXPECT_FALSE(rig.preferences->value().sharingRenderingSettings);
    ASSERT_TRUE(rig.preferences->flush());
    std::ifstream file(rig.preferences->fileURL());
    EXPECT_FALSE(nlohmann::json::parse(file).contains("sharingRenderingSettings"));

    // Back in the dedicated mode the section goes and Restore returns.
    performance().setWorkloadMode(RenderingWorkloadMode::dedicated);
    window.frame(widgets);
    EXPECT_FALSE(probe.rect("direct.recommendedRendering"));
    EXPECT_TRUE(probe.rect("direct.restoreSuggestedSettings"));
}

TEST_F(DisplayPage, TheAdvancedControlsAdjustThermalProtectionBeforeWriting)
{
    open();
    auto& model = view->model();
    // Drives the controls' model directly from the page's inputs, without a click or a frame, so
    // each setter's effect on the controller can be checked straight after the call.
    const ui::DisplayRenderingControlsModel controls(model.renderingControlsInputs());
    EXPECT_EQ(controls.particles(), rig.outputController->effectiveSceneSettings().particles);
    // One call does two things: it marks particles as restored in the thermal protection and
    // stores the choice in the fine tuning. Preparation keeps its own mark, which stays unset
    // until setPreparation() is called.
    controls.setParticles(RenderDetail::low);
    EXPECT_TRUE(rig.outputController->thermalProtection().particlesRestored);
    EXPECT_FALSE(rig.outputController->thermalProtection().preparationRestored);
    ASSERT_TRUE(rig.outputController->renderingSettings().fineTuning);
    EXPECT_EQ(rig.outputController->renderingSettings().fineTuning->particles, RenderDetail::low);
    controls.setPreparation(false);
    EXPECT_TRUE(rig.outputController->thermalProtection().preparationRestored);
    EXPECT_EQ(rig.outputController->renderingSettings().fineTuning->prewarming, false);
    EXPECT_EQ(model.renderingSummary(), rig.outputController->renderingSummary());
}

TEST_F(DisplayPage, LaysOutWithBothDisclosuresOpenWhileSharing)
{
    performance().setWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    open();
    view->model().advancedDisplay = true;
    // The second disclosure lies inside the advanced section, so both flags are set before the
    // frame is drawn.
    view->renderingControls().fineTuneExpanded = true;
    window.frame(widgets);
    // Stops here if the rows are missing, since an audit of a page without them would pass and
    // prove little.
    ASSERT_TRUE(probe.rect("direct.fluidGrid")) << "the fine-tune rows are shown";
    LayoutAudit audit(window, probe);
    const auto problems = audit.run(widgets);
    EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
}

} // namespace
} // namespace velorama::testing
