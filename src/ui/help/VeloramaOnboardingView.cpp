/*
 * Draws the introduction afresh on each call to draw: it reads the step, the fade amounts and the
 * error from the model and hands clicks and keys back to it. A frame is built from back to front:
 * black, the preview, the tinted atmosphere, then a column of header, step, banner and footer. The
 * header is laid out first and room for banner and footer is set aside, so the step gets what is
 * left; heights in draw, drawBanner and drawFooter therefore have to be changed together. Two
 * previews take turns, one behind the source and live set steps and one inside the calibration
 * panel.
 */
#include "ui/help/VeloramaOnboardingView.h"

#include "audio/AudioSourceManager.h"
#include "platform/Localization.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/PreviewSurfaceView.h"
#include "ui/VIcon.h"
#include "ui/VeloramaWordmark.h"
#include "ui/WidgetProbe.h"
#include "ui/help/HelpGuideView.h"
#include "ui/help/HelpStrings.h"
#include "ui/settings/MusicalCalibrationPanel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velorama::ui {

namespace {

const ImVec4 white{1, 1, 1, 1};

// GetColorU32 also multiplies in the current style alpha, so shapes coloured through here fade
// with the column. Colours made with IM_COL32 do not.
ImU32 color(ImVec4 c, float opacity = 1.0f) { return ImGui::GetColorU32({c.x, c.y, c.z, c.w * opacity}); }

// A disc fading from `inner` at radius `from` to clear at `to`: a triangle fan
// for the solid centre and a ring of vertex-coloured quads for the fade.
void radialGradient(ImDrawList& list, ImVec2 centre, float from, float to, ImVec4 inner)
{
    constexpr int segments = 48;
    const ImU32 solid = color(inner);
    const ImU32 clear = color(inner, 0.0f);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // PrimReserve needs the exact totals, indices first. Each segment writes one triangle (3
    // indices, 3 vertices) and one quad (6 indices, 4 vertices), so 48 segments take 432 indices
    // and 336 vertices. Any change to what the loop writes has to change these sums too.
    list.PrimReserve(segments * 3 + segments * 6, segments * 3 + segments * 4);
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2.0f * float(M_PI) * float(i) / segments, a1 = 2.0f * float(M_PI) * float(i + 1) / segments;
        const ImVec2 d0{std::cos(a0), std::sin(a0)}, d1{std::cos(a1), std::sin(a1)};
        const ImVec2 i0{centre.x + d0.x * from, centre.y + d0.y * from}, i1{centre.x + d1.x * from, centre.y + d1.y * from};
        const ImVec2 o0{centre.x + d0.x * to, centre.y + d0.y * to}, o1{centre.x + d1.x * to, centre.y + d1.y * to};
        list.PrimVtx(centre, uv, solid);
        list.PrimVtx(i0, uv, solid);
        list.PrimVtx(i1, uv, solid);
        // PrimVtx has just advanced the vertex counter by three. Reading it here, before the four
        // PrimWriteVtx calls move it again, gives the index of the quad's first corner; the two
        // triangles are then base, +1, +2 and base, +2, +3.
        const ImDrawIdx base = ImDrawIdx(list._VtxCurrentIdx);
        list.PrimWriteVtx(i0, uv, solid);
        list.PrimWriteVtx(i1, uv, solid);
        list.PrimWriteVtx(o1, uv, clear);
        list.PrimWriteVtx(o0, uv, clear);
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(ImDrawIdx(base + 1));
        list.PrimWriteIdx(ImDrawIdx(base + 2));
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(ImDrawIdx(base + 2));
        list.PrimWriteIdx(ImDrawIdx(base + 3));
    }
}

// Centres the text as one block: the wrapped size is measured first and the cursor moved by half
// of what is left over. In a width of 884, a block 680 wide starts 102 in. Lines within the block
// stay left-aligned. The font has to be pushed before the call, since the measurement uses the
// current one.
void centredText(const std::string& text, float width, float wrap, ImVec4 colour)
{
    const float left = ImGui::GetCursorPosX();
    const float textWidth = std::min(ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).x, wrap);
    ImGui::SetCursorPosX(left + (width - textWidth) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The extra point keeps rounding from wrapping the last word of a line that was measured to
    // fit exactly.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + textWidth + 1.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    WidgetProbe::recordLastText(text);
}

