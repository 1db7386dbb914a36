#pragma once

#include "model/performance/RenderSceneSettings.h"
#include "platform/JsonCoding.h"
#include "rendering/RenderingSettingsEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

// The user's overrides of single effects on top of a quality level. Every field
// is optional and written only when present. `fluid` is kept as text: a value that
// names no fluid-field detail is stored and carried, but ignored where the fluid
// detail is worked out.
struct EffectsOverrides {
    std::optional<std::string> fluid;
    std::optional<RenderDetail> simulation;
    std::optional<RenderDetail> particles;
    std::optional<RenderDetail> geometry;
    std::optional<RenderDetail> atmosphere;
    std::optional<int64_t> textures;   // texture size in pixels, sourced worlds and forest alike
    std::optional<int64_t> shadows;    // forest shadow size in pixels
    std::optional<bool> prewarming;

    bool operator==(const EffectsOverrides&) const = default;
};

void to_json(Json& j, const EffectsOverrides& overrides);
void from_json(const Json& j, EffectsOverrides& overrides);

// The user's rendering settings for the audience display: persisted, and edited by
// the rendering controls. Optional fields are written only when present; the seven
// others are required when decoding, and an unknown enumeration string or a value
// of the wrong type fails the record as a whole.
//
// `customMode`, `automaticEffects` and `fourKQuality` are carried and stored
// unchanged; nothing in rendering reads them. Out-of-range levels are stored as
// given and clamped where they are read.
struct DisplayRenderingSettings {
    std::optional<int64_t> richness;       // 0…2, consulted only without qualityLevel
    std::optional<int64_t> qualityLevel;   // 0…3: "Balanced", "High", "Very High", "Maximum"
    std::optional<bool> customMode;
    std::optional<EffectsOverrides> fineTuning;   // while present the quality is named "Custom"
    std::optional<DisplayConnection> connection;
    std::optional<bool> automaticEffects;
    std::optional<DisplayRenderResolution> renderResolution;   // internal scene size; absent counts as suggested
    DisplayRenderResolution resolution = DisplayRenderResolution::suggested;   // output surface size
    int64_t fourKQuality = 1;
    DisplayMotionRendering motion = DisplayMotionRendering::suggested;
    bool hdrEnabled = true;
    double hdrStrength = 0.2;
    bool protectPerformance = true;
    bool fillPicture = false;   // true crops the picture to fill; false shows it whole with borders

    bool operator==(const DisplayRenderingSettings&) const = default;
};

// Encoding throws std::invalid_argument for a non-finite hdrStrength, which JSON
// cannot hold; decoding throws DecodingError.
void to_json(Json& j, const DisplayRenderingSettings& settings);
void from_json(const Json& j, DisplayRenderingSettings& settings);

// Reads what can be read of a stored settings object that fails strict decoding:
// every field that decodes keeps its stored value, every other one takes its
// default (optional fields stay absent). The names of the fields that could not be
// read, each with the reason, are appended to `unreadable`. A value that is not
// an object yields the defaults with one entry.
DisplayRenderingSettings decodeReadableDisplayRenderingSettings(const Json& j, std::vector<std::string>& unreadable);

// The settings as compact JSON with sorted keys, for the render configuration log;
// "unavailable" when they cannot be encoded.
std::string jsonDescription(const DisplayRenderingSettings& settings);

} // namespace velorama
