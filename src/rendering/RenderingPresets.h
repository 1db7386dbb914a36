#pragma once

// What the renderer works with, derived from what the user chose: the scene
// preset of each profile, the quality profile, effective scene settings and fluid
// detail of the display settings, the quality shown by the controls, the render
// size of the output surface, the shared-laptop variant of the settings and the
// HDR gain. Pure functions of their arguments, callable from any thread.

#include "model/performance/RenderSceneSettings.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/FluidFieldDetail.h"
#include "rendering/RenderingSettingsEnums.h"

#include <optional>
#include <string>

namespace velorama {

// The same detail level in all four fields, supporting objects, wind and falling
// leaves on, no frame interpolation and no fluid grid; `low` turns transitions,
// prewarming and the sourced materials off at 512 px without shadows, `medium`
// keeps prewarming and materials at 512 px, every other profile is at 1024 px.
RenderSceneSettings renderScenePreset(RenderingProfile profile);

// qualityLevel (clamped to 0…3) picks medium, high, superQuality or ultra; without
// it richness (clamped to 0…2) picks medium, high or ultra; without both, ultra.
RenderingProfile qualityProfile(const DisplayRenderingSettings& settings);

// The preset of the quality profile with the fluid grid filled in and the
// fine-tuning overrides applied. Live transitions are always off here (the output
// decides them); prewarming is on unless the fine-tuning turns it off.
RenderSceneSettings sceneSettings(const DisplayRenderingSettings& settings);

// The fine-tuning's fluid when it names a valid detail, else by the quality
// profile: low, performance for medium, extreme for ultra, high otherwise.
FluidFieldDetail fluidDetail(const DisplayRenderingSettings& settings);

// Position of the quality profile among medium, high, superQuality, ultra (0…3).
int qualityIndex(const DisplayRenderingSettings& settings);

// "Custom" while fine-tuning is present, else "Balanced", "High", "Very High" or
// "Maximum" by the quality index; localized.
std::string qualityName(const DisplayRenderingSettings& settings);

struct RenderTargetSize {
    double width = 0;
    double height = 0;
    double targetHeight = 0;
    bool operator==(const RenderTargetSize&) const = default;
};

// The render-target size for a drawable of the given pixel size. A fixed
// resolution gives its height (it may exceed the drawable); `suggested` gives the
// smaller of the tier's height (720 below apple7, 1080 for apple7, 2160 above) and
// the drawable's. The width keeps the drawable's aspect, rounded half away from
// zero. Sides are at least 2. A side that is not finite counts as the no-screen
// drawable's (1920 × 1080), so nothing non-finite reaches an integer.
RenderTargetSize renderSize(const DisplayRenderingSettings& settings, RenderingResolutionProfile tier,
                            double drawableWidth, double drawableHeight);

// The highest internal render height the GPU class is given unless the user
// fixes one: 720 up to apple7, 1080 for apple8, 1440 above.
int internalHeightCap(RenderingResolutionProfile tier);

// The height of a fixed render resolution; none for `suggested` or no choice.
std::optional<int> fixedRenderHeight(std::optional<DisplayRenderResolution> resolution);

// The settings a shared laptop renders with when the user stored none of their
// own: resolutions held to 1080 lines (a suggested output resolution becomes 1080
// from apple8 up, a suggested internal one only on apple9AndAbove), no prewarming
// override, 30 fps motion and no HDR.
DisplayRenderingSettings adjustedForSharedLaptop(const DisplayRenderingSettings& settings,
                                                 RenderingResolutionProfile tier);

// Brightness gain of highlights: 1 + (headroom − 1) × strength with the strength
// clamped to 0…1, and 1 when HDR is off or the screen has no (finite) headroom.
float hdrGain(const DisplayRenderingSettings& settings, float headroom);

} // namespace velorama