// The wrap position is window-local, so the width is added to the cursor's own x. Sizes in the
// cards and guide rows rely on the cursor already standing at the left edge of the text.
void wrappedText(const std::string& text, float width, ImVec4 colour)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    WidgetProbe::recordLastText(text);
}

// The shortcut is only the character drawn on the keycap; the keys themselves are read in draw, so
// both places have to change together. The kind is compared with the source being connected to
// pick the card that shows progress.
struct Card {
    VIconSymbol icon;
    const char* title;
    const char* detail;
    char shortcut;
    bool isPrimary;
    AudioSourceKind kind;
};
// The order is fixed by index: drawSourceStep connects system audio for entry 0 and the default
// microphone for entry 1, and sourceCard picks the probe identifier the same way.
const Card cards[2] = {
    {VIconSymbol::display, "System Audio",
     "Music players, DJ software, browsers, and anything playing on this computer.", '1', true,
     AudioSourceKind::systemAudio},
    {VIconSymbol::audio, "Audio Input", "A microphone, Bluetooth input, USB interface, or connected DJ mixer.", '2',
     false, AudioSourceKind::microphone},
};

struct GuideRow {
    VIconSymbol icon;
    const char* location;
    const char* title;
    const char* detail;
};
// guideColumn takes an array of exactly three rows by reference, so a table of another length does
// not compile until its signature and loop change.
const GuideRow leftRows[3] = {
    {VIconSymbol::library, "LEFT SIDEBAR", "Live Set",
     "Drag worlds into the order you want and include or exclude them at any time."},
    {VIconSymbol::automatic, "BOTTOM BAR", "Playback Adjustments",
     "Choose Adaptive, Ordered, or Hold playback, and adjust the quality profile for this device."},
    {VIconSymbol::settings, "SIDEBAR GEAR", "Settings",
     "Audio Input and Rendering live in Settings, including response, gain, quality, and frame rate."},
};
const GuideRow rightRows[3] = {
    {VIconSymbol::tools, "TOP RIGHT", "Customization",
     "Open the controls for the active Visual Journey and shape its authored look."},
    {VIconSymbol::performanceLayout, "BOTTOM RIGHT", "Full Screen",
     "Use full screen on this display or Audience Output for a connected monitor or TV."},
    {VIconSymbol::display, "BOTTOM RIGHT", "Audience Output",
     "Send the experience to a connected monitor, television, or projector."},
};

void guideColumn(const GuideRow (&rows)[3], float width)
{
    // The outer group makes each new line return to the column's own left edge. Without it, rows
    // of the right-hand column would fall back to the left of the window after their first item.
    ImGui::BeginGroup();
    for (int i = 0; i < 3; ++i) {
        const GuideRow& row = rows[i];
        if (i > 0) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(at, {at.x + width, at.y}, color(white, 0.1f));
        }
        ImGui::Dummy({width, 11.0f});
        const float left = ImGui::GetCursorPosX();
        const float top = ImGui::GetCursorPosY();
        ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accentHighlight);
        VIcon(row.icon, 22.0f);
        ImGui::PopStyleColor();
        ImGui::SetCursorPos({left + 28.0f + 13.0f, top});
        ImGui::BeginGroup();
        // The text starts 41 in, 28 for the icon's slot and 13 for the gap, and gets the rest: a
        // column 413 wide leaves 372. The inner group keeps the three texts lined up at that
        // offset.
        const float textWidth = width - 41.0f;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 3.0f});
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::micro));
        wrappedText(localized(row.location), textWidth, {DirectTheme::accentHighlight.x, DirectTheme::accentHighlight.y,
                                                          DirectTheme::accentHighlight.z, 0.76f});
        ImGui::PopFont();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
        wrappedText(localized(row.title), textWidth, white);
        ImGui::PopFont();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        wrappedText(localized(row.detail), textWidth, {1, 1, 1, 0.66f});
        ImGui::PopFont();
        // Popped before EndGroup, so the 3-point spacing applies between the three texts only and
        // the space after the group is the caller's.
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::Dummy({width, 11.0f});
    }
    ImGui::EndGroup();
}

} // namespace

