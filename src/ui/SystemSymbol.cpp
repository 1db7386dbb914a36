/*
 * Paints the named icon straight into the draw list, then submits a dummy item so the layout
 * advances by its square.
 */
#include "ui/SystemSymbol.h"

#include "ui/VIconPaths.h"

#include <imgui.h>

namespace velorama::ui {

void SystemSymbol(std::string_view name, float size)
{
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    drawIcon(*ImGui::GetWindowDrawList(), name, topLeft, size, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::Dummy({size, size});
}

} // namespace velorama::ui
