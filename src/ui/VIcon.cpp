/*
 * Paints the symbol's icon at the cursor, then submits a dummy item of the same square to advance
 * the layout.
 */
#include "ui/VIcon.h"

#include "ui/VIconPaths.h"

#include <imgui.h>

namespace velorama::ui {

void VIcon(VIconSymbol symbol, float size, VIconEmphasis)
{
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    drawIcon(*ImGui::GetWindowDrawList(), symbol, topLeft, size, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::Dummy({size, size});
}

} // namespace velorama::ui
