/*
 * Compares the intensity with rising upper bounds, each exclusive below 1, so 0.375 already reads
 * "Balanced" and 0.875 "Wild".
 */
#include "ui/IntensityLabel.h"

#include "platform/Localization.h"

#include <cmath>

namespace velorama {

std::string localizedIntensityLabel(float intensity)
{
    // Tested first because NaN fails every comparison below and would end as "Wild".
    if (!std::isfinite(intensity)) return localized("Balanced");
    if (intensity <= 0.0f) return localized("Subtle");
    if (intensity > 1.0f) return localized("Wild");
    if (intensity < 0.125f) return localized("Subtle");
    if (intensity < 0.375f) return localized("Gentle");
    if (intensity < 0.625f) return localized("Balanced");
    if (intensity < 0.875f) return localized("Energetic");
    return localized("Wild");
}

} // namespace velorama
