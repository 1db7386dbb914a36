#pragma once

// An icon-only button: a 20-point icon in a 32-point square that takes clicks
// anywhere in its rounded shape, a faint fill while the pointer is over it,
// and the label as its tooltip.

#include "ui/VIconSymbol.h"

#include <imgui.h>

#include <functional>
#include <optional>

namespace velorama::ui {

// The platform's button roles; only `destructive` changes the look.
enum class ButtonRole {
    cancel,
    destructive,
};

inline constexpr float vIconButtonSide = 32.0f;
inline constexpr float vIconButtonIconSize = 20.0f;
inline constexpr float vIconButtonCornerRadius = 10.0f;
inline constexpr float vIconButtonHoverSeconds = 0.12f;
inline constexpr float vIconButtonHoverFillOpacity = 0.07f;

struct VIconButtonColors {
    ImVec4 icon;
    ImVec4 fill;
};

// The icon colour, first rule that applies: destructive red, active accent,
// hovered primary, otherwise secondary. `hover` is the eased hover amount, 0
// (pointer away) to 1 (pointer over); it blends the hover colour and fill in.
VIconButtonColors vIconButtonColors(bool destructive, bool isActive, float hover);

// Moves the hover animation on by `elapsed` seconds: `progress` runs linearly
// toward 1 while hovered and toward 0 otherwise, taking vIconButtonHoverSeconds
// for the whole way; the result is the eased-out hover amount.
float advanceHover(float& progress, bool hovered, float elapsed);

// Runs `action` and returns true on the frame the button is pressed. The
// label is also the button's ImGui identity within the current ID scope.
bool VIconButton(VIconSymbol symbol, const char* label, bool isActive, std::optional<ButtonRole> role = std::nullopt,
                 const std::function<void()>& action = {});

} // namespace velorama::ui
