// The live inspector over the real coordinator: its rows and texts, the
// order of the calls its controls make, and the panel drawn in a real window
// where a dragged slider is followed motion by motion.

#include "app/coordinator/CoordinatorRig.h"

#include "app/workspace/InspectorDisclosure.h"
#include "app/workspace/InspectorNeutralButtonStyle.h"
#include "app/workspace/InspectorSliderRow.h"
#include "app/workspace/InspectorTypography.h"
#include "app/workspace/LiveInspectorPanel.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unicode/uloc.h>

namespace velorama::testing {
namespace {

using ui::LiveInspectorModel;
using Item = LiveInspectorModel::MenuItem;

// The world that InspectorRig selects; the expected rows come from the catalogue's entries for
// this id.
const VisualSystemID storm{"local.tolvik.velorama.visual.electrical-storm"};

// The coordinator's actions, each noted by name before it runs.
ui::LiveInspectorActions recorded(AppCoordinator& coordinator, std::vector<std::string>& calls)
{
    // The untouched set is what the wrappers forward to; a wrapper that called through actions
    // would call itself. The forwarding lambdas hold their own copy of it, so they stay valid
    // after this function returns, while calls is held by reference and must outlive the returned
    // actions.
    ui::LiveInspectorActions real = ui::LiveInspectorActions::of(coordinator);
    ui::LiveInspectorActions actions = real;
    actions.beginEditingActiveVisual = [&calls, real] { calls.push_back("begin"); real.beginEditingActiveVisual(); };
    actions.createCustomVisual = [&calls, real] { calls.push_back("create"); real.createCustomVisual(); };
    actions.setVisualParameter = [&calls, real](const std::string& id, double v) {
        calls.push_back("set " + id);
        real.setVisualParameter(id, v);
    };
    actions.resetActiveVisual = [&calls, real] { calls.push_back("reset"); real.resetActiveVisual(); };
    // These last four only note the call and do not forward, so a test sees the request without a
    // dialog, a deletion or the layer editor changing the coordinator. The notes for rename and
    // delete carry the document's name, which shows which visual was passed on.
    actions.presentSaveCustomVisualDialog = [&calls] { calls.push_back("save dialog"); };
    actions.openCustomVisualEditor = [&calls] { calls.push_back("edit layers"); };
    actions.presentRenameCustomVisualDialog = [&calls](const VisualDocument& d) { calls.push_back("rename " + d.name); };
    actions.confirmDeleteCustomVisual = [&calls](const VisualDocument& d) { calls.push_back("delete " + d.name); };
    return actions;
}

// A loaded coordinator with one known world selected, plus the log that recorded() writes to.
// Models and panels built on it refer to both, so the rig has to outlive them.
struct InspectorRig {
    InspectorRig()
    {
        // ICU's default locale belongs to the whole process, so it is fixed here; otherwise
        // percent signs, digits and uppercase titles would depend on the machine.
        uloc_setDefault("en_US", &status);
        rig.load();
        rig.coordinator->selectWorld(storm);
        rig.settle();
    }
    PerformanceSession& session() { return *rig.rig.session; }

    // ICU functions return without doing anything when they are handed a failed status, so this
    // must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    CoordinatorRig rig;
    std::vector<std::string> calls;
};

TEST(LiveInspector, RowsFollowTheCatalogueAndTheManualValues)
{
    InspectorRig r;
    LiveInspectorModel model(*r.rig.coordinator, recorded(*r.rig.coordinator, r.calls));
    EXPECT_EQ(model.title(), "Electrical Storm");

    const auto& list = VisualSystemCatalog::parameterDescriptors(storm);
    for (auto section : {VisualParameterSection::reactivity, VisualParameterSection::visual, VisualParameterSection::effects}) {
        // The expected ids are filtered from the catalogue instead of being written out, so a new
        // parameter needs no change here, while a missing, extra or reordered row still fails.
        std::vector<std::string> expected, shown;
        for (const auto& d : list)
            if (d.section == section) expected.push_back(d.id);
        for (const auto& row : model.parameterRows(section)) shown.push_back(row.id);
        EXPECT_EQ(shown, expected) << "catalogue order";
    }
    const auto visual = model.parameterRows(VisualParameterSection::visual);
    ASSERT_FALSE(visual.empty());
    const auto& first = visual.front();
    const auto descriptor = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == first.id; });
    EXPECT_EQ(first.value, descriptor->defaultValue) << "no manual value: the default";

