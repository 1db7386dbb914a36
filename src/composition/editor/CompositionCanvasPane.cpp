/*
 * Lays out the canvas pane from top to bottom: a header with the zoom menu and document size, a
 * scroll area holding the canvas, and a footer with a hint and the selected layer's name. The zoom
 * chosen in the header is used in the same frame, because draw() runs the header before it sizes
 * the canvas. Header and footer place their items by hand and finally put the cursor at their
 * lower left corner, which the part that follows relies on.
 */
#include "composition/editor/CompositionCanvasPane.h"

#include "composition/editor/EditorControls.h"
#include "platform/Localization.h"
#include "session/CompositionController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "ui/VIcon.h"
#include "ui/WidgetProbe.h"

#include <algorithm>
#include <cstdio>

namespace velorama::editor {

namespace {

constexpr float headerHeight = 44;
constexpr float footerHeight = 40;
constexpr float inset = 16;
constexpr float canvasPadding = 32;
constexpr float zoomWidth = 78;

void text(const std::string& value, ui::DirectTheme::Font font, const ImVec4& colour)
{
    editorText(value, ui::DirectTheme::font(font), colour);
}

float textWidth(const std::string& value, ui::DirectTheme::Font font)
{
    // CalcTextSize() measures in the current font, so the font has to be pushed for the width to
    // match what text() draws.
    ImGui::PushFont(ui::DirectTheme::font(font));
    const float width = ImGui::CalcTextSize(value.c_str()).x;
    ImGui::PopFont();
    return width;
}

ui::VIconSymbol kindSymbol(VisualLayerKind kind)
{
    switch (kind) {
    case VisualLayerKind::generated: return ui::VIconSymbol::create;
    case VisualLayerKind::video: return ui::VIconSymbol::video;
    case VisualLayerKind::text: return ui::VIconSymbol::text;
    default: return ui::VIconSymbol::image;
    }
}

} // namespace

std::string canvasSizeText(int64_t width, int64_t height)
{
    // Two 64-bit numbers take at most 20 characters each, so the buffer holds any pair with the
    // separator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld \xC3\x97 %lld", static_cast<long long>(width),
                  static_cast<long long>(height));
    return buffer;
}

