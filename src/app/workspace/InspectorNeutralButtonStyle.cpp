/*
 * Paints a button over an ImGui invisible button: ImGui does the hit testing and keeps the pressed
 * state, while the colours are worked out here. The button function does size, background and
 * click, then hands a label callback the padded rectangle and the ink. The text variant is that
 * same button with a callback that centres a string.
 */
#include "app/workspace/InspectorNeutralButtonStyle.h"

#include "ui/DirectTheme.h"
#include "ui/WidgetProbe.h"

#include <imgui_internal.h>

#include <algorithm>

namespace velorama::ui {

namespace {

// Converted without ImGui's style alpha. BeginDisabled lowers that alpha, so GetColorU32 would dim
// a disabled button a second time on top of disabledOpacity.
ImU32 white(float opacity) { return ImGui::ColorConvertFloat4ToU32({1, 1, 1, opacity}); }

} // namespace

bool InspectorNeutralButtonStyle::isEnabled() { return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled); }

bool InspectorNeutralButtonStyle::button(const char* identifier, float width, float labelWidth, const Label& label)
{
    const bool enabled = isEnabled();
    const float height = std::max(minimumHeight, ImGui::GetFrameHeight());
    // A label 50 wide with no width given makes a button of 50 + 2 × 10 = 70.
    const float shownWidth = width > 0 ? width : labelWidth + 2 * horizontalPadding;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + shownWidth, min.y + height};
    const bool clicked = ImGui::InvisibleButton(identifier, {shownWidth, height});
    WidgetProbe::recordLastItem(identifier);
    // Refers to the last item, so it must be asked before another item is submitted.
    const bool pressed = enabled && ImGui::IsItemActive();
    const float alpha = opacity(enabled);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(min, max, white(fillOpacity(pressed) * alpha), cornerRadius);
    list.AddRect(min, max, white(strokeOpacity * alpha), cornerRadius, 0, strokeWidth);
    ImVec4 ink = SystemColor::primaryText;
    ink.w *= alpha;
    // The rectangle is padded left and right only; the label centres itself vertically in the full
    // height.
    label(list, {min.x + horizontalPadding, min.y}, {max.x - horizontalPadding, max.y},
          ImGui::ColorConvertFloat4ToU32(ink));
    return clicked && enabled;
}

bool InspectorNeutralButtonStyle::textButton(const char* identifier, const char* text, float width)
{
    const float textWidth = ImGui::CalcTextSize(text).x;
    return button(identifier, width, textWidth, [&](ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 ink) {
        const float lineHeight = ImGui::GetTextLineHeight();
        // A text wider than its room starts at the left edge instead of moving out past it: 100 in
        // 80 gives max(0, -10) = 0.
        list.AddText({min.x + std::max(0.0f, (max.x - min.x - textWidth) * 0.5f), min.y + (max.y - min.y - lineHeight) * 0.5f},
                     ink, text);
    });
}

} // namespace velorama::ui
