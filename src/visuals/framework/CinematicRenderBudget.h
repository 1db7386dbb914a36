#pragma once

// How much the shared post-processing may spend and how strongly it grades,
// chosen once from the quality tier and the render height: the tap radii of
// the two bloom blurs and the four grade weights of the composite (local
// contrast, prismatic colour split, atmospheric lift, highlight roll-off).

#include "model/performance/VisualQualityTier.h"

namespace velorama {

struct CinematicRenderBudget {
    int bloomTapRadius = 5;
    int wideBloomTapRadius = 5;
    float localContrast = 0.055f;
    float prismaticScatter = 0.30f;
    float atmosphericSpread = 0.56f;
    float highlightPreservation = 0.76f;

    bool operator==(const CinematicRenderBudget&) const = default;

    // ultra: radius 5 below 1200 pixels high, 6 from 1200, the cinematic grade
    // (0.075, 0.46, 0.78, 0.86). Other tiers: below 1200 radius 5 and the soft
    // grade (0.055, 0.30, 0.56, 0.76); 1200 to 1649 radius 6 and the strong grade
    // (0.10, 0.58, 1.0, 0.88); from 1650 radius 6 and the cinematic grade.
    static CinematicRenderBudget make(VisualQualityTier quality, int renderHeight);
};

} // namespace velorama
