/*
 * Picks the weight of one arc stage and hashes a profile over the same fields that its defaulted
 * equality compares.
 */
#include "model/catalog/VisualPerformanceProfile.h"

#include "model/catalog/ValueHashing.h"

namespace velorama {

float VisualPerformanceProfile::weight(PerformanceArcState state) const
{
    switch (state) {
    case PerformanceArcState::calm: return calm;
    case PerformanceArcState::groove: return groove;
    case PerformanceArcState::lift: return lift;
    case PerformanceArcState::build: return build;
    case PerformanceArcState::preDrop: return preDrop;
    case PerformanceArcState::impact: return impact;
    case PerformanceArcState::peak: return peak;
    case PerformanceArcState::release: return release;
    }
    // Reached only by a value outside the eight stages, which then counts as not suited at all.
    return 0.0f;
}

} // namespace velorama

size_t std::hash<velorama::VisualPerformanceProfile>::operator()(const velorama::VisualPerformanceProfile& p) const noexcept
{
    using velorama::hashCombine;
    size_t seed = 0;
    hashCombine(seed, p.energyRange.lower);
    hashCombine(seed, p.energyRange.upper);
    hashCombine(seed, p.preferredMinimumBars);
    hashCombine(seed, p.preferredMaximumBars);
    hashCombine(seed, p.visualFamily);
    hashCombine(seed, p.motionFamily);
    // A field added to the struct but left out of this hash would still give equal profiles equal
    // hashes, but profiles that differ only in that field would collide.
    for (float w : {p.calm, p.groove, p.lift, p.build, p.preDrop, p.impact, p.peak, p.release})
        hashCombine(seed, w);
    return seed;
}
