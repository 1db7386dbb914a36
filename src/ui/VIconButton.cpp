/*
 * Runs one icon button per call: an invisible button takes the input, then fill and icon are
 * painted over its square. Only the linear hover progress is kept between frames; the eased amount
 * and the colours are worked out from it each time.
 */
#include "ui/VIconButton.h"

#include "ui/DirectTheme.h"
#include "ui/VIconPaths.h"

#include <algorithm>

namespace velorama::ui {

namespace {

ImVec4 mix(const ImVec4& a, const ImVec4& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

float easeOut(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

} // namespace

VIconButtonColors vIconButtonColors(bool destructive, bool isActive, float hover)
{
    hover = std::clamp(hover, 0.0f, 1.0f);
    ImVec4 icon;
    if (destructive) icon = SystemColor::red;
    else if (isActive) icon = DirectTheme::accent;
    else icon = mix(SystemColor::secondaryText, SystemColor::primaryText, hover);
    // The fill is the primary colour with its opacity scaled by the hover amount, from 0 up to
    // 0.07.
    ImVec4 fill = SystemColor::primary;
    fill.w = vIconButtonHoverFillOpacity * hover;
    return {icon, fill};
}

// Entering eases out from 0 and leaving eases out from 1, so both start fast and end slowly. From
// 0, 0.03 seconds of hovering is a step of 0.25, and the result is 1 - 0.75² = 0.4375.
float advanceHover(float& progress, bool hovered, float elapsed)
{
    // A negative elapsed time counts as zero, so it cannot run the animation backwards.
    const float step = std::max(0.0f, elapsed) / vIconButtonHoverSeconds;
    progress = std::clamp(progress + (hovered ? step : -step), 0.0f, 1.0f);
    return hovered ? easeOut(progress) : 1.0f - easeOut(1.0f - progress);
}

bool VIconButton(VIconSymbol symbol, const char* label, bool isActive, std::optional<ButtonRole> role,
                 const std::function<void()>& action)
{
    // Read before the button is submitted, since that moves the cursor on.
    const ImVec2 topLeft = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(label, {vIconButtonSide, vIconButtonSide});
    const bool hovered = ImGui::IsItemHovered();

    // The hover animation lives in the window's state storage, keyed below the button's identity.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Hashing "hover" under the label gives a key different from the button's own ID and different
    // for each label in the scope.
    ImGui::PushID(label);
    const ImGuiID key = ImGui::GetID("hover");
    ImGui::PopID();
    float progress = storage->GetFloat(key, 0.0f);
    const float hover = advanceHover(progress, hovered, ImGui::GetIO().DeltaTime);
    storage->SetFloat(key, progress);

    const auto colors = vIconButtonColors(role == ButtonRole::destructive, isActive, hover);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (colors.fill.w > 0.0f)
        list.AddRectFilled(topLeft, {topLeft.x + vIconButtonSide, topLeft.y + vIconButtonSide},
                           ImGui::ColorConvertFloat4ToU32(colors.fill), vIconButtonCornerRadius);
    // (32 - 20) / 2 leaves 6 on each side of the icon.
    const float inset = (vIconButtonSide - vIconButtonIconSize) * 0.5f;
    drawIcon(list, symbol, {topLeft.x + inset, topLeft.y + inset}, vIconButtonIconSize,
             ImGui::ColorConvertFloat4ToU32(colors.icon));
    // The label goes through "%s" so that a percent sign in it is shown as text.
    if (hovered) ImGui::SetTooltip("%s", label);
    // The action runs last, when this button's drawing and stored progress are complete.
    if (pressed && action) action();
    return pressed;
}

} // namespace velorama::ui
