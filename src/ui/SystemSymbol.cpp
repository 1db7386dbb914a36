#include "ui/SystemSymbol.h"

#include "ui/VIconPaths.h"

#include <imgui.h>

#include <algorithm>

namespace velorama::ui {

void SystemSymbol(std::string_view name, float size)
{
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    drawIcon(*ImGui::GetWindowDrawList(), name, topLeft, size, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::Dummy({size, size});
}

void SystemSymbolLabel(const char* title, std::string_view name, float iconSize)
{
    ImGui::BeginGroup();
    const float textHeight = ImGui::GetTextLineHeight();
    const float rowHeight = std::max(iconSize, textHeight);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(start.y + (rowHeight - iconSize) * 0.5f);
    SystemSymbol(name, iconSize);
    ImGui::SameLine();
    ImGui::SetCursorPosY(start.y + (rowHeight - textHeight) * 0.5f);
    ImGui::TextUnformatted(title);
    ImGui::EndGroup();
}

} // namespace velorama::ui
