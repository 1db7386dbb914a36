/*
 * Picks the on-screen title of an automation style by a switch whose strings are passed through
 * localized.
 */
#include "model/performance/AutoStyle.h"

#include "platform/Localization.h"

namespace velorama {

std::string localizedTitle(AutoStyle style)
{
    switch (style) {
    case AutoStyle::immersive: return localized("Adaptive");
    case AutoStyle::fixedOrder: return localized("Ordered");
    }
    // Reached just by a value outside the enumeration.
    return localized("Adaptive");
}

} // namespace velorama