// model_ is declared first in the class, so it is built before the previews and the wordmark that
// take its session and clock here, and destroyed after them.
VeloramaOnboardingView::VeloramaOnboardingView(VeloramaOnboardingModel::Services services, Surfaces surfaces,
                                               std::function<void()> completion, bool startsWithCalibration)
    : model_(std::move(services), std::move(completion), startsWithCalibration), surfaces_(std::move(surfaces))
{
    // Both previews are ordinary previews: a stage surface would pause the
    // workspace's preview on a shared laptop and become the output's stage.
    background_ = std::make_unique<PreviewSurfaceView>(model_.session(), surfaces_.output, false,
                                                       OutputPresentationRole::preview, surfaces_.hostWindow);
    panelPreview_ = std::make_unique<PreviewSurfaceView>(model_.session(), surfaces_.output, false,
                                                         OutputPresentationRole::preview, surfaces_.hostWindow);
    if (surfaces_.device)
        wordmark_ = std::make_unique<VeloramaWordmark>(*surfaces_.device, model_.session().executor().clock());
}

// Counterpart of the appear call in draw. The model is told first, while both previews still
// exist, and then each preview is detached, whichever step was showing.
VeloramaOnboardingView::~VeloramaOnboardingView()
{
    model_.disappear();
    background_->detach();
    panelPreview_->detach();
}

bool VeloramaOnboardingView::showsBackgroundPreview() const
{
    return background_->isAttached() || panelPreview_->isAttached();
}

bool VeloramaOnboardingView::draw(ImVec2 size)
{
    // Called on every frame, before anything else asks the model for its state.
    model_.appear();
    // Escape over the help sheet of the last step closes that sheet only.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && model_.canDismiss() &&
        !helpLink_.isPresented())
        return false;
    // Pushed after the early return for Escape, so that path leaves no ID on the ImGui stack.
    // Everything pushed from here on is popped at the end in reverse order.
    ImGui::PushID("onboarding");
    const OnboardingStep step = model_.step();

    // Keys "1" and "2" without modifiers stand for the two cards.
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper) {
        // These are SDL scancodes, which name a key by its place on the keyboard, not by the
        // character it types; the numeric keypad has other codes. The false argument ignores key
        // repeat, so holding a key sends one shortcut.
        if (ImGui::IsKeyPressed(SDL_SCANCODE_1, false)) model_.handleShortcut('1');
        else if (ImGui::IsKeyPressed(SDL_SCANCODE_2, false)) model_.handleShortcut('2');
    }

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end{origin.x + size.x, origin.y + size.y};
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(origin, end, IM_COL32(0, 0, 0, 255));

    const float entrance = model_.entranceAmount();
    if (step != OnboardingStep::response) {
        // Settles from 1.035 to 1 as it fades in.
        const float scale = 1.0f + 0.035f * (1.0f - entrance);
        const ImVec2 grown{size.x * scale, size.y * scale};
        // The grown preview is drawn around the same centre: at entrance 0 a view 1000 wide gets a
        // preview 1035 wide that starts 17.5 to the left. The cursor is saved and put back so that
        // this overhang does not shift the layout.
        const ImVec2 cursor = ImGui::GetCursorPos();
        ImGui::SetCursorScreenPos({origin.x - (grown.x - size.x) * 0.5f, origin.y - (grown.y - size.y) * 0.5f});
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, entrance);
        background_->draw(grown);
        ImGui::PopStyleVar();
        ImGui::SetCursorPos(cursor);
    } else {
        // The response step shows its preview inside the calibration panel, so the one behind the
        // content is let go here. On the other steps the panel's preview is let go just below.
        background_->detach();
    }
    if (step != OnboardingStep::response) panelPreview_->detach();
    drawAtmosphere(origin, end);

    // The content column: fades in and rises 12 points on entrance, goes on departure.
    const float contentAlpha = model_.isDeparting() ? 0.0f : entrance * model_.stepChangeAmount();
    // A margin of 58 on each side: a view 1000 wide leaves a column of 884.
    const float contentWidth = size.x - 2.0f * 58.0f;
    ImGui::SetCursorScreenPos({origin.x + 58.0f, origin.y + 42.0f + 12.0f * (1.0f - entrance)});
    // ImGui hides a window that begins at alpha zero and skips its items, which would affect the
    // child window of the response step. The floor of 0.001 avoids that and still rounds to an
    // invisible 0 out of 255.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::max(contentAlpha, 0.001f));
    ImGui::BeginGroup();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::body));
    // Spacing in the column is explicit, as its layout gives it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
    drawHeader(contentWidth);
    ImGui::Dummy({contentWidth, 24.0f});

    // What the footer and banner take, measured from the bottom.
    const float footerHeight = 24.0f + ImGui::GetFrameHeight();
    const float bannerHeight = model_.errorMessage() ? 16.0f + 64.0f : 0.0f;
    // Has to follow drawHeader, because the header's height varies with the wrapped subtitle and
    // the help lines of the last step. With the bottom edge at 800, the cursor at 250 and a frame
    // height of 24, the step gets 800 - 42 - 48 - 250 = 460, or 380 with a banner. It never gets
    // less than 120.
    const float stepHeight =
        std::max(120.0f, end.y - 42.0f - footerHeight - bannerHeight - ImGui::GetCursorScreenPos().y);
    const float stepTop = ImGui::GetCursorPosY();
    switch (step) {
    case OnboardingStep::source: drawSourceStep(contentWidth); break;
    case OnboardingStep::response: drawResponseStep(contentWidth, stepHeight); break;
    case OnboardingStep::liveSet: drawLiveSetStep(contentWidth); break;
    }
    // A short step is padded so the footer stays at the bottom: 250 + 460 = 710, then the gap of
    // 24 and a row of 24 end at 758, which is 42 above the edge at 800. A step taller than its
    // share pushes the footer down instead of being overlapped.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), stepTop + stepHeight));
    if (model_.errorMessage()) drawBanner(contentWidth);
    drawFooter(contentWidth);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
    return true;
}

