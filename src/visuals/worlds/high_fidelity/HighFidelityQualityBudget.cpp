/*
 * Turns a quality tier, or a scene's simulation detail, into the sizes and step counts of the
 * simulations. Both functions fill the struct by position, so the order of the numbers must follow
 * the order of the fields in the declaration.
 */
#include "visuals/worlds/high_fidelity/HighFidelityQualityBudget.h"

namespace velorama {

HighFidelityQualityBudget HighFidelityQualityBudget::forQuality(VisualQualityTier quality)
{
    switch (quality) {
    case VisualQualityTier::economy:
        return {34, 20, 2, 3072, {18, 10, 10}, 16, {72, 42}, {32, 18, 16}, 14, false};
    case VisualQualityTier::standard:
        return {46, 26, 3, 4096, {22, 12, 12}, 24, {96, 54}, {40, 24, 20}, 20, true};
    case VisualQualityTier::high:
        return {58, 32, 4, 6144, {26, 14, 14}, 32, {128, 72}, {48, 28, 24}, 24, true};
    case VisualQualityTier::ultra:
        // Ultra shares the return below the switch with a value outside the listed tiers.
        break;
    }
    return {70, 40, 5, 8192, {30, 18, 16}, 48, {160, 90}, {64, 36, 28}, 28, true};
}

HighFidelityQualityBudget HighFidelityQualityBudget::sceneAugmentation(const std::optional<RenderSceneSettings>& settings)
{
    int32_t width = 96;
    switch (settings ? settings->simulation : RenderDetail::full) {
    case RenderDetail::low: width = 48; break;
    case RenderDetail::medium: width = 60; break;
    case RenderDetail::high: width = 72; break;
    case RenderDetail::full: width = 96; break;
    }
    // The widths are fixed and small: width × 9 cannot overflow.
    const int32_t height = width * 9 / 16;
    // Full detail gives a surface of 96 × 54 and low 48 × 27; medium cuts 33.75 down to 33.
    return {34, 20, 2, 3072, {18, 10, 10}, 16, {width, height}, {32, 18, 16}, 4, false};
}

} // namespace velorama
