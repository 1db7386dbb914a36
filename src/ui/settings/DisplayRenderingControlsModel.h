#pragma once

// What the advanced rendering controls show and write, worked out from one
// rendering settings value and a few plain inputs of the host: the detected
// output height, the GPU tier and the scene settings the engine renders with
// now. It owns nothing and persists nothing: every change is one write of the
// whole value through the host's binding. Built afresh by the host on every
// draw; main thread.

#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/RenderingResolutionProfile.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/FluidFieldDetail.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velorama::ui {

// A two-way binding to a whole rendering settings value.
struct RenderingSettingsBinding {
    std::function<DisplayRenderingSettings()> get;
    std::function<void(const DisplayRenderingSettings&)> set;
};

struct DisplayRenderingControlsInputs {
    RenderingSettingsBinding settings;
    // Pixel height of the screen that shows the audience output.
    int detectedOutputHeight = 1080;
    RenderingResolutionProfile resolutionProfile = RenderingResolutionProfile::belowApple7;
    // What the engine renders with now; none when the host has nothing to say.
    std::optional<RenderSceneSettings> activeScene;
    // Each runs once, before a change of its row is written.
    std::function<void()> adjustParticles;
    std::function<void()> adjustPreparation;
    bool showsRestoreSuggestedSettings = true;
};

class DisplayRenderingControlsModel {
public:
    explicit DisplayRenderingControlsModel(DisplayRenderingControlsInputs inputs);

    // "4K" for 2160, else the height followed by "p".
    static std::string heightTitle(int height);
    // The height of a fixed resolution; none for `suggested`.
    static std::optional<int> explicitHeight(DisplayRenderResolution resolution);

    DisplayRenderingSettings settings() const { return inputs_.settings.get(); }
    bool showsRestoreSuggestedSettings() const { return inputs_.showsRestoreSuggestedSettings; }

    // --- Resolution & Motion -----------------------------------------------------
    int outputCap() const;
    int internalCap() const;
    int suggestedOutputHeight() const;
    int outputHeight() const;
    int suggestedInternalHeight() const;
    int internalHeight() const;
    // "1440p → 4K · Upsampled".
    std::string scalingSummary() const;
    std::string internalOptionLabel(DisplayRenderResolution option) const;
    std::string outputOptionLabel(DisplayRenderResolution option) const;
    DisplayRenderResolution internalResolution() const;
    // Stores the option as chosen, `suggested` included.
    void setInternalResolution(DisplayRenderResolution option) const;
    void setResolution(DisplayRenderResolution option) const;
    void setMotion(DisplayMotionRendering motion) const;
    static std::string motionOptionLabel(DisplayMotionRendering motion);

    // --- Picture -----------------------------------------------------------------
    void setFillPicture(bool on) const;
    void setHdrEnabled(bool on) const;
    void setHdrStrength(double strength) const;
    // The strength in whole per cent, truncated, with "%".
    std::string strengthText() const;

    // --- Effects -----------------------------------------------------------------
    double effectsQuality() const;
    // One write: the level rounded half away from zero, no richness, no fine-tuning.
    void setEffectsQuality(double level) const;
    std::string effectsTitle() const;

    // An override of one effect: the fallback while there is no fine-tuning or
    // the field is absent. Writing creates the fine-tuning when there is none
    // and sets only that field.
    template <class T> T readOverride(std::optional<T> EffectsOverrides::*field, T fallback) const
    {
        const auto current = settings();
        if (!current.fineTuning) return fallback;
        return ((*current.fineTuning).*field).value_or(fallback);
    }
    template <class T> void writeOverride(std::optional<T> EffectsOverrides::*field, T value) const
    {
        auto current = settings();
        EffectsOverrides overrides = current.fineTuning.value_or(EffectsOverrides{});
        overrides.*field = std::move(value);
        current.fineTuning = std::move(overrides);
        inputs_.settings.set(current);
    }

    RenderSceneSettings sceneSettings() const;
    // The raw value the Fluid grid picker selects; a stored text that names no
    // grid selects none of the options.
    std::string fluid() const;
    void setFluid(FluidFieldDetail detail) const;
    static std::string fluidOptionLabel(FluidFieldDetail detail);
    RenderDetail simulation() const;
    void setSimulation(RenderDetail detail) const;
    RenderDetail geometry() const;
    void setGeometry(RenderDetail detail) const;
    RenderDetail atmosphere() const;
    void setAtmosphere(RenderDetail detail) const;
    int64_t textures() const;
    void setTextures(int64_t size) const;
    int64_t shadows() const;
    void setShadows(int64_t size) const;
    // The engine's values while it has an active scene, else the settings'.
    RenderDetail particles() const;
    void setParticles(RenderDetail detail) const;
    bool preparation() const;
    void setPreparation(bool on) const;
    // "Low", "Medium", "High", "Highest".
    static std::string detailTitle(RenderDetail detail);
    // "Off" for 0, else the size followed by " px".
    static std::string pixelSizeLabel(int64_t size);

    // Drops the fine-tuning only.
    void restorePresetEffects() const;
    // Replaces the whole value with the defaults.
    void restoreSuggestedSettings() const;

private:
    void write(const std::function<void(DisplayRenderingSettings&)>& change) const;
    int64_t forestFallback(int64_t ForestRenderingSettings::*field) const;

    DisplayRenderingControlsInputs inputs_;
};

} // namespace velorama::ui