    // A value goes in three steps, in order; then the row shows it.
    model.setParameter(first.id, 0.25);
    // The whole log is compared, which also shows that reading the title and the rows earlier
    // called none of the recorded actions.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "create", "set " + first.id}));
    EXPECT_DOUBLE_EQ(model.parameterRows(VisualParameterSection::visual).front().value, 0.25);
    EXPECT_TRUE(model.customVisual()) << "the first value made a Custom Visual";

    // A world the catalogue does not describe.
    r.session().interface().activeVisualSystemID.set(VisualSystemID("local.example.unknown"));
    // The id was put straight into the interface state, without selectWorld. With no catalogue
    // entry the title falls back to a general text, and the effects section still offers its two
    // common rows.
    EXPECT_EQ(model.title(), "Current Visual");
    EXPECT_EQ(model.parameterRows(VisualParameterSection::effects).size(), 2u) << "glow and trails";
}

TEST(LiveInspector, MenuAndActionsFollowTheCustomVisualInUse)
{
    InspectorRig r;
    LiveInspectorModel model(*r.rig.coordinator, recorded(*r.rig.coordinator, r.calls));
    ASSERT_FALSE(model.customVisual());
    EXPECT_EQ(model.menuItems(), std::vector<Item>{Item::reset});
    EXPECT_FALSE(model.hasUnsavedChanges());

    // Reset needs no document, so nullopt is enough; rename and delete below are given the Custom
    // Visual they act on.
    model.perform(Item::reset, std::nullopt);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "reset"})) << "reset begins editing first";
    r.calls.clear();
    model.saveAs();
    EXPECT_EQ(r.calls, std::vector<std::string>{"save dialog"});

    // Called on the coordinator itself, not through the model's recorded actions; the log is
    // cleared below before the next comparison.
    r.rig.coordinator->createCustomVisual();
    r.rig.settle();
    const auto custom = model.customVisual();
    ASSERT_TRUE(custom);
    // The menu grows from one entry to six, with reset now set between two dividers, apart from
    // the delete entry at the end.
    EXPECT_EQ(model.menuItems(), (std::vector<Item>{Item::rename, Item::duplicate, Item::divider, Item::reset,
                                                    Item::divider, Item::deleteCustomVisual}));
    r.calls.clear();
    model.perform(Item::rename, custom);
    model.perform(Item::deleteCustomVisual, custom);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"rename " + custom->name, "delete " + custom->name}));
    EXPECT_TRUE(model.canEditLayers());
    r.calls.clear();
    model.editLayers();
    EXPECT_EQ(r.calls, std::vector<std::string>{"edit layers"}) << "Edit Layers… opens the layer editor";
}