// Runs between the two alpha pushes in draw, so neither the entrance nor a change of step fades
// it; only the preview below and the column above do. The clip is needed because the glows sit at
// or near the edges and reach up to 460 outward.
void VeloramaOnboardingView::drawAtmosphere(ImVec2 min, ImVec2 max)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(min, max, true);
    const float w = max.x - min.x, h = max.y - min.y;
    // Top to bottom: black at 0.18, 0.08, 0.58, 0.84 in three bands.
    const float stops[4] = {0.18f, 0.08f, 0.58f, 0.84f};
    for (int i = 0; i < 3; ++i) {
        const float y0 = min.y + h * float(i) / 3.0f, y1 = min.y + h * float(i + 1) / 3.0f;
        // Neighbouring bands share a stop, so they meet without a seam. The opacities become 45,
        // 20, 147 and 214 of 255, with the fraction cut off. The colours go clockwise from the top
        // left, so each band varies only from top to bottom.
        list->AddRectFilledMultiColor({min.x, y0}, {max.x, y1}, IM_COL32(0, 0, 0, int(stops[i] * 255)),
                                      IM_COL32(0, 0, 0, int(stops[i] * 255)), IM_COL32(0, 0, 0, int(stops[i + 1] * 255)),
                                      IM_COL32(0, 0, 0, int(stops[i + 1] * 255)));
    }
    const ImVec4 amber = DirectTheme::accent;
    radialGradient(*list, {min.x + w * 0.5f, min.y}, 18.0f, 380.0f, {amber.x, amber.y, amber.z, 0.22f});
    radialGradient(*list, {min.x + w * 0.08f, min.y + h * 0.52f}, 12.0f, 460.0f, {0.10f, 0.30f, 0.42f, 0.34f});
    radialGradient(*list, {min.x + w * 0.92f, min.y + h * 0.44f}, 16.0f, 440.0f, {0.22f, 0.12f, 0.30f, 0.28f});
    list->PopClipRect();
}

