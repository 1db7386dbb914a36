/*
 * Works out what the rendering controls show from the host's settings value and inputs, and sends
 * changes back. Heights build on each other: a fixed resolution gives its own height, a suggested
 * one is limited by the GPU tier, and the suggested internal height also depends on the output
 * height. Effect rows read an override from the fine-tuning, or from the engine's active scene for
 * two of them, and fall back to values derived from the settings. Setters copy the current
 * settings, change the copy and hand it back in one piece, so fields they don't touch survive.
 */
#include "ui/settings/DisplayRenderingControlsModel.h"

#include "platform/Localization.h"
#include "rendering/RenderingPresets.h"

#include <algorithm>
#include <cmath>

namespace velorama::ui {

// The inputs, activeScene included, stay as they were at construction, while settings are read
// again through the binding by each method that needs them. Both functions of the binding must be
// set, because calling an empty std::function throws.
DisplayRenderingControlsModel::DisplayRenderingControlsModel(DisplayRenderingControlsInputs inputs)
    : inputs_(std::move(inputs))
{
}

std::string DisplayRenderingControlsModel::heightTitle(int height)
{
    if (height == 2160) return "4K";
    return std::to_string(height) + "p";
}

std::optional<int> DisplayRenderingControlsModel::explicitHeight(DisplayRenderResolution resolution)
{
    switch (resolution) {
    case DisplayRenderResolution::suggested: return std::nullopt;
    case DisplayRenderResolution::p720: return 720;
    case DisplayRenderResolution::p1080: return 1080;
    case DisplayRenderResolution::p1440: return 1440;
    case DisplayRenderResolution::p2160: return 2160;
    }
    // Reached by a value outside the enumerators, which then counts as suggested.
    return std::nullopt;
}

// --- Resolution & Motion ---------------------------------------------------------

int DisplayRenderingControlsModel::outputCap() const
{
    switch (inputs_.resolutionProfile) {
    case RenderingResolutionProfile::belowApple7: return 720;
    case RenderingResolutionProfile::apple7: return 1080;
    case RenderingResolutionProfile::apple8:
    case RenderingResolutionProfile::apple9AndAbove: return 2160;
    }
    return 720;
}

// Equal to the output cap on belowApple7 and lower on the other tiers. With both resolutions
// suggested, apple7 on a 1080 screen renders at 720 and puts out 1080.
int DisplayRenderingControlsModel::internalCap() const
{
    switch (inputs_.resolutionProfile) {
    case RenderingResolutionProfile::belowApple7:
    case RenderingResolutionProfile::apple7: return 720;
    case RenderingResolutionProfile::apple8: return 1080;
    case RenderingResolutionProfile::apple9AndAbove: return 1440;
    }
    return 720;
}

int DisplayRenderingControlsModel::suggestedOutputHeight() const
{
    // The floor of 2 keeps a zero or negative detected height out of the result: 0 gives 2. On
    // apple7 a detected 1440 is cut to 1080.
    return std::min(outputCap(), std::max(2, inputs_.detectedOutputHeight));
}

int DisplayRenderingControlsModel::outputHeight() const
{
    // The cap limits the suggestion alone. A fixed p2160 on belowApple7 yields 2160, where
    // suggested yields at most 720.
    return explicitHeight(settings().resolution).value_or(suggestedOutputHeight());
}

int DisplayRenderingControlsModel::suggestedInternalHeight() const
{
    // Follows the output height in use, fixed or suggested, so a suggested internal height is
    // never above the output. On apple9AndAbove an output of 2160 gives 1440, and an output of 720
    // gives 720.
    return std::min(internalCap(), outputHeight());
}

int DisplayRenderingControlsModel::internalHeight() const
{
    return explicitHeight(internalResolution()).value_or(suggestedInternalHeight());
}

std::string DisplayRenderingControlsModel::scalingSummary() const
{
    // With both resolutions suggested on apple8 and a detected height of 1440, output is min(2160,
    // 1440) = 1440 and internal is min(1080, 1440) = 1080, so the text reads "1080p → 1440p ·
    // Upsampled".
    const int internal = internalHeight();
    const int output = outputHeight();
    const char* scaling = internal == output ? "Native" : internal < output ? "Upsampled" : "Downsampled";
    return heightTitle(internal) + " → " + heightTitle(output) + " · " + localized(scaling);
}

std::string DisplayRenderingControlsModel::internalOptionLabel(DisplayRenderResolution option) const
{
    if (const auto height = explicitHeight(option)) return heightTitle(*height);
    return heightTitle(suggestedInternalHeight()) + " · " + localized("Suggested default");
}

std::string DisplayRenderingControlsModel::outputOptionLabel(DisplayRenderResolution option) const
{
    if (const auto height = explicitHeight(option)) return heightTitle(*height);
    // Uses the suggested height, not the one in use, so this label still tells what suggested
    // would give while a fixed resolution is selected.
    return heightTitle(suggestedOutputHeight()) + " · " + localized("Suggested default");
}

DisplayRenderResolution DisplayRenderingControlsModel::internalResolution() const
{
    // An absent choice and a stored `suggested` read the same here, though they remain different
    // stored values.
    return settings().renderResolution.value_or(DisplayRenderResolution::suggested);
}

void DisplayRenderingControlsModel::setInternalResolution(DisplayRenderResolution option) const
{
    write([&](DisplayRenderingSettings& s) { s.renderResolution = option; });
}

void DisplayRenderingControlsModel::setResolution(DisplayRenderResolution option) const
{
    write([&](DisplayRenderingSettings& s) { s.resolution = option; });
}

void DisplayRenderingControlsModel::setMotion(DisplayMotionRendering motion) const
{
    write([&](DisplayRenderingSettings& s) { s.motion = motion; });
}

std::string DisplayRenderingControlsModel::motionOptionLabel(DisplayMotionRendering motion)
{
    switch (motion) {
    case DisplayMotionRendering::suggested: return localized("60 FPS · Suggested default");
    case DisplayMotionRendering::fps30: return localized("30 real FPS");
    case DisplayMotionRendering::hybrid: return localized("Hybrid · 30 FPS scene / 60 FPS output target");
    case DisplayMotionRendering::fps60: return localized("60 real FPS");
    }
    return {};
}

// --- Picture ---------------------------------------------------------------------

void DisplayRenderingControlsModel::setFillPicture(bool on) const
{
    write([&](DisplayRenderingSettings& s) { s.fillPicture = on; });
}

void DisplayRenderingControlsModel::setHdrEnabled(bool on) const
{
    write([&](DisplayRenderingSettings& s) { s.hdrEnabled = on; });
}

void DisplayRenderingControlsModel::setHdrStrength(double strength) const
{
    // Checked before the clamp because NaN passes through std::clamp unchanged. A rejected value
    // causes no write; a finite 1.7 is stored as 1.0.
    if (!std::isfinite(strength)) return;
    write([&](DisplayRenderingSettings& s) { s.hdrStrength = std::clamp(strength, 0.0, 1.0); });
}

std::string DisplayRenderingControlsModel::strengthText() const
{
    // Truncation can show one less than expected: 0.29 times 100 comes out just under 29 in binary
    // floating point and shows as "28%".
    const double percent = settings().hdrStrength * 100.0;
    // A stored value that is not finite has no whole number to show.
    const long long whole = std::isfinite(percent) ? (long long)std::trunc(percent) : 0;
    return std::to_string(whole) + "%";
}

// --- Effects ---------------------------------------------------------------------

double DisplayRenderingControlsModel::effectsQuality() const
{
    return double(qualityIndex(settings()));
}

void DisplayRenderingControlsModel::setEffectsQuality(double level) const
{
    if (!std::isfinite(level)) return;
    write([&](DisplayRenderingSettings& s) {
        // Clamping first keeps lround within 0 to 3: 7.0 gives 3, 1.4 gives 1 and 2.5 gives 3.
        // Clearing the fine-tuning makes the effect rows that had overrides fall back to values
        // derived from the settings again.
        s.qualityLevel = int64_t(std::lround(std::clamp(level, 0.0, 3.0)));
        s.richness.reset();
        s.fineTuning.reset();
    });
}

std::string DisplayRenderingControlsModel::effectsTitle() const
{
    return qualityName(settings());
}

RenderSceneSettings DisplayRenderingControlsModel::sceneSettings() const
{
    return velorama::sceneSettings(settings());
}

std::string DisplayRenderingControlsModel::fluid() const
{
    // Kept as text, so a stored override comes back untouched even when it names no known grid;
    // the fallback is the raw value of the detail derived from the settings.
    return readOverride(&EffectsOverrides::fluid, std::string(rawValue(fluidDetail(settings()))));
}

void DisplayRenderingControlsModel::setFluid(FluidFieldDetail detail) const
{
    writeOverride(&EffectsOverrides::fluid, std::string(rawValue(detail)));
}

std::string DisplayRenderingControlsModel::fluidOptionLabel(FluidFieldDetail detail)
{
    const FluidGridSize size = fluidGridSize(detail);
    return std::to_string(size.width) + " × " + std::to_string(size.height);
}

RenderDetail DisplayRenderingControlsModel::simulation() const
{
    // The fallback is an ordinary argument, so the scene settings are derived on each call even
    // when an override makes them unnecessary.
    return readOverride(&EffectsOverrides::simulation, sceneSettings().simulation);
}

void DisplayRenderingControlsModel::setSimulation(RenderDetail detail) const
{
    writeOverride(&EffectsOverrides::simulation, detail);
}

RenderDetail DisplayRenderingControlsModel::geometry() const
{
    return readOverride(&EffectsOverrides::geometry, sceneSettings().geometry);
}

void DisplayRenderingControlsModel::setGeometry(RenderDetail detail) const
{
    writeOverride(&EffectsOverrides::geometry, detail);
}

RenderDetail DisplayRenderingControlsModel::atmosphere() const
{
    return readOverride(&EffectsOverrides::atmosphere, sceneSettings().atmosphere);
}

void DisplayRenderingControlsModel::setAtmosphere(RenderDetail detail) const
{
    writeOverride(&EffectsOverrides::atmosphere, detail);
}

// Takes a pointer to member so that textures and shadows share one rule: use the derived forest
// settings when present, else 1024.
int64_t DisplayRenderingControlsModel::forestFallback(int64_t ForestRenderingSettings::*field) const
{
    const auto scene = sceneSettings();
    return scene.sourcedForest ? (*scene.sourcedForest).*field : 1024;
}

int64_t DisplayRenderingControlsModel::textures() const
{
    return readOverride(&EffectsOverrides::textures, forestFallback(&ForestRenderingSettings::textureSize));
}

void DisplayRenderingControlsModel::setTextures(int64_t size) const
{
    writeOverride(&EffectsOverrides::textures, size);
}

int64_t DisplayRenderingControlsModel::shadows() const
{
    return readOverride(&EffectsOverrides::shadows, forestFallback(&ForestRenderingSettings::shadows));
}

void DisplayRenderingControlsModel::setShadows(int64_t size) const
{
    writeOverride(&EffectsOverrides::shadows, size);
}

RenderDetail DisplayRenderingControlsModel::particles() const
{
    // Bypasses readOverride while there is an active scene. A value just written by setParticles
    // therefore shows only once the host passes an active scene that carries it.
    return inputs_.activeScene ? inputs_.activeScene->particles : sceneSettings().particles;
}

void DisplayRenderingControlsModel::setParticles(RenderDetail detail) const
{
    // The host's hook must run before the write, while the binding still holds the old settings.
    // The test is needed because the hook may be empty.
    if (inputs_.adjustParticles) inputs_.adjustParticles();
    writeOverride(&EffectsOverrides::particles, detail);
}

bool DisplayRenderingControlsModel::preparation() const
{
    return inputs_.activeScene ? inputs_.activeScene->prewarming : sceneSettings().prewarming;
}

void DisplayRenderingControlsModel::setPreparation(bool on) const
{
    if (inputs_.adjustPreparation) inputs_.adjustPreparation();
    writeOverride(&EffectsOverrides::prewarming, on);
}

std::string DisplayRenderingControlsModel::detailTitle(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return localized("Low");
    case RenderDetail::medium: return localized("Medium");
    case RenderDetail::high: return localized("High");
    case RenderDetail::full: return localized("Highest");
    }
    return {};
}

std::string DisplayRenderingControlsModel::pixelSizeLabel(int64_t size)
{
    if (size == 0) return localized("Off");
    return localizedWith("%@ px", std::to_string(size));
}

void DisplayRenderingControlsModel::restorePresetEffects() const
{
    // Unlike setEffectsQuality, this leaves the quality level and richness as stored.
    write([](DisplayRenderingSettings& s) { s.fineTuning.reset(); });
}

void DisplayRenderingControlsModel::restoreSuggestedSettings() const
{
    // Sets directly instead of going through write, since nothing of the current value is kept.
    inputs_.settings.set(DisplayRenderingSettings{});
}

// Reads a fresh copy, lets `change` edit it and sets the whole value once. There is no comparison
// with the old value, so choosing the same option again still calls the host's set.
void DisplayRenderingControlsModel::write(const std::function<void(DisplayRenderingSettings&)>& change) const
{
    auto current = settings();
    change(current);
    inputs_.settings.set(current);
}

} // namespace velorama::ui