TEST(LiveInspector, ReadoutsUseTheLocalesNumbers)
{
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("en_US", &status);
    // Gains are shown in whole decibels, so -3.4 becomes -3.
    EXPECT_EQ(LiveInspectorModel::gainText(-3.4), "-3 dB");
    EXPECT_EQ(LiveInspectorModel::gainText(-12), "-12 dB");
    EXPECT_EQ(LiveInspectorModel::gainText(24), "24 dB");
    EXPECT_EQ(LiveInspectorModel::gainText(12), "12 dB");

    // The fields are the title, an optional transform, the lower and upper bounds, and an optional
    // label. With neither function set, the value is shown as a percentage: 0.42 gives 42%.
    const ui::InspectorSliderRow impact{"Impact", {}, 0, 1, {}};
    EXPECT_EQ(impact.readout(0.42), "42%");
    EXPECT_EQ(impact.readout(0), "0%");
    EXPECT_EQ(impact.readout(1), "100%");
    // The transform runs before the percentage is made and its result is not cut off at 100: 0.75
    // doubled is 1.5, shown as 150%.
    const ui::InspectorSliderRow doubled{"Scale", [](double v) { return v * 2; }, 0, 1, {}};
    EXPECT_EQ(doubled.readout(0.5), "100%");
    EXPECT_EQ(doubled.readout(0.75), "150%");
    // The transform returns 99 so that using it by mistake would show up as "99 dB"; the label is
    // given the raw -3.4.
    const ui::InspectorSliderRow labelled{"Gain", [](double) { return 99.0; }, -12, 24, LiveInspectorModel::gainText};
    EXPECT_EQ(labelled.readout(-3.4), "-3 dB") << "a label wins over the transform";

    uloc_setDefault("de_DE", &status);
    // German formatting puts a no-break space, U+00A0, before the percent sign, so an ordinary
    // space would not match.
    EXPECT_EQ(impact.readout(0.42), "42\u00a0%");
    // Uppercasing may change the number of letters: one ß becomes SS.
    EXPECT_EQ(ui::localizedUppercase("straße"), "STRASSE");
    uloc_setDefault("tr_TR", &status);
    // Turkish maps i to the dotted capital U+0130, so the same title has a different uppercase
    // form there than in English.
    EXPECT_EQ(ui::localizedUppercase("visual"), "V\u0130SUAL");
    // Put back because the default locale would otherwise stay Turkish for whatever runs later in
    // this process.
    uloc_setDefault("en_US", &status);
    EXPECT_EQ(ui::localizedUppercase("visual"), "VISUAL");
    // The bytes FF and FE cannot occur in UTF-8, so there is no text to convert and the input
    // comes back as it was.
    EXPECT_EQ(ui::localizedUppercase(std::string("\xff\xfe")), std::string("\xff\xfe")) << "not UTF-8: unchanged";
    EXPECT_NEAR(ui::InspectorNeutralButtonStyle::opacity(false), 0.42f, 1e-6);
    EXPECT_NEAR(ui::InspectorNeutralButtonStyle::fillOpacity(true), 0.14f, 1e-6);
    EXPECT_NEAR(ui::InspectorNeutralButtonStyle::fillOpacity(false), 0.075f, 1e-6);
}

// Draws the panel in a 420 by 900 window, one draw per call of frame(), with the probe giving the
// rectangles of the drawn widgets. The panel is declared after the rig, the window and the probe,
// so it is destroyed before them.
class InspectorWindow : public ::testing::Test {
protected:
    InspectorWindow()
    {
        // GetIO and GetStyle need a current ImGui context; the window member is already built when
        // this body runs.
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
        panel = std::make_unique<ui::LiveInspectorPanel>(*r.rig.coordinator, recorded(*r.rig.coordinator, r.calls));
    }
    void frame() { window.frame(widgets); }

    InspectorRig r;
    ImGuiTestWindow window{420, 900};
    ui::WidgetProbe probe;
    std::unique_ptr<ui::LiveInspectorPanel> panel;
    // The lambda reads panel when it is called, not when it is made, so it can be set up before
    // the constructor body creates the panel.
    std::function<void()> widgets = [this] { panel->draw(); };
};

TEST_F(InspectorWindow, EveryMotionOfADraggedSliderBeginsCreatesAndSets)
{
    frame();
    const auto rows = panel->model().parameterRows(VisualParameterSection::visual);
    ASSERT_FALSE(rows.empty());
    const std::string id = rows.front().id;
    const auto slider = probe.rect(ui::LiveInspectorPanel::parameterIdentifier(id));
    ASSERT_TRUE(slider) << "the Visual section starts open";
    EXPECT_NEAR(probe.rect(ui::LiveInspectorPanel::parameterIdentifier(id) + ".title")->width(), 84.0f, 0.5f);
    EXPECT_NEAR(probe.rect(ui::LiveInspectorPanel::parameterIdentifier(id) + ".readout")->width(), 52.0f, 0.5f);

    // Starts four pixels inside the left edge, so the press lands on the slider and the later
    // motions all go to the right.
    ImVec2 mouse{slider->min.x + 4, slider->center().y};
    bool down = false;
    // Feeds the pointer into ImGui before each frame. It refers to the local mouse and down, so it
    // is removed again before the test ends.
    window.beforeNewFrame = [&](ImGuiIO& io) {
        io.MousePos = mouse;
        io.MouseDown[0] = down;
    };
    // One frame with the pointer on the slider and the button still up, so the next frame is seen
    // as a press there.
    frame();
    down = true;
    frame();
    frame();
    // The press may set a value too; calls up to here are left out so that only the motions are
    // counted.
    const size_t afterPress = r.calls.size();
    for (int motion = 1; motion <= 5; ++motion) {
        // Steps of 0.15 of the width: the first motion is at 0.15, the fifth at 0.75.
        mouse.x = slider->min.x + slider->width() * 0.15f * float(motion);
        frame();
    }
    down = false;
    frame();
    window.beforeNewFrame = {};
    const std::vector<std::string> motions(r.calls.begin() + long(afterPress), r.calls.end());
    // Five motions with three calls each make 15. The release frame is inside the counted range,
    // so it must add no calls.
    ASSERT_EQ(motions.size(), 15u);
    for (size_t i = 0; i < 15; i += 3)
        EXPECT_EQ(std::vector<std::string>(motions.begin() + long(i), motions.begin() + long(i) + 3),
                  (std::vector<std::string>{"begin", "create", "set " + id}));
    EXPECT_TRUE(panel->model().customVisual());
    // The last motion stopped at 0.75 of the width; the tolerance allows for the track not
    // matching the widget's rectangle exactly.
    EXPECT_NEAR(panel->model().parameterRows(VisualParameterSection::visual).front().value, 0.75, 0.05);
}