// Leaves the cursor below whatever it drew, and draw measures the step's height from there. Lines
// added here therefore take room from the step, not from the footer.
void VeloramaOnboardingView::drawHeader(float width)
{
    const OnboardingStep step = model_.step();
    if (wordmark_) {
        const float left = ImGui::GetCursorPosX();
        const float wordmarkWidth = std::min(356.0f, width);
        ImGui::SetCursorPosX(left + (width - wordmarkWidth) * 0.5f);
        wordmark_->draw(wordmarkWidth, 60.0f, 0.42f, AudioActivityState::active, model_.reducesMotion());
        ImGui::SetCursorPosX(left);
    } else {
        // The same 60 points as the wordmark, so the title stands at the same height with or
        // without one.
        ImGui::Dummy({width, 60.0f});
    }
    ImGui::Dummy({width, 12.0f});
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::introductionTitle));
    centredText(VeloramaOnboardingModel::stepTitle(step), width, width, white);
    ImGui::PopFont();
    ImGui::Dummy({width, 12.0f});
    centredText(VeloramaOnboardingModel::stepSubtitle(step), width, std::min(680.0f, width), {1, 1, 1, 0.7f});
    if (step == OnboardingStep::liveSet) {
        ImGui::Dummy({width, 16.0f});
        HelpQuickTips();
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
        centredText(localizedHelpString("onboarding.helpLocation"), width, width, SystemColor::secondaryText);
        ImGui::PopFont();
        ImGui::Dummy({width, 12.0f});
        // The sheet this link opens is what the Escape test in draw asks about before it dismisses
        // the introduction.
        helpLink_.draw();
    }
}

