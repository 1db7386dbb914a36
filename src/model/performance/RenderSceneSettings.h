#pragma once

#include "platform/JsonCoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// Detail level of one effect family. Worlds multiply their simulation, particle,
// geometry or atmosphere work by renderDetailScale().
enum class RenderDetail {
    low,
    medium,
    high,
    full,
};

inline constexpr std::array<RenderDetail, 4> allRenderDetails = {
    RenderDetail::low, RenderDetail::medium, RenderDetail::high, RenderDetail::full};

// The raw value is the case name; an unknown string (any other letter case too) gives nothing.
const char* rawValue(RenderDetail detail);
std::optional<RenderDetail> renderDetailFromRawValue(std::string_view raw);

// 0.35, 0.55, 0.78 and 1.0 for low, medium, high and full.
float renderDetailScale(RenderDetail detail);

void to_json(Json& j, RenderDetail detail);
void from_json(const Json& j, RenderDetail& detail);

// Detail of the worlds built from shipped models. An absent `supportingObjects`
// counts as on wherever it is read. Decoding is lenient on missing keys (enabled,
// supporting objects on, 1024 px) but fails on a key of the wrong type.
struct SourcedWorldSettings {
    bool enabled = true;
    std::optional<bool> supportingObjects = true;
    int64_t textureSize = 1024;

    bool operator==(const SourcedWorldSettings&) const = default;
};

void to_json(Json& j, const SourcedWorldSettings& settings);
void from_json(const Json& j, SourcedWorldSettings& settings);

// Detail of the forest world. `shadows` is the shadow size in pixels, 0 for off;
// an absent `supportingObjects` counts as on. Every key but `supportingObjects`
// is required when decoding.
struct ForestRenderingSettings {
    bool enabled = true;
    int64_t textureSize = 1024;
    std::optional<bool> supportingObjects = true;
    int64_t shadows = 1024;
    bool wind = true;
    bool fallingLeaves = true;

    bool operator==(const ForestRenderingSettings&) const = default;
};

void to_json(Json& j, const ForestRenderingSettings& settings);
void from_json(const Json& j, ForestRenderingSettings& settings);

// The detail settings of one rendered scene, carried by every frame input and part
// of the key of the output's cache of world backends. `fluidGrid` is the raw value
// of a fluid-field detail, kept as text so an unknown value survives unchanged.
// Optional fields are written only when present; the others are required.
struct RenderSceneSettings {
    std::optional<bool> frameInterpolation;
    std::optional<std::string> fluidGrid;
    RenderDetail simulation = RenderDetail::full;
    RenderDetail particles = RenderDetail::full;
    RenderDetail atmosphere = RenderDetail::full;
    RenderDetail geometry = RenderDetail::full;
    bool liveTransitions = true;
    bool prewarming = true;
    std::optional<SourcedWorldSettings> sourcedWorldDetail = SourcedWorldSettings{};
    std::optional<ForestRenderingSettings> sourcedForest = ForestRenderingSettings{};

    bool operator==(const RenderSceneSettings&) const = default;
};

void to_json(Json& j, const RenderSceneSettings& settings);
void from_json(const Json& j, RenderSceneSettings& settings);

// Hashes over every field; an optional hashes a presence marker before its value.
size_t hashValue(const SourcedWorldSettings& settings);
size_t hashValue(const ForestRenderingSettings& settings);
size_t hashValue(const RenderSceneSettings& settings);

} // namespace velorama

template <> struct std::hash<velorama::SourcedWorldSettings> {
    size_t operator()(const velorama::SourcedWorldSettings& s) const noexcept { return velorama::hashValue(s); }
};
template <> struct std::hash<velorama::ForestRenderingSettings> {
    size_t operator()(const velorama::ForestRenderingSettings& s) const noexcept { return velorama::hashValue(s); }
};
template <> struct std::hash<velorama::RenderSceneSettings> {
    size_t operator()(const velorama::RenderSceneSettings& s) const noexcept { return velorama::hashValue(s); }
};
