/*
 * Picks one of three fixed budgets by tier and render height.
 */
#include "visuals/framework/CinematicRenderBudget.h"

namespace velorama {

CinematicRenderBudget CinematicRenderBudget::make(VisualQualityTier quality, int renderHeight)
{
    constexpr CinematicRenderBudget soft{5, 5, 0.055f, 0.30f, 0.56f, 0.76f};
    constexpr CinematicRenderBudget strong{6, 6, 0.10f, 0.58f, 1.0f, 0.88f};
    constexpr CinematicRenderBudget cinematic{6, 6, 0.075f, 0.46f, 0.78f, 0.86f};
    if (quality == VisualQualityTier::ultra) {
        CinematicRenderBudget budget = cinematic;
        // At 1080 pixels ultra gives up only tap radius and keeps the cinematic weights, where
        // other tiers fall back to the soft grade.
        if (renderHeight < 1200) budget.bloomTapRadius = budget.wideBloomTapRadius = 5;
        return budget;
    }
    if (renderHeight < 1200) return soft;
    if (renderHeight < 1650) return strong;
    return cinematic;
}

} // namespace velorama