void CompositionCanvasPane::draw()
{
    const VisualDocument& document = port_.session().compositionController().document();
    ImGui::PushID("canvasPane");
    drawHeader(document);

    // The canvas area: a dark backdrop under a scroll area in both directions.
    const float areaHeight = std::max(ImGui::GetContentRegionAvail().y - footerHeight, 1.0f);
    const ImVec2 areaMin = ImGui::GetCursorScreenPos();
    const float areaWidth = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::GetWindowDrawList()->AddRectFilled(areaMin, {areaMin.x + areaWidth, areaMin.y + areaHeight},
                                              ImGui::GetColorU32(ImVec4{0, 0, 0, 0.38f}));
    // Without padding the child's content starts at its edge, so the centring below can work with
    // the full window size.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4{0, 0, 0, 0});
    ImGui::BeginChild("scroll", {areaWidth, areaHeight}, false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 viewport = ImGui::GetWindowSize();
    const ImVec2 fitted = fittedCanvasSize(double(document.canvasWidth), double(document.canvasHeight), viewport);
    const ImVec2 canvas{float(fitted.x * zoom_), float(fitted.y * zoom_)};
    const ImVec2 block{canvas.x + 2 * canvasPadding, canvas.y + 2 * canvasPadding};
    // The frame is the larger of the padded canvas and the viewport. In a 1064 by 664 viewport, a
    // fitted canvas of 1000 by 562.5 at zoom 1 is centred at 32 and 50.75. At zoom 2 the padded
    // block is 2064 by 1189, larger than the viewport, so the canvas sits at 32 and 32.
    const ImVec2 frame{std::max(block.x, viewport.x), std::max(block.y, viewport.y)};
    const ImVec2 origin = ImGui::GetCursorPos();
    ImGui::SetCursorPos({origin.x + (frame.x - canvas.x) / 2, origin.y + (frame.y - canvas.y) / 2});
    canvas_.draw(canvas);
    // The frame's size decides what scrolls.
    ImGui::SetCursorPos(origin);
    // A direction that fits asks for no space, so it adds nothing to the scroll range; the cursor
    // goes back to the origin first so the size is measured from there.
    ImGui::Dummy({frame.x > viewport.x ? frame.x : 0.0f, frame.y > viewport.y ? frame.y : 0.0f});
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    drawFooter();
    ImGui::PopID();
}

void CompositionCanvasPane::drawHeader(const VisualDocument& document)
{
    const ImVec2 start = ImGui::GetCursorPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImFont* micro = ui::DirectTheme::font(ui::DirectTheme::Font::micro);
    const float centreY = start.y + headerHeight / 2;
    const ImVec2 dotAt{ImGui::GetCursorScreenPos().x + inset + 3, ImGui::GetCursorScreenPos().y + headerHeight / 2};
    ImGui::GetWindowDrawList()->AddCircleFilled(dotAt, 3, ImGui::GetColorU32(ui::DirectTheme::accent), 12);
    ImGui::SetCursorPos({start.x + inset + 12, centreY - micro->FontSize / 2});
    text(localized("COMPOSITION"), ui::DirectTheme::Font::micro, ui::SystemColor::secondaryText);

    // The right side is laid out from the edge inwards: the zoom menu first, then the size text,
    // whose measured width is subtracted from the same x.
    float x = start.x + width - inset - zoomWidth;
    ImGui::SetCursorPos({x, centreY - ImGui::GetFrameHeight() / 2});
    ImGui::SetNextItemWidth(zoomWidth);
    // Shown when zoom_ equals none of the listed choices.
    const char* current = "Fit";
    for (const auto& choice : canvasZoomChoices)
        if (choice.zoom == zoom_) current = choice.title;
    if (ImGui::BeginCombo("##zoom", localized(current).c_str())) {
        // A pick stores the table's own value, so the exact comparison finds it again in the next
        // frame.
        for (const auto& choice : canvasZoomChoices)
            if (ImGui::Selectable(localized(choice.title).c_str(), choice.zoom == zoom_)) zoom_ = choice.zoom;
        ImGui::EndCombo();
    }
    ui::WidgetProbe::recordLastItem("zoom");

    const std::string size = canvasSizeText(document.canvasWidth, document.canvasHeight);
    // Leaves a gap of 12 points between the size text and the menu, whatever the length of the
    // numbers.
    x -= 12 + textWidth(size, ui::DirectTheme::Font::caption);
    ImGui::SetCursorPos({x, centreY - ui::DirectTheme::font(ui::DirectTheme::Font::caption)->FontSize / 2});
    text(size, ui::DirectTheme::Font::caption, ui::SystemColor::secondaryText);
    // The items above moved the cursor to their own lines, so it is set to exactly one header
    // height below the start.
    ImGui::SetCursorPos({start.x, start.y + headerHeight});
}

void CompositionCanvasPane::drawFooter()
{
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(screen, {screen.x + width, screen.y + footerHeight},
                                              ImGui::GetColorU32(ImVec4{1, 1, 1, 0.04f}));
    ImFont* caption = ui::DirectTheme::font(ui::DirectTheme::Font::caption);
    const float textY = start.y + (footerHeight - caption->FontSize) / 2;
    ImGui::SetCursorPos({start.x + inset, textY});
    text(localized("Drop images, GIFs, or video directly onto the canvas"), ui::DirectTheme::Font::caption,
         ui::SystemColor::secondaryText);

    const std::optional<VisualLayer> selected = port_.session().compositionController().selectedLayer();
    if (!selected) {
        const std::string none = localized("No selection");
        ImGui::SetCursorPos({start.x + width - inset - textWidth(none, ui::DirectTheme::Font::caption), textY});
        text(none, ui::DirectTheme::Font::caption, ui::SystemColor::secondaryText);
    } else {
        // A long name gets at most 40 percent of the width, 320 points in a pane of 800, which
        // limits how far it reaches towards the hint on the left. A shorter one takes its own
        // width and so ends at the right inset.
        const float nameWidth = std::min(textWidth(selected->name, ui::DirectTheme::Font::caption), width * 0.4f);
        const float x = start.x + width - inset - nameWidth;
        // The icon is placed from the name's left edge, 14 points wide with a gap of 6, so it
        // moves along with the name's width.
        ImGui::SetCursorPos({x - 14 - 6, start.y + (footerHeight - 14) / 2});
        ui::VIcon(kindSymbol(selected->kind), 14);
        ui::WidgetProbe::recordLastItem("footer.kindIcon");
        ImGui::SetCursorPos({x, textY});
        // Cuts off a name wider than its share. The rectangle starts at the text's own position,
        // so the cursor must be set before it is pushed.
        ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                            {ImGui::GetCursorScreenPos().x + nameWidth, ImGui::GetCursorScreenPos().y + 40}, true);
        text(selected->name, ui::DirectTheme::Font::caption, ImVec4{1, 1, 1, 0.92f});
        ImGui::PopClipRect();
    }
    ImGui::SetCursorPos({start.x, start.y + footerHeight});
}

} // namespace velorama::editor
