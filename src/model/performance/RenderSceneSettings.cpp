/*
 * Codes the scene's detail settings to and from JSON and hashes them. The scene record hands its
 * two nested records to their own coders and hashers, and one name table serves both directions of
 * the detail enum. Each record decoder fills a local value and assigns it last, so a key that
 * throws leaves the caller's record untouched. The hashes are built from two small mixing helpers
 * whose result depends on field order.
 */
#include "model/performance/RenderSceneSettings.h"

#include <functional>

namespace velorama {

namespace {

constexpr json::EnumCase<RenderDetail> kDetailCases[] = {
    {RenderDetail::low, "low"},
    {RenderDetail::medium, "medium"},
    {RenderDetail::high, "high"},
    {RenderDetail::full, "full"},
};

// Mixes one value into the running hash. The shifted seed makes the order of calls matter, so
// swapping the values of two fields normally changes the result. The added constant makes even a
// zero count: seed 0 with value 0 gives the constant, not 0.
void combine(size_t& seed, size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// An absent value takes one mixing step (0) and a present one takes two (1, then its hash), so an
// absent bool and a present false are mixed differently.
template <class T> void combineOptional(size_t& seed, const std::optional<T>& value)
{
    combine(seed, value.has_value() ? 1 : 0);
    if (value) combine(seed, std::hash<T>{}(*value));
}

} // namespace

const char* rawValue(RenderDetail detail) { return json::encodeEnum(detail, kDetailCases); }

std::optional<RenderDetail> renderDetailFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kDetailCases);
}

float renderDetailScale(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return 0.35f;
    case RenderDetail::medium: return 0.55f;
    case RenderDetail::high: return 0.78f;
    case RenderDetail::full: return 1.0f;
    }
    return 1.0f;
}

void to_json(Json& j, RenderDetail detail) { j = rawValue(detail); }

void from_json(const Json& j, RenderDetail& detail) { detail = json::decodeEnum(j, kDetailCases, "RenderDetail"); }

void to_json(Json& j, const SourcedWorldSettings& s)
{
    j = Json::object();
    j["enabled"] = s.enabled;
    if (s.supportingObjects) j["supportingObjects"] = *s.supportingObjects;
    j["textureSize"] = s.textureSize;
}

void from_json(const Json& j, SourcedWorldSettings& s)
{
    // No key below is required, so the shape has to be checked explicitly.
    if (!j.is_object()) throw DecodingError("SourcedWorldSettings: expected an object");
    SourcedWorldSettings decoded;
    decoded.enabled = json::optionalBool(j, "enabled").value_or(true);
    // A missing key becomes an explicit true. A record holding no value is written without the key
    // and therefore reads back as true, which does not compare equal to the original.
    decoded.supportingObjects = json::optionalBool(j, "supportingObjects").value_or(true);
    decoded.textureSize = json::optionalInt(j, "textureSize").value_or(1024);
    s = decoded;
}

void to_json(Json& j, const ForestRenderingSettings& s)
{
    j = Json::object();
    j["enabled"] = s.enabled;
    j["textureSize"] = s.textureSize;
    if (s.supportingObjects) j["supportingObjects"] = *s.supportingObjects;
    j["shadows"] = s.shadows;
    j["wind"] = s.wind;
    j["fallingLeaves"] = s.fallingLeaves;
}

void from_json(const Json& j, ForestRenderingSettings& s)
{
    ForestRenderingSettings decoded;
    decoded.enabled = json::requireBool(j, "enabled");
    decoded.textureSize = json::requireInt(j, "textureSize");
    // Unlike in SourcedWorldSettings, a missing key stays absent, so this field survives a round
    // trip unchanged.
    decoded.supportingObjects = json::optionalBool(j, "supportingObjects");
    decoded.shadows = json::requireInt(j, "shadows");
    decoded.wind = json::requireBool(j, "wind");
    decoded.fallingLeaves = json::requireBool(j, "fallingLeaves");
    s = decoded;
}

void to_json(Json& j, const RenderSceneSettings& s)
{
    j = Json::object();
    if (s.frameInterpolation) j["frameInterpolation"] = *s.frameInterpolation;
    if (s.fluidGrid) j["fluidGrid"] = *s.fluidGrid;
    j["simulation"] = s.simulation;
    j["particles"] = s.particles;
    j["atmosphere"] = s.atmosphere;
    j["geometry"] = s.geometry;
    j["liveTransitions"] = s.liveTransitions;
    j["prewarming"] = s.prewarming;
    if (s.sourcedWorldDetail) j["sourcedWorldDetail"] = *s.sourcedWorldDetail;
    if (s.sourcedForest) j["sourcedForest"] = *s.sourcedForest;
}

void from_json(const Json& j, RenderSceneSettings& s)
{
    RenderSceneSettings decoded;
    decoded.frameInterpolation = json::optionalBool(j, "frameInterpolation");
    decoded.fluidGrid = json::optionalString(j, "fluidGrid");
    decoded.simulation = json::requireMember(j, "simulation").get<RenderDetail>();
    decoded.particles = json::requireMember(j, "particles").get<RenderDetail>();
    decoded.atmosphere = json::requireMember(j, "atmosphere").get<RenderDetail>();
    decoded.geometry = json::requireMember(j, "geometry").get<RenderDetail>();
    decoded.liveTransitions = json::requireBool(j, "liveTransitions");
    decoded.prewarming = json::requireBool(j, "prewarming");
    // A default-constructed record already holds nested settings. Without this reset a missing key
    // would decode as those defaults instead of as absent, and a record written without the key
    // would change on reading.
    decoded.sourcedWorldDetail.reset();
    if (const Json* world = json::optionalMember(j, "sourcedWorldDetail"))
        decoded.sourcedWorldDetail = world->get<SourcedWorldSettings>();
    decoded.sourcedForest.reset();
    if (const Json* forest = json::optionalMember(j, "sourcedForest"))
        decoded.sourcedForest = forest->get<ForestRenderingSettings>();
    s = decoded;
}

size_t hashValue(const SourcedWorldSettings& s)
{
    size_t seed = 0;
    combine(seed, std::hash<bool>{}(s.enabled));
    combineOptional(seed, s.supportingObjects);
    combine(seed, std::hash<int64_t>{}(s.textureSize));
    return seed;
}

size_t hashValue(const ForestRenderingSettings& s)
{
    size_t seed = 0;
    combine(seed, std::hash<bool>{}(s.enabled));
    combine(seed, std::hash<int64_t>{}(s.textureSize));
    combineOptional(seed, s.supportingObjects);
    combine(seed, std::hash<int64_t>{}(s.shadows));
    combine(seed, std::hash<bool>{}(s.wind));
    combine(seed, std::hash<bool>{}(s.fallingLeaves));
    return seed;
}

size_t hashValue(const RenderSceneSettings& s)
{
    size_t seed = 0;
    combineOptional(seed, s.frameInterpolation);
    combineOptional(seed, s.fluidGrid);
    // These four share one type and often one value, so only their fixed order in this list tells
    // them apart in the hash.
    for (RenderDetail d : {s.simulation, s.particles, s.atmosphere, s.geometry})
        combine(seed, static_cast<size_t>(d));
    combine(seed, std::hash<bool>{}(s.liveTransitions));
    combine(seed, std::hash<bool>{}(s.prewarming));
    // Reaches the nested hashValue overloads above through the std::hash specializations in the
    // header.
    combineOptional(seed, s.sourcedWorldDetail);
    combineOptional(seed, s.sourcedForest);
    return seed;
}

} // namespace velorama
