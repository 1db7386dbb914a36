/*
 * Scales the band, rhythm and arc drives by a world's gains, caps the results, and hashes a
 * tuning. ambientMotion takes part in the hash but in none of the drives.
 */
#include "model/catalog/VisualDynamicsTuning.h"

#include "model/catalog/ValueHashing.h"

#include <algorithm>

namespace velorama {

namespace {

// std::min keeps its first argument when the comparison fails, so a NaN lane
// stays NaN instead of turning into the cap.
VisualDynamicsTuning::Lanes capped(VisualDynamicsTuning::Lanes v, float cx, float cy, float cz, float cw)
{
    return {std::min(v.x, cx), std::min(v.y, cy), std::min(v.z, cz), std::min(v.w, cw)};
}

} // namespace

VisualDynamicsTuning::Lanes VisualDynamicsTuning::tunedBandDrive(Lanes d) const
{
    // With bass 1.5, an x of 1.0 becomes 1.5 and is cut to 1.25, while -0.5 becomes -0.75 and
    // stays.
    return capped({d.x * bass, d.y * mids, d.z * highs, d.w}, 1.25f, 1.25f, 1.25f, 1.2f);
}

VisualDynamicsTuning::Lanes VisualDynamicsTuning::tunedRhythmDrive(Lanes d) const
{
    return capped({d.x * kick, d.y, d.z, d.w}, 1.2f, 1.16f, 1.16f, 1.16f);
}

VisualDynamicsTuning::Lanes VisualDynamicsTuning::tunedArcDrive(Lanes d) const
{
    return capped({d.x * build, d.y * preDrop, d.z * impact, d.w * release}, 1.12f, 1.12f, 1.18f, 1.12f);
}

} // namespace velorama

size_t std::hash<velorama::VisualDynamicsTuning>::operator()(const velorama::VisualDynamicsTuning& t) const noexcept
{
    using velorama::hashCombine;
    // Covers the same nine gains as equality; a gain added to the struct belongs in this list too.
    size_t seed = 0;
    for (float gain : {t.bass, t.mids, t.highs, t.kick, t.build, t.preDrop, t.impact, t.release, t.ambientMotion})
        hashCombine(seed, gain);
    return seed;
}