// Draws one card and returns true on the frame it is clicked; connecting is left to the caller.
// While any source is connecting both cards are disabled, and only the card of that kind shows
// progress, as an empty optional equals no kind.
bool VeloramaOnboardingView::sourceCard(int index, float width, float height)
{
    const Card& card = cards[index];
    const bool enabled = !model_.connectingSource();
    const bool connecting = model_.connectingSource() == card.kind;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + width, min.y + height};
    ImGui::PushID(index);
    ImGui::BeginDisabled(!enabled);
    // One invisible button covers the whole card and is submitted first. The fills, icons and
    // texts are painted over it afterwards and take no clicks of their own.
    const bool pressed = ImGui::InvisibleButton("card", {width, height});
    ImGui::EndDisabled();
    const std::string identifier = index == 0 ? "onboarding.systemAudio" : "onboarding.audioInput";
    WidgetProbe::recordLastItem(identifier.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", localized(card.detail).c_str());
    const bool hovered = enabled && ImGui::IsItemHovered();
    float& hover = hover_[index];
    // Eases towards 1 while hovered and back to 0 otherwise, in 0.14 seconds either way at any
    // frame rate: a frame of 0.014 seconds moves it by 0.1. The value lives in hover_ because
    // nothing else of the card survives between frames.
    hover = std::clamp(hover + (hovered ? 1.0f : -1.0f) * ImGui::GetIO().DeltaTime / 0.14f, 0.0f, 1.0f);
    ImGui::PopID();

    ImDrawList* list = ImGui::GetWindowDrawList();
    // The desktop has no glass: a soft offset fill for the shadow, a translucent fill for the card.
    list->AddRectFilled({min.x, min.y + 10.0f}, {max.x, max.y + 10.0f}, IM_COL32(0, 0, 0, 40), 16.0f);
    list->AddRectFilled(min, max, color({0, 0, 0, 1}, 0.46f - 0.12f * hover), 16.0f);
    const ImVec4 amber = DirectTheme::accent;
    // The border does not ease but switches halfway, about 0.07 seconds after the pointer enters,
    // and its thickness doubles at the same moment.
    const float borderOpacity = hover > 0.5f ? 0.48f : (card.isPrimary ? 0.28f : 0.16f);
    list->AddRect(min, max, color(amber, borderOpacity), 16.0f, 0, hover > 0.5f ? 1.0f : 0.5f);

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 inner{min.x + 24.0f, min.y + 24.0f};
    const float innerWidth = width - 48.0f;
    list->AddRectFilled(inner, {inner.x + 40, inner.y + 40}, color(amber, 0.14f), 9.0f);
    ImGui::SetCursorScreenPos({inner.x + 5, inner.y + 5});
    ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accentHighlight);
    VIcon(card.icon, 30.0f, VIconEmphasis::hero);
    ImGui::PopStyleColor();
    if (card.isPrimary) {
        ImGui::PushFont(DirectTheme::font(DirectTheme::Font::micro));
        const std::string recommended = localized("Recommended");
        const float textWidth = ImGui::CalcTextSize(recommended.c_str()).x;
        // Right-aligned in the card's inner width, with 9 points on each side of the text: a text
        // 90 wide gives a capsule 108 wide. The measurement needs the micro font pushed above.
        const ImVec2 capsule{inner.x + innerWidth - textWidth - 18.0f, inner.y};
        list->AddRectFilled(capsule, {capsule.x + textWidth + 18.0f, capsule.y + 24.0f}, color(amber, 0.15f), 12.0f);
        ImGui::SetCursorScreenPos({capsule.x + 9.0f, capsule.y + 12.0f - ImGui::GetTextLineHeight() * 0.5f});
        ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accentHighlight);
        ImGui::TextUnformatted(recommended.c_str());
        WidgetProbe::recordLastText(recommended);
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::SetCursorScreenPos({inner.x, inner.y + 40.0f + 16.0f});
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::guideTitle));
    wrappedText(localized(card.title), innerWidth, white);
    ImGui::PopFont();
    // Continues from where the title ended, so a title that wraps onto a second line pushes the
    // detail down.
    ImGui::SetCursorScreenPos({inner.x, ImGui::GetCursorScreenPos().y + 6.0f});
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::callout));
    wrappedText(localized(card.detail), innerWidth, {1, 1, 1, 0.68f});

    // The bottom row: "Use This Source" (or progress), the arrow and the keycap.
    const float rowY = max.y - 24.0f - 23.0f;
    ImGui::SetCursorScreenPos({inner.x, rowY + 11.5f - ImGui::GetTextLineHeight() * 0.5f});
    ImGui::PushStyleColor(ImGuiCol_Text, DirectTheme::accentHighlight);
    if (connecting) {
        const float t = float(ImGui::GetTime());
        const ImVec2 c{inner.x + 7.0f, rowY + 11.5f};
        // An open arc of 4.2 radians, about two thirds of a circle, turning at 6 radians a second,
        // so roughly one turn a second. The label moves 22 to the right to make room for it, and
        // the arrow is left out.
        list->PathArcTo(c, 6.0f, t * 6.0f, t * 6.0f + 4.2f, 16);
        list->PathStroke(color(DirectTheme::accentHighlight), 0, 2.0f);
        ImGui::SetCursorScreenPos({inner.x + 22.0f, ImGui::GetCursorScreenPos().y});
    }
    const std::string use = localized("Use This Source");
    ImGui::TextUnformatted(use.c_str());
    WidgetProbe::recordLastText(use);
    if (!connecting) {
        ImGui::SameLine(0, 8);
        // Centres the 16-point arrow in the row, which is 23 high like the keycap: (23 - 16) / 2 =
        // 3.5.
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, rowY + 3.5f});
        VIcon(VIconSymbol::next, 16.0f);
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const ImVec2 keycap{inner.x + innerWidth - 25.0f, rowY};
    list->AddRectFilled(keycap, {keycap.x + 25, keycap.y + 23}, color(white, 0.08f), 5.0f);
    list->AddRect(keycap, {keycap.x + 25, keycap.y + 23}, color(white, 0.12f), 5.0f, 0, 0.5f);
    ImFont* mono = DirectTheme::font(DirectTheme::Font::mono);
    const char key[2] = {card.shortcut, 0};
    // Measured and drawn with the font given explicitly, so no font push is needed and the text
    // stays out of the layout.
    const ImVec2 keySize = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, key);
    list->AddText(mono, mono->FontSize, {keycap.x + (25 - keySize.x) * 0.5f, keycap.y + (23 - keySize.y) * 0.5f},
                  color(white, 0.62f), key);
    // Back to the position after the invisible button, so to the caller the card counts as that
    // single item.
    ImGui::SetCursorScreenPos(cursor);
    return pressed;
}

