/*
 * Applies the indicator's display rules to a protection value and forwards presses to its owner.
 */
#include "rendering/ThermalProtectionIndicator.h"

#include "platform/Localization.h"

namespace velorama {

std::optional<ThermalIndicatorContent> ThermalProtectionIndicator::content(const ThermalRenderingProtection& protection)
{
    // Either condition suffices: level 1 shows it even in a nominal state.
    if (protection.level < 1 && protection.state < thermalSerious) return std::nullopt;
    ThermalIndicatorContent content;
    content.text = protection.state > thermalFair ? "Thermal pressure" : "Thermal protection active";
    content.accessibilityHint = localized("Opens rendering thermal protection controls");
    return content;
}

void ThermalProtectionIndicator::press() const
{
    // Calling an empty std::function would throw.
    if (action) action();
}

} // namespace velorama
