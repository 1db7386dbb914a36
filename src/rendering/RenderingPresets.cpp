/*
 * Derives what the renderer works with from the user's display settings. A quality profile is
 * resolved first, from the stored quality level, the richness or a default; it selects a preset
 * row, and sceneSettings() lays the fluid grid and the fine-tuning over that preset. Output size,
 * internal height and HDR gain are worked out separately from the same settings. The shared-laptop
 * variant is itself a settings value, so it has to be made before the other functions are called
 * for its limits to reach them.
 */
#include "rendering/RenderingPresets.h"

#include "platform/Localization.h"
#include "rendering/RenderSize.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// The values in which the presets differ. textureSize and shadows are in pixels, and 0 shadows
// means none.
struct PresetRow {
    RenderDetail detail;
    bool liveTransitions;
    bool prewarming;
    bool materials;   // sourced world and forest
    int64_t textureSize;
    int64_t shadows;
};

PresetRow presetRow(RenderingProfile profile)
{
    switch (profile) {
    case RenderingProfile::low: return {RenderDetail::low, false, false, false, 512, 0};
    case RenderingProfile::medium: return {RenderDetail::medium, false, true, true, 512, 512};
    case RenderingProfile::high: return {RenderDetail::high, true, true, true, 1024, 1024};
    // These four share the full-detail row below the switch, so superQuality and ultra differ only
    // where the profile itself is consulted, as in fluidDetail().
    case RenderingProfile::automatic:
    case RenderingProfile::superQuality:
    case RenderingProfile::ultra:
    case RenderingProfile::custom: break;
    }
    return {RenderDetail::full, true, true, true, 1024, 1024};
}

// Lowest to highest. A stored quality level is a position in this array, and qualityIndex()
// returns one, so the order must also match the names in qualityName().
constexpr RenderingProfile kQualityProfiles[] = {RenderingProfile::medium, RenderingProfile::high,
                                                 RenderingProfile::superQuality, RenderingProfile::ultra};

// Only the two heights above 1080 are lowered; p720 and suggested pass through unchanged.
DisplayRenderResolution heldTo1080(DisplayRenderResolution resolution)
{
    return (resolution == DisplayRenderResolution::p1440 || resolution == DisplayRenderResolution::p2160)
               ? DisplayRenderResolution::p1080
               : resolution;
}

} // namespace

RenderSceneSettings renderScenePreset(RenderingProfile profile)
{
    const PresetRow row = presetRow(profile);
    RenderSceneSettings s;
    s.frameInterpolation.reset();
    s.fluidGrid.reset();
    s.simulation = s.particles = s.atmosphere = s.geometry = row.detail;
    s.liveTransitions = row.liveTransitions;
    s.prewarming = row.prewarming;
    // Both records are filled in for every profile. sceneSettings() dereferences them without a
    // test and depends on this.
    s.sourcedWorldDetail = SourcedWorldSettings{row.materials, true, row.textureSize};
    s.sourcedForest = ForestRenderingSettings{row.materials, row.textureSize, true, row.shadows, true, true};
    return s;
}

RenderingProfile qualityProfile(const DisplayRenderingSettings& settings)
{
    // The quality level wins over richness when both are stored. Clamping before indexing turns 7
    // into ultra and -1 into medium.
    if (settings.qualityLevel) return kQualityProfiles[std::clamp<int64_t>(*settings.qualityLevel, 0, 3)];
    if (settings.richness) {
        // Richness has three steps and skips superQuality: 2 gives ultra, which qualityIndex()
        // reports as 3.
        constexpr RenderingProfile byRichness[] = {RenderingProfile::medium, RenderingProfile::high,
                                                   RenderingProfile::ultra};
        return byRichness[std::clamp<int64_t>(*settings.richness, 0, 2)];
    }
    return RenderingProfile::ultra;
}

FluidFieldDetail fluidDetail(const DisplayRenderingSettings& settings)
{
    // A fluid value that names no known detail is ignored, and the quality profile decides as if
    // none had been set.
    if (settings.fineTuning && settings.fineTuning->fluid)
        if (auto chosen = fluidFieldDetailFromRawValue(*settings.fineTuning->fluid)) return *chosen;
    switch (qualityProfile(settings)) {
    case RenderingProfile::low: return FluidFieldDetail::low;
    case RenderingProfile::medium: return FluidFieldDetail::performance;
    case RenderingProfile::ultra: return FluidFieldDetail::extreme;
    default: return FluidFieldDetail::high;
    }
}

RenderSceneSettings sceneSettings(const DisplayRenderingSettings& settings)
{
    // The preset must come first, because the overrides below replace single fields of it and
    // leave the rest alone.
    RenderSceneSettings s = renderScenePreset(qualityProfile(settings));
    s.fluidGrid = rawValue(fluidDetail(settings));
    s.prewarming = true;
    if (const auto& tuning = settings.fineTuning) {
        if (tuning->simulation) s.simulation = *tuning->simulation;
        if (tuning->particles) s.particles = *tuning->particles;
        if (tuning->atmosphere) s.atmosphere = *tuning->atmosphere;
        if (tuning->geometry) s.geometry = *tuning->geometry;
        // One texture choice sets both the sourced world and the forest, while the shadows
        // override applies to the forest alone.
        if (tuning->textures) {
            s.sourcedWorldDetail->textureSize = *tuning->textures;
            s.sourcedForest->textureSize = *tuning->textures;
        }
        if (tuning->shadows) s.sourcedForest->shadows = *tuning->shadows;
        if (tuning->prewarming) s.prewarming = *tuning->prewarming;
    }
    s.liveTransitions = false;
    return s;
}