void VeloramaOnboardingView::drawSourceStep(float width)
{
    // Two equal cards with 16 between them: a column of 884 gives 434 each. Both are placed from
    // the saved top position, since the cursor drops below the first card once it is drawn.
    const float cardWidth = (width - 16.0f) * 0.5f;
    const ImVec2 top = ImGui::GetCursorPos();
    if (sourceCard(0, cardWidth, 224.0f)) model_.connectSource(AudioSourceDescriptor::systemAudio());
    ImGui::SetCursorPos({top.x + cardWidth + 16.0f, top.y});
    if (sourceCard(1, cardWidth, 224.0f)) model_.connectSource(AudioSourceDescriptor::defaultMicrophone());
    ImGui::SetCursorPos({top.x, top.y + 224.0f});
    ImGui::Dummy({width, 0});
}

void VeloramaOnboardingView::drawResponseStep(float width, float height)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, DirectTheme::card);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {20.0f, 20.0f});
    // ImGui ignores the padding of a borderless child unless the AlwaysUseWindowPadding flag is
    // set. The styles are popped straight after the child begins, so they shape the child itself
    // and not the controls inside it.
    ImGui::BeginChild("onboarding.response", {width, height}, false, ImGuiWindowFlags_AlwaysVerticalScrollbar |
                                                                        ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    auto& panel = model_.panel();
    // The inputs are refreshed before the panel is drawn, so it works with this frame's values.
    panel.setInputs(model_.panelInputs());
    MusicalCalibrationPanel(panel, [this](ImVec2 min, ImVec2 max) {
        // The panel chooses the rectangle and this callback fills it. Restoring the cursor keeps
        // the preview from disturbing the panel's own layout.
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(min);
        panelPreview_->draw({max.x - min.x, max.y - min.y});
        ImGui::SetCursorScreenPos(cursor);
    });
    ImGui::Dummy({0, 20.0f});
    ImGui::EndChild();
}

void VeloramaOnboardingView::drawLiveSetStep(float width)
{
    // The 24 is an inset of 12 on each side and 34 is the gap. A width of 884 gives columns of
    // 413, at 12 and at 459, the second ending at 872.
    const float columnWidth = (width - 24.0f - 34.0f) * 0.5f;
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::SetCursorPos({top.x + 12.0f, top.y});
    guideColumn(leftRows, columnWidth);
    const float leftBottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos({top.x + 12.0f + columnWidth + 34.0f, top.y});
    guideColumn(rightRows, columnWidth);
    // Continues below the taller column; translated texts can wrap differently on each side.
    ImGui::SetCursorPos({top.x, std::max(leftBottom, ImGui::GetCursorPosY())});
}

