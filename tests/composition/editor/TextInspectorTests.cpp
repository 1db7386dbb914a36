// The text inspector over the real composition controller: the text edit rule
// on layers without content, effect defaults, and one named step per gesture.

#include "InspectorRig.h"
#include "composition/editor/TextInspectorRules.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <unicode/locid.h>

namespace velorama {
namespace {

using testing::InspectorRig;

// Sets the locale before each test, so numbers in the rows are written the same way on every
// machine.
class TextInspector : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

TEST_F(TextInspector, SwitchingAnEffectOnALayerWithoutContentStoresTheWholeDefaultContent)
{
    InspectorRig rig({testing::textLayer()});
    // The Width row follows the stroke itself, so its absence here and presence after the toggle
    // show that the inspector reads the stored content.
    EXPECT_FALSE(rig.window->drawn("Width")) << "no stroke rows while the stroke is off";
    rig.window->click(rig.window->centre("STROKE Enabled"));
    ASSERT_TRUE(rig.layer().text);
    // Starts from the complete default content: the first edit must store all of it, not a stroke
    // with the other fields left blank.
    TextLayerContent expected = TextLayerContent::defaultContent();
    expected.stroke = TextStrokeStyle{2, 1, 1, 1, 1};
    EXPECT_EQ(*rig.layer().text, expected);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Toggle Text Effect"}));
    // The new row can be found only after a frame drawn with the stroke switched on.
    rig.window->frame();
    EXPECT_TRUE(rig.window->drawn("Width"));
}

TEST_F(TextInspector, SizeReadsZeroUntilTheFirstEditWhichStartsFromTheDefaults)
{
    InspectorRig rig({testing::textLayer()});
    // Without content the rows show 0 and not the defaults, although the default size is 96. The
    // first edit then fills in the defaults around the typed 200.
    EXPECT_EQ(rig.valueOf("Size"), "0");
    EXPECT_EQ(rig.valueOf("Tracking"), "0");
    EXPECT_EQ(rig.valueOf("Line Spacing"), "0");
    rig.window->typeValue("Size", "200");
    TextLayerContent expected = TextLayerContent::defaultContent();
    expected.fontSize = 200;
    ASSERT_TRUE(rig.layer().text);
    EXPECT_EQ(*rig.layer().text, expected);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Text Style"}));
    EXPECT_EQ(rig.valueOf("Size"), "200");
}

TEST_F(TextInspector, ShadowOffAndOnAgainRestoresItsDefaults)
{
    VisualLayer layer = testing::textLayer();
    layer.text = TextLayerContent::defaultContent();
    // Values unlike the defaults in every field, so a shadow that was merely hidden and shown
    // again would be caught below.
    layer.text->shadow = TextShadowStyle{30, -12, 9, 0.2, 0.3, 0.4, 1};
    InspectorRig rig({layer});
    rig.window->click(rig.window->centre("SHADOW Enabled"));
    // Switching off drops the shadow and its values with it, which is why switching on brings the
    // defaults back.
    EXPECT_FALSE(rig.layer().text->shadow);
    rig.window->frame();
    rig.window->click(rig.window->centre("SHADOW Enabled"));
    ASSERT_TRUE(rig.layer().text->shadow);
    EXPECT_EQ(*rig.layer().text->shadow, (TextShadowStyle{8, 4, 4, 0, 0, 0, 0.65}));
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Toggle Text Effect", "Toggle Text Effect"}));
}

TEST_F(TextInspector, ABlurDragIsOneStepAndNoneOnALockedLayer)
{
    VisualLayer layer = testing::textLayer();
    layer.text = TextLayerContent::defaultContent();
    layer.text->shadow = editor::defaultTextShadow();
    InspectorRig rig({layer});
    rig.window->press(rig.window->along("Blur", 0.1f));
    // Three stops within one press must still make one step.
    for (float f : {0.3f, 0.5f, 0.8f}) rig.window->moveTo(rig.window->along("Blur", f));
    rig.window->release();
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Text Effect"}));
    // The last stop at 0.8 giving 48 fits a slider from 0 to 60. The tolerance of 3 is a twentieth
    // of that range and covers pixel placement.
    EXPECT_NEAR(rig.layer().text->shadow->blur, 48, 3);
    EXPECT_DOUBLE_EQ(rig.layer().text->shadow->offsetX, 4) << "the other values stay";

    rig.controller().setLayerLocked(layer.id, true);
    // Copied after locking, so the comparison below covers the whole document and the lock itself
    // does not count as a difference.
    const VisualDocument locked = rig.controller().document();
    rig.window->frame();
    rig.window->press(rig.window->along("Blur", 0.2f));
    rig.window->moveTo(rig.window->along("Blur", 0.6f));
    rig.window->release();
    EXPECT_EQ(rig.controller().document(), locked);
    // Locking is a step of its own, and the drag on the locked layer adds nothing after it.
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Text Effect", "Lock Layer"}));
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
}

TEST_F(TextInspector, PickersStoreTheirChoiceAsOneEditText)
{
    VisualLayer layer = testing::textLayer();
    layer.text = TextLayerContent::defaultContent();
    // Made of printf conversions, so the name has to be drawn as plain text and never used as a
    // format. It also matches no entry in the list.
    layer.text->fontName = "%s%n%s";
    InspectorRig rig({layer});
    EXPECT_FALSE(rig.shows("SF Pro Display")) << "a font outside the list selects no entry";
    struct Choice {
        const char* picker;
        const char* entry;
    };
    for (const Choice& c : {Choice{"Font", "Menlo"}, Choice{"Weight", "Semibold"}, Choice{"Alignment", "Right"}}) {
        rig.window->click(rig.window->centre(c.picker));
        // Lets the popup draw its entries before one is looked up.
        rig.window->frame();
        ASSERT_TRUE(rig.window->drawn(c.entry)) << c.entry;
        rig.window->click(rig.window->centre(c.entry));
        rig.window->frame();
    }
    EXPECT_EQ(rig.layer().text->fontName, "Menlo");
    EXPECT_EQ(rig.layer().text->fontWeight, TextWeightValue::semibold);
    EXPECT_EQ(rig.layer().text->alignment, TextAlignmentValue::right);
    // Three picks with the same name stay three steps, not merged into one.
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Text", "Edit Text", "Edit Text"}));
}

TEST_F(TextInspector, TheTextCommitsOnFocusLossAsOneEditText)
{
    InspectorRig rig({testing::textLayer()});
    rig.window->click(rig.window->centre("Text"));
    rig.window->typeUtf8("Nuit \u00E9toil\u00E9e");
    // Enter puts in a line break and does not commit, as the empty history below and the "\n" in
    // the stored text show.
    rig.window->pressKey(ImGuiKey_Enter);
    rig.window->type("2");
    EXPECT_TRUE(rig.undoNames().empty());
    // Losing the focus is what stores the text, as one step for everything typed.
    rig.window->clickAway();
    ASSERT_TRUE(rig.layer().text);
    EXPECT_EQ(rig.layer().text->text, "Nuit \u00E9toil\u00E9e\n2");
    EXPECT_EQ(rig.layer().text->fontSize, 96) << "the rest from the default content";
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Text"}));
}

// The colour popup's saturation-value square, found through the open popup.
ImVec2 pickerSquare(float fx, float fy)
{
    // The popup's window is not reachable through the public ImGui interface, so the internal
    // context is used. The last entry on the stack is the innermost open popup.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The window pointer can be null until the popup has been drawn. The point returned then lies
    // outside the window, so the test fails on its checks and not on a null pointer.
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return {-1, -1};
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    const ImVec2 origin{popup->Pos.x + popup->WindowPadding.x, popup->Pos.y + popup->WindowPadding.y};
    // The square is as tall as it is wide, about the picker's frame height times eight.
    const float side = ImGui::GetFrameHeight() * 6;
    return {origin.x + fx * side, origin.y + fy * side};
}

TEST_F(TextInspector, AColourDragIsOneStepUnderItsNameAndAPickIsOneToo)
{
    VisualLayer layer = testing::textLayer();
    layer.text = TextLayerContent::defaultContent();
    InspectorRig rig({layer});
    rig.window->click(rig.window->centre("Fill"));
    // The popup needs to be drawn before its position can be read by pickerSquare.
    rig.window->frame(2);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the colour popup opened";
    rig.window->press(pickerSquare(0.2f, 0.2f));
    for (float f : {0.3f, 0.5f, 0.7f}) rig.window->moveTo(pickerSquare(f, f));
    rig.window->release();
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Change Text Color"}));
    // Shows that the drag reached the stored colour and did not just leave a step in the history.
    EXPECT_NE(editor::fillColor(*rig.layer().text), (editor::TextColor{1, 1, 1, 1}));
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());

    // One click in the square: one step.
    rig.window->click(pickerSquare(0.8f, 0.1f));
    rig.window->frame();
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Change Text Color", "Change Text Color"}));
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
}

} // namespace
} // namespace velorama