int qualityIndex(const DisplayRenderingSettings& settings)
{
    const RenderingProfile profile = qualityProfile(settings);
    for (int i = 0; i < 4; ++i)
        if (kQualityProfiles[i] == profile) return i;
    // Every profile that qualityProfile() returns is in the array, so this only completes the
    // function; a new profile there needs an entry in the array too.
    return 3;
}

std::string qualityName(const DisplayRenderingSettings& settings)
{
    // Presence alone decides: fine-tuning with no field set still reads as "Custom".
    if (settings.fineTuning) return localized("Custom");
    constexpr const char* names[] = {"Balanced", "High", "Very High", "Maximum"};
    return localized(names[qualityIndex(settings)]);
}

RenderTargetSize renderSize(const DisplayRenderingSettings& settings, RenderingResolutionProfile tier,
                            double drawableWidth, double drawableHeight)
{
    // Must precede the division below: a sanitized height is at least 2, so the aspect never
    // divides by zero.
    const RenderSize drawable = sanitizedDrawableSize(drawableWidth, drawableHeight);
    double target = 0;
    switch (settings.resolution) {
    case DisplayRenderResolution::p720: target = 720; break;
    case DisplayRenderResolution::p1080: target = 1080; break;
    case DisplayRenderResolution::p1440: target = 1440; break;
    case DisplayRenderResolution::p2160: target = 2160; break;
    case DisplayRenderResolution::suggested: {
        const double tierHeight = tier == RenderingResolutionProfile::belowApple7 ? 720
                                  : tier == RenderingResolutionProfile::apple7    ? 1080
                                                                                  : 2160;
        // The fraction is dropped to keep whole lines: on apple7 a drawable 900.7 high gives
        // min(1080, 900) = 900.
        target = std::min(tierHeight, std::trunc(drawable.height));
        break;
    }
    }
    // For p720 on a 2560 × 1080 drawable this is 720 × 2560 / 1080 = 1706.67, rounded to 1707. The
    // lower bound matters for a very narrow drawable, whose width could round to 0.
    const double width = std::max(2.0, std::round(target * drawable.width / drawable.height));
    return {width, std::max(2.0, target), target};
}

DisplayRenderingSettings adjustedForSharedLaptop(const DisplayRenderingSettings& settings,
                                                 RenderingResolutionProfile tier)
{
    DisplayRenderingSettings adjusted = settings;
    const bool apple8OrAbove =
        tier == RenderingResolutionProfile::apple8 || tier == RenderingResolutionProfile::apple9AndAbove;
    // heldTo1080() leaves suggested alone, so the tiers from apple8 up are then set to p1080
    // explicitly; renderSize() would otherwise let them reach 2160 lines. The lower tiers already
    // stop at 720 or 1080.
    adjusted.resolution = heldTo1080(settings.resolution);
    if (settings.resolution == DisplayRenderResolution::suggested && apple8OrAbove)
        adjusted.resolution = DisplayRenderResolution::p1080;

    // No stored choice is treated as suggested. Only apple9AndAbove needs a fixed 1080, since its
    // internalHeightCap() is 1440; the other tiers are capped at 1080 or less and keep the field
    // as it was.
    const DisplayRenderResolution internal = settings.renderResolution.value_or(DisplayRenderResolution::suggested);
    if (internal == DisplayRenderResolution::suggested) {
        if (tier == RenderingResolutionProfile::apple9AndAbove) adjusted.renderResolution = DisplayRenderResolution::p1080;
    } else {
        adjusted.renderResolution = heldTo1080(internal);
    }

    // Only this override is dropped. The fine-tuning stays present, so qualityName() still gives
    // "Custom" and sceneSettings() turns prewarming on.
    if (adjusted.fineTuning) adjusted.fineTuning->prewarming.reset();
    adjusted.motion = DisplayMotionRendering::fps30;
    adjusted.hdrEnabled = false;
    return adjusted;
}

float hdrGain(const DisplayRenderingSettings& settings, float headroom)
{
    if (!settings.hdrEnabled) return 1.0f;
    // A headroom of 3 leaves 2 extra, so strength 0.5 gives 1 + 2 × 0.5 = 2.
    const float extra = (std::isfinite(headroom) && headroom > 1.0f) ? headroom - 1.0f : 0.0f;
    float strength = static_cast<float>(settings.hdrStrength);
    // NaN needs its own test because std::clamp would return it unchanged and the gain would
    // become NaN.
    strength = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    return 1.0f + extra * strength;
}

int internalHeightCap(RenderingResolutionProfile tier)
{
    switch (tier) {
    case RenderingResolutionProfile::belowApple7:
    case RenderingResolutionProfile::apple7: return 720;
    case RenderingResolutionProfile::apple8: return 1080;
    case RenderingResolutionProfile::apple9AndAbove: return 1440;
    }
    // Reached only by a value outside the enumeration, which gets the lowest cap.
    return 720;
}

std::optional<int> fixedRenderHeight(std::optional<DisplayRenderResolution> resolution)
{
    if (!resolution) return std::nullopt;
    switch (*resolution) {
    case DisplayRenderResolution::p720: return 720;
    case DisplayRenderResolution::p1080: return 1080;
    case DisplayRenderResolution::p1440: return 1440;
    case DisplayRenderResolution::p2160: return 2160;
    case DisplayRenderResolution::suggested: break;
    }
    return std::nullopt;
}

} // namespace velorama
