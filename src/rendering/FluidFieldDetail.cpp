/*
 * Maps each fluid-field detail to its solver grid and to its localized name through two switches
 * that must be extended together with the enumeration.
 */
#include "rendering/FluidFieldDetail.h"

#include "platform/JsonCoding.h"
#include "platform/Localization.h"

namespace velorama {

FluidGridSize fluidGridSize(FluidFieldDetail detail)
{
    switch (detail) {
    case FluidFieldDetail::low: return {256, 144};
    case FluidFieldDetail::performance: return {384, 216};
    case FluidFieldDetail::detailed: return {512, 288};
    case FluidFieldDetail::high: return {768, 432};
    case FluidFieldDetail::extreme: return {1024, 576};
    }
    // Reached only by a value outside the five enumerators, such as one cast from an integer; it
    // gets the grid of high.
    return {768, 432};
}

std::string fluidFieldDetailDisplayName(FluidFieldDetail detail)
{
    switch (detail) {
    case FluidFieldDetail::low: return localized("Low");
    case FluidFieldDetail::performance: return localized("Performance");
    case FluidFieldDetail::detailed: return localized("Detailed");
    case FluidFieldDetail::high: return localized("High");
    case FluidFieldDetail::extreme: return localized("Extreme");
    }
    // Same fallback as for the grid, so name and size still agree.
    return localized("High");
}

} // namespace velorama
