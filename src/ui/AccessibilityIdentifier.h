#pragma once

// Our stand-in for accessibility identifiers, which ImGui lacks: a control
// names itself right after it is drawn ("direct.freeze"), and tests and tools
// find where it was drawn by that name. Main thread only; one table for the
// process, each entry stamped with the ImGui frame that drew it.

#include <imgui.h>

#include <optional>
#include <string_view>

namespace velorama::ui {

struct AccessibilityFrame {
    ImVec2 min;   // screen coordinates
    ImVec2 max;
    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

// Names the last item drawn.
void accessibilityIdentifier(std::string_view identifier);
// Where the item was drawn in the latest ImGui frame of the current context;
// none when that frame did not draw it.
std::optional<AccessibilityFrame> accessibilityFrame(std::string_view identifier);

} // namespace velorama::ui
