/*
 * Computes the next protection value from a thermal reading and leaves the current one untouched,
 * so a caller can compare the two.
 */
#include "rendering/ThermalRenderingProtection.h"

#include <algorithm>

namespace velorama {

ThermalRenderingProtection ThermalRenderingProtection::updated(int thermalState, double now) const
{
    ThermalRenderingProtection next = *this;
    if (thermalState < thermalSerious) {
        next.seriousSince.reset();
    } else if (rearmAt <= now) {
        next.level = std::max(next.level, 1);
        // An existing start is kept, so repeated checks measure from the same moment.
        if (!next.seriousSince) next.seriousSince = now;
        if (thermalState >= thermalCritical || now - *next.seriousSince >= secondsSeriousBeforeSecondStep)
            next.level = std::max(next.level, 2);
    }
    next.state = thermalState;
    return next;
}

} // namespace velorama
