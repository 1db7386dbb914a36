/*
 * Each control here is laid out, drawn and handled within a single call per frame, and nothing is
 * kept between frames: the caller owns toggled values and selections and acts on what is returned.
 * Identity comes from the caller's identifier rather than the visible title, so changing a title
 * does not make ImGui see a new control. Where a symbol or arc is painted through the draw list,
 * the code places the cursor or reserves the space itself. WidgetProbe calls follow the item or
 * text they describe, and that order must hold when a control gains another item.
 */
#include "app/workspace/PaneWidgets.h"

#include "app/workspace/PanelText.h"
#include "ui/VIconPaths.h"
#include "ui/WidgetProbe.h"

#include <algorithm>
#include <cfloat>

namespace velorama::ui {

namespace {

ImU32 color(const ImVec4& c) { return ImGui::GetColorU32(c); }

} // namespace

void paneNote(DirectTheme::Font font, const std::string& text, const ImVec4& ink)
{
    panelText(font, text, ink);
    WidgetProbe::recordLastText(text);
}

void paneLabel(const char* symbol, const std::string& text, DirectTheme::Font font, const ImVec4& ink)
{
    ImGui::PushFont(DirectTheme::font(font));
    const float size = ImGui::GetFontSize();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The font is pushed before this point, so the icon's side follows the label's own font. The
    // text then starts 6 pixels past it: a 16-pixel font puts it 22 pixels right of the icon's
    // left edge.
    drawIcon(*ImGui::GetWindowDrawList(), symbol, at, size, color(ink));
    ImGui::SetCursorScreenPos({at.x + size + 6.0f, at.y});
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    WidgetProbe::recordLastText(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void paneProgress(const char* identifier, const std::string& title)
{
    const float side = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the arc's square in the layout. Painting into the draw list does not move the
    // cursor, so without this item the title would land on top of the arc.
    ImGui::Dummy({side, side});
    WidgetProbe::recordLastItem(identifier);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The angle comes from the clock, so no animation state is stored. At 6 radians a second a
    // turn takes about 1.05 seconds, and the 4.5-radian arc leaves a gap that makes the turning
    // visible.
    const float start = float(ImGui::GetTime()) * 6.0f;
    list.PathArcTo({at.x + side * 0.5f, at.y + side * 0.5f}, side * 0.4f, start, start + 4.5f, 16);
    list.PathStroke(color(SystemColor::secondaryText), 0, 2.0f);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, SystemColor::secondaryText);
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    WidgetProbe::recordLastText(title);
    ImGui::PopStyleColor();
}

bool paneToggle(const std::string& title, const char* identifier, bool& value)
{
    // ImGui hashes the id from "###" onward, so the checkbox keeps its identity when the title
    // before it changes.
    const std::string label = title + "###" + identifier;
    const bool changed = ImGui::Checkbox(label.c_str(), &value);
    WidgetProbe::recordLastItem(identifier);
    return changed;
}

std::optional<size_t> panePicker(const std::string& title, const char* identifier,
                                 const std::vector<std::string>& rows, size_t selected, float width)
{
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    WidgetProbe::recordLastText(title);
    ImGui::SameLine();
    // The title and the spacing after it come out of the width: with 300 offered and 90 used, the
    // combo gets 210. It never gets less than 40, even if a long title then pushes the row past
    // the width.
    ImGui::SetNextItemWidth(std::max(40.0f, width - (ImGui::GetCursorPosX() - start)));
    std::optional<size_t> chosen;
    const char* preview = selected < rows.size() ? rows[selected].c_str() : "";
    // Scopes the fixed "##picker" label, so several pickers in one window do not share an id.
    ImGui::PushID(identifier);
    // The preview is drawn as text, never formatted.
    if (ImGui::BeginCombo("##picker", preview)) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // The index tells rows apart, so two rows with the same text remain separate choices.
            ImGui::PushID(int(i));
            const bool isSelected = i == selected;
            // Clicking the row that is already selected reports nothing, so a caller sees only
            // real changes.
            if (ImGui::Selectable("##row", isSelected) && !isSelected) chosen = i;
            // A nonzero offset is measured from the window's left edge, not from the previous
            // item's end, so the text is laid over the selectable.
            ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
            ImGui::TextUnformatted(rows[i].c_str(), rows[i].c_str() + rows[i].size());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    WidgetProbe::recordLastItem(identifier);
    return chosen;
}

bool paneButton(const char* identifier, const char* symbol, const std::string& title, ImVec2 size, bool prominent)
{
    // These three pushes are matched by the pop of three below, under the same condition; change
    // both together.
    if (prominent) {
        ImGui::PushStyleColor(ImGuiCol_Button, DirectTheme::accent);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, DirectTheme::accentHighlight);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, DirectTheme::accentWarm);
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::Button((std::string("##") + identifier).c_str(), size);
    WidgetProbe::recordLastItem(identifier);
    if (prominent) ImGui::PopStyleColor(3);
    // GetColorU32 fades the ink with the style's alpha, as a disabled button fades.
    const ImVec4 ink = prominent ? ImVec4{0, 0, 0, 0.9f} : SystemColor::primaryText;
    const float iconSize = ImGui::GetTextLineHeight();
    const float titleWidth = ImGui::CalcTextSize(title.c_str(), title.c_str() + title.size()).x;
    // Icon and title are centred as one group, held at least 4 pixels from the left edge. In a
    // 120-pixel button with a 16-pixel icon and a 60-pixel title the group is 82 wide and starts
    // at 19; a 200-pixel title caps it at 112, starting at 4.
    const float total = std::min(size.x - 8.0f, iconSize + 6.0f + titleWidth);
    const float left = at.x + std::max(4.0f, (size.x - total) * 0.5f);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    drawIcon(list, symbol, {left, at.y + (size.y - iconSize) * 0.5f}, iconSize, color(ink));
    // A title too long for the capped group is cut 4 pixels before the button's right edge instead
    // of running over it.
    list.PushClipRect(at, {at.x + size.x - 4.0f, at.y + size.y}, true);
    list.AddText({left + iconSize + 6.0f, at.y + (size.y - ImGui::GetTextLineHeight()) * 0.5f}, color(ink),
                 title.c_str(), title.c_str() + title.size());
    list.PopClipRect();
    return pressed;
}

bool paneCopyButton(const char* identifier, const std::string& label, bool help)
{
    const float side = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(identifier, {side, side});
    WidgetProbe::recordLastItem(identifier);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // Painted before the icon so that the highlight lies beneath it.
    if (hovered) list.AddRectFilled(at, {at.x + side, at.y + side}, color(ImVec4{1, 1, 1, 0.08f}), 6.0f);
    const float icon = side * 0.65f;
    drawIcon(list, "doc.on.doc", {at.x + (side - icon) * 0.5f, at.y + (side - icon) * 0.5f}, icon,
             color(hovered ? SystemColor::primaryText : SystemColor::secondaryText));
    // The label goes in as an argument, so a percent sign in it is shown as it is.
    if (help && hovered) ImGui::SetTooltip("%s", label.c_str());
    return pressed;
}

void paneValueRow(const std::string& title, const std::string& value, const char* identifier)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
    WidgetProbe::recordLastText(title);
    ImGui::SameLine();
    ImGui::PushFont(DirectTheme::font(DirectTheme::Font::mono));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value.c_str(), value.c_str() + value.size());
    WidgetProbe::recordLastItem(identifier);
    ImGui::PopFont();
}

} // namespace velorama::ui
