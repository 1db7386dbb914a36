#pragma once

#include "rendering/ThermalRenderingProtection.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// The name of the process-wide request to open the rendering thermal protection
// controls; the workspace sends it when the indicator is pressed.
inline constexpr std::string_view openThermalRenderingSettingsNotification = "Velorama.openThermalRenderingSettings";

// What the indicator shows: a compact capsule button with a thermometer symbol.
struct ThermalIndicatorContent {
    std::string text;   // shown as it stands, not looked up for localization
    std::string symbolName = "thermometer.high";
    std::string accessibilityHint;   // localized

    bool operator==(const ThermalIndicatorContent&) const = default;
};

// The capsule shown over the preview while the output's thermal protection is
// active or the machine is hot. The view (drawn by the interface layer) is rebuilt
// from a copy of the protection whenever it changes; these are its rules. Main
// thread only.
struct ThermalProtectionIndicator {
    // Capsule style: caption-sized text in orange on black at 0.55 opacity, padded
    // 7 points left and right, 6 top and bottom.
    static constexpr float horizontalPadding = 7;
    static constexpr float verticalPadding = 6;
    static constexpr float backgroundOpacity = 0.55f;
    static constexpr float foregroundRed = 1.0f, foregroundGreen = 0.584f, foregroundBlue = 0.0f;

    ThermalRenderingProtection protection;
    std::function<void()> action;

    // Nothing (no button, no space) while the protection level is 0 and the state
    // nominal or fair. Otherwise "Thermal pressure" when the state is serious or
    // critical, and "Thermal protection active" when only the level keeps it shown.
    static std::optional<ThermalIndicatorContent> content(const ThermalRenderingProtection& protection);

    std::optional<ThermalIndicatorContent> content() const { return content(protection); }

    // Runs the owner's action, when there is one.
    void press() const;
};

} // namespace velorama