TEST_F(InspectorWindow, HeaderShowsTheLookAndTheSectionsStartOpen)
{
    frame();
    frame();
    EXPECT_TRUE(probe.rect("inspector.title:Electrical Storm"));
    EXPECT_TRUE(probe.rect("inspector.look:STANDARD"));
    EXPECT_TRUE(probe.rect("inspector.create"));
    EXPECT_TRUE(probe.rect("inspector.more"));
    // Neither mark appears yet, because there is no Custom Visual that could hold unsaved changes.
    EXPECT_FALSE(probe.rect("inspector.update"));
    EXPECT_FALSE(probe.rect("inspector.modified"));
    for (const char* title : {"AUDIO REACTIVITY", "VISUAL", "EFFECTS"}) EXPECT_TRUE(probe.rect(title)) << title;
    EXPECT_TRUE(probe.rect("inspector.gain"));
    EXPECT_TRUE(probe.rect("inspector.impact"));

    // Closing one section keeps the others open.
    window.click(probe.rect("inspector.section.visual")->center(), widgets);
    frame();
    EXPECT_FALSE(panel->visualExpanded);
    EXPECT_TRUE(panel->reactivityExpanded);
    EXPECT_TRUE(panel->effectsExpanded);

    // The menu without a Custom Visual holds only "Reset Visual".
    window.click(probe.rect("inspector.more")->center(), widgets);
    // The menu's entries can be probed only once they have been drawn, hence a frame between
    // opening it and looking for them.
    frame();
    EXPECT_TRUE(probe.rect("inspector.menu.Reset Visual"));
    EXPECT_FALSE(probe.rect("inspector.menu.Rename…"));
    window.click(probe.rect("inspector.menu.Reset Visual")->center(), widgets);
    // The whole log again: closing the section and opening the menu recorded nothing.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "reset"}));

    // With a Custom Visual with unsaved changes: "MODIFIED", "Update" and "Save As…".
    r.rig.coordinator->createCustomVisual();
    // The flag is set directly, so the header is tested without a real edit.
    r.session().compositionController().setHasUnsavedChanges(true);
    frame();
    EXPECT_TRUE(probe.rect("inspector.modified"));
    EXPECT_TRUE(probe.rect("inspector.update"));
    EXPECT_TRUE(probe.rect("inspector.saveAs"));
    const auto custom = panel->model().customVisual();
    ASSERT_TRUE(custom);
    EXPECT_TRUE(probe.rect("inspector.look:CUSTOMIZED · " + custom->name));
}

TEST_F(InspectorWindow, AnEmptySectionStillShowsItsTitle)
{
    bool open = true;
    bool closed = false;
    window.frame([&] {
        ui::InspectorDisclosure::draw("empty", "Effects", open, [] {});
        // The body would leave "hidden" in the probe if it ran, so the missing entry below shows
        // that a closed section does not draw its content.
        ui::InspectorDisclosure::draw("shut", "Visual", closed, [] {
            ImGui::TextUnformatted("hidden");
            ui::WidgetProbe::recordLastText("hidden");
        });
    });
    EXPECT_TRUE(probe.rect("EFFECTS"));
    EXPECT_TRUE(probe.rect("VISUAL"));
    EXPECT_FALSE(probe.rect("hidden"));
}

} // namespace
} // namespace velorama::testing
