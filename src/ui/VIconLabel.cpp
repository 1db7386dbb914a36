#include "ui/VIconLabel.h"

#include "ui/VIcon.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

void VIconLabel(const char* title, VIconSymbol symbol, float iconSize)
{
    ImGui::BeginGroup();
    const float textHeight = ImGui::GetTextLineHeight();
    const float rowHeight = std::max(iconSize, textHeight);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(start.y + (rowHeight - iconSize) * 0.5f);
    VIcon(symbol, iconSize, VIconEmphasis::regular);
    ImGui::SameLine();
    ImGui::SetCursorPosY(start.y + (rowHeight - textHeight) * 0.5f);
    ImGui::TextUnformatted(title);
    ImGui::EndGroup();
}

} // namespace velorama::ui
