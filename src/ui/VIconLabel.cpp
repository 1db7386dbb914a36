/*
 * Lays out an icon and a title as one ImGui group, so the caller can treat the pair as a single
 * item. Both overloads share the row code and differ in how the icon is drawn.
 */
#include "ui/VIconLabel.h"

#include "ui/SystemSymbol.h"
#include "ui/VIcon.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

namespace {
template <class DrawIcon> void labelRow(const char* title, float iconSize, DrawIcon drawIcon)
{
    ImGui::BeginGroup();
    const float textHeight = ImGui::GetTextLineHeight();
    const float rowHeight = std::max(iconSize, textHeight);
    const ImVec2 start = ImGui::GetCursorPos();
    // The taller part sets the row height and the other is centred in it: an icon of 20 beside
    // text of 14 puts the title 3 lower.
    ImGui::SetCursorPosY(start.y + (rowHeight - iconSize) * 0.5f);
    drawIcon();
    ImGui::SameLine();
    // The title's height is set from the row's start, because the line SameLine returns to begins
    // at the icon's own offset.
    ImGui::SetCursorPosY(start.y + (rowHeight - textHeight) * 0.5f);
    ImGui::TextUnformatted(title);
    ImGui::EndGroup();
}
} // namespace

void VIconLabel(const char* title, VIconSymbol symbol, float iconSize)
{
    labelRow(title, iconSize, [&] { VIcon(symbol, iconSize, VIconEmphasis::regular); });
}

void VIconLabel(const char* title, std::string_view systemSymbol, float iconSize)
{
    labelRow(title, iconSize, [&] { SystemSymbol(systemSymbol, iconSize); });
}

} // namespace velorama::ui