// Call only while the model has an error message, as it is dereferenced below. The gap of 16 and
// the box of 64 are the 80 points that draw sets aside.
void VeloramaOnboardingView::drawBanner(float width)
{
    ImGui::Dummy({width, 16.0f});
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + width, min.y + 64.0f};
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, IM_COL32(0, 0, 0, 133), 10.0f);
    list->AddRect(min, max, color(SystemColor::orange, 0.25f), 10.0f, 0, 0.5f);
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorScreenPos({min.x + 12.0f, min.y + 22.5f});
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::orange);
    VIcon(VIconSymbol::warning, 19.0f, VIconEmphasis::state);
    // The button appears only when the model knows which kind of source failed. Otherwise its
    // width is 0 and the message may use that room.
    const float buttonWidth = model_.failedSourceKind() ? 190.0f : 0.0f;
    ImGui::SetCursorScreenPos({min.x + 12.0f + 19.0f + 12.0f, min.y + 12.0f});
    ImGui::BeginGroup();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::headline));
    const std::string title = localized("Audio access needs attention");
    ImGui::TextUnformatted(title.c_str());
    WidgetProbe::recordLastText(title);
    ImGui::PopFont();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
    // Stops the message 12 short of the button. In a width of 884 the text runs from 43 to 670 and
    // the button from 682 to 872.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 55.0f - buttonWidth - 12.0f);
    ImGui::TextUnformatted(model_.errorMessage()->c_str());
    WidgetProbe::recordLastText(*model_.errorMessage());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    if (model_.failedSourceKind()) {
        ImGui::SetCursorScreenPos({max.x - 12.0f - buttonWidth, min.y + 32.0f - ImGui::GetFrameHeight() * 0.5f});
        // The part after ### alone forms the ImGui ID, so the button keeps its identity in every
        // language.
        const std::string open = localized("Open Privacy Settings") + "###onboarding.privacy";
        if (ImGui::Button(open.c_str(), {buttonWidth, 0})) model_.openPrivacySettings();
        WidgetProbe::recordLastItem("onboarding.privacy");
    }
    // Moves on by the fixed height, not by the height of the message, so the footer lands where
    // draw planned it.
    ImGui::SetCursorPos({cursor.x, cursor.y + 64.0f});
    ImGui::Dummy({width, 0});
}

void VeloramaOnboardingView::drawFooter(float width)
{
    const OnboardingStep step = model_.step();
    ImGui::Dummy({width, model_.errorMessage() ? 16.0f : 24.0f});
    const float left = ImGui::GetCursorPosX();
    const float rowTop = ImGui::GetCursorPosY();
    const std::string button = VeloramaOnboardingModel::footerButton(step);
    // Measured before the caption font is pushed, because the button is drawn after that font is
    // popped again. The footnote's wrap position depends on this width too.
    const float buttonWidth = ImGui::CalcTextSize(button.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::caption));
    ImGui::PushStyleColor(ImGuiCol_Text, {1, 1, 1, 0.58f});
    const VIconSymbol icon = step == OnboardingStep::source   ? VIconSymbol::locked
                             : step == OnboardingStep::response ? VIconSymbol::audio
                                                                : VIconSymbol::settings;
    ImGui::SetCursorPosY(rowTop + (ImGui::GetFrameHeight() - 15.0f) * 0.5f);
    VIcon(icon, 15.0f);
    ImGui::SetCursorPos({left + 15.0f + 12.0f, rowTop + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) * 0.5f});
    ImGui::PushTextWrapPos(left + width - buttonWidth - 12.0f);
    ImGui::TextUnformatted(VeloramaOnboardingModel::stepFootnote(step).c_str());
    WidgetProbe::recordLastText(VeloramaOnboardingModel::stepFootnote(step));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();

    ImGui::SetCursorPos({left + width - buttonWidth, rowTop});
    // On the first step the button goes on without live audio, so it stays plain beside the source
    // cards; on later steps it is the main action. The accent style pushes two colours and the
    // plain one a single colour, and the pop at the end has to match.
    const bool prominent = step != OnboardingStep::source;
    if (prominent) {
        ImGui::PushStyleColor(ImGuiCol_Button, DirectTheme::accent);
        ImGui::PushStyleColor(ImGuiCol_Text, {0, 0, 0, 1});
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, {1, 1, 1, 0.82f});
    }
    // Prevents leaving the source step while a connection is being made.
    ImGui::BeginDisabled(step == OnboardingStep::source && model_.connectingSource().has_value());
    const std::string label = button + "###onboarding.footer";
    if (ImGui::Button(label.c_str(), {buttonWidth, 0})) {
        switch (step) {
        case OnboardingStep::source: model_.continueWithoutLiveAudio(); break;
        case OnboardingStep::response: model_.continueFromResponse(); break;
        case OnboardingStep::liveSet: model_.finish(); break;
        }
    }
    WidgetProbe::recordLastItem("onboarding.footer");
    ImGui::EndDisabled();
    ImGui::PopStyleColor(prominent ? 2 : 1);
}

} // namespace velorama::ui
