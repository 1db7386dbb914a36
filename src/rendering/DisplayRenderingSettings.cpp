/*
 * Converts display rendering settings to and from JSON, with two ways of reading. The strict
 * from_json throws at the first missing required or unreadable field, while
 * decodeReadableDisplayRenderingSettings keeps what it can read, leaves the rest at their defaults
 * and lists the problems. Both walk the kFields table, whereas to_json names each field itself, so
 * a new field needs an entry in both places. The fine-tuning overrides have their own strict pair
 * and, for the tolerant path, a reader that goes key by key.
 */
#include "rendering/DisplayRenderingSettings.h"

#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

// A value that T cannot be read from throws instead of giving nullopt, and readableOverrides()
// relies on that to report the key.
template <class T> std::optional<T> optionalCoded(const Json& object, std::string_view key)
{
    if (const Json* value = json::optionalMember(object, key)) return value->get<T>();
    return std::nullopt;
}

// One table of fields serves the strict decoder and the one that keeps what it can read.
struct Field {
    const char* key;
    // Strict reading throws when a required key is missing; the tolerant reader lists it as
    // "(missing)" and keeps the default. A missing optional key passes without notice in both.
    bool required;
    void (*decode)(const Json& value, DisplayRenderingSettings& s);
};

// The order decides which error strict reading throws first and how the tolerant reader's list is
// sorted.
const Field kFields[] = {
    {"richness", false, [](const Json& v, DisplayRenderingSettings& s) { s.richness = json::decodeInt(v, "richness"); }},
    {"qualityLevel", false,
     [](const Json& v, DisplayRenderingSettings& s) { s.qualityLevel = json::decodeInt(v, "qualityLevel"); }},
    {"customMode", false,
     [](const Json& v, DisplayRenderingSettings& s) { s.customMode = json::decodeBool(v, "customMode"); }},
    {"fineTuning", false, [](const Json& v, DisplayRenderingSettings& s) { s.fineTuning = v.get<EffectsOverrides>(); }},
    {"connection", false, [](const Json& v, DisplayRenderingSettings& s) { s.connection = v.get<DisplayConnection>(); }},
    {"automaticEffects", false,
     [](const Json& v, DisplayRenderingSettings& s) { s.automaticEffects = json::decodeBool(v, "automaticEffects"); }},
    {"renderResolution", false,
     [](const Json& v, DisplayRenderingSettings& s) { s.renderResolution = v.get<DisplayRenderResolution>(); }},
    {"resolution", true, [](const Json& v, DisplayRenderingSettings& s) { s.resolution = v.get<DisplayRenderResolution>(); }},
    {"fourKQuality", true,
     [](const Json& v, DisplayRenderingSettings& s) { s.fourKQuality = json::decodeInt(v, "fourKQuality"); }},
    {"motion", true, [](const Json& v, DisplayRenderingSettings& s) { s.motion = v.get<DisplayMotionRendering>(); }},
    {"hdrEnabled", true, [](const Json& v, DisplayRenderingSettings& s) { s.hdrEnabled = json::decodeBool(v, "hdrEnabled"); }},
    {"hdrStrength", true,
     [](const Json& v, DisplayRenderingSettings& s) { s.hdrStrength = json::decodeDouble(v, "hdrStrength"); }},
    {"protectPerformance", true,
     [](const Json& v, DisplayRenderingSettings& s) { s.protectPerformance = json::decodeBool(v, "protectPerformance"); }},
    {"fillPicture", true,
     [](const Json& v, DisplayRenderingSettings& s) { s.fillPicture = json::decodeBool(v, "fillPicture"); }},
};

// The overrides that can be read, one key at a time: losing one override should not
// lose the others (or the "Custom" quality they make).
EffectsOverrides readableOverrides(const Json& j, std::vector<std::string>& unreadable)
{
    EffectsOverrides o;
    // An override is assigned only after its value has been decoded, so a failing key stays unset
    // and the others still get their turn. If textures cannot be read and shadows is 2, the result
    // holds only shadows = 2 and the list gains an entry starting with "fineTuning.textures".
    auto attempt = [&](const char* key, auto read) {
        try {
            read();
        } catch (const std::exception& e) {
            unreadable.push_back(std::string("fineTuning.") + key + " (" + e.what() + ")");
        }
    };
    attempt("fluid", [&] { o.fluid = json::optionalString(j, "fluid"); });
    attempt("simulation", [&] { o.simulation = optionalCoded<RenderDetail>(j, "simulation"); });
    attempt("particles", [&] { o.particles = optionalCoded<RenderDetail>(j, "particles"); });
    attempt("geometry", [&] { o.geometry = optionalCoded<RenderDetail>(j, "geometry"); });
    attempt("atmosphere", [&] { o.atmosphere = optionalCoded<RenderDetail>(j, "atmosphere"); });
    attempt("textures", [&] { o.textures = json::optionalInt(j, "textures"); });
    attempt("shadows", [&] { o.shadows = json::optionalInt(j, "shadows"); });
    attempt("prewarming", [&] { o.prewarming = json::optionalBool(j, "prewarming"); });
    return o;
}

} // namespace

void to_json(Json& j, const EffectsOverrides& o)
{
    // Starts as an object so that overrides with nothing set are written as {}; a default Json is
    // null, which from_json would refuse.
    j = Json::object();
    if (o.fluid) j["fluid"] = *o.fluid;
    if (o.simulation) j["simulation"] = *o.simulation;
    if (o.particles) j["particles"] = *o.particles;
    if (o.geometry) j["geometry"] = *o.geometry;
    if (o.atmosphere) j["atmosphere"] = *o.atmosphere;
    if (o.textures) j["textures"] = *o.textures;
    if (o.shadows) j["shadows"] = *o.shadows;
    if (o.prewarming) j["prewarming"] = *o.prewarming;
}

void from_json(const Json& j, EffectsOverrides& o)
{
    if (!j.is_object()) throw DecodingError("EffectsOverrides: expected an object");
    // All or nothing: one bad override throws and leaves o as it was.
    EffectsOverrides decoded;
    decoded.fluid = json::optionalString(j, "fluid");
    decoded.simulation = optionalCoded<RenderDetail>(j, "simulation");
    decoded.particles = optionalCoded<RenderDetail>(j, "particles");
    decoded.geometry = optionalCoded<RenderDetail>(j, "geometry");
    decoded.atmosphere = optionalCoded<RenderDetail>(j, "atmosphere");
    decoded.textures = json::optionalInt(j, "textures");
    decoded.shadows = json::optionalInt(j, "shadows");
    decoded.prewarming = json::optionalBool(j, "prewarming");
    o = decoded;
}

void to_json(Json& j, const DisplayRenderingSettings& s)
{
    // JSON has no NaN or infinity, and dump() would write null in place of this required number.
    // The check comes before j is changed.
    if (!std::isfinite(s.hdrStrength)) throw std::invalid_argument("hdrStrength is not a finite number");
    j = Json::object();
    if (s.richness) j["richness"] = *s.richness;
    if (s.qualityLevel) j["qualityLevel"] = *s.qualityLevel;
    if (s.customMode) j["customMode"] = *s.customMode;
    if (s.fineTuning) j["fineTuning"] = *s.fineTuning;
    if (s.connection) j["connection"] = *s.connection;
    if (s.automaticEffects) j["automaticEffects"] = *s.automaticEffects;
    if (s.renderResolution) j["renderResolution"] = *s.renderResolution;
    j["resolution"] = s.resolution;
    j["fourKQuality"] = s.fourKQuality;
    j["motion"] = s.motion;
    j["hdrEnabled"] = s.hdrEnabled;
    j["hdrStrength"] = s.hdrStrength;
    j["protectPerformance"] = s.protectPerformance;
    j["fillPicture"] = s.fillPicture;
}

void from_json(const Json& j, DisplayRenderingSettings& s)
{
    if (!j.is_object()) throw DecodingError(std::string("DisplayRenderingSettings: expected an object, found ") + j.type_name());
    DisplayRenderingSettings decoded;
    for (const Field& field : kFields) {
        // A missing optional key gives a null pointer here, and the field keeps its default.
        const Json* value = field.required ? &json::requireMember(j, field.key) : json::optionalMember(j, field.key);
        if (value) field.decode(*value, decoded);
    }
    s = decoded;
}

DisplayRenderingSettings decodeReadableDisplayRenderingSettings(const Json& j, std::vector<std::string>& unreadable)
{
    DisplayRenderingSettings decoded;
    // Without an object the result is all defaults. The list is only appended to, so entries the
    // caller already had remain.
    if (!j.is_object()) {
        unreadable.push_back(std::string("the document (expected an object, found ") + j.type_name() + ")");
        return decoded;
    }
    for (const Field& field : kFields) {
        // Required keys are looked up as optional too, so that a missing one is listed rather than
        // thrown.
        const Json* value = json::optionalMember(j, field.key);
        if (!value) {
            if (field.required) unreadable.push_back(std::string(field.key) + " (missing)");
            continue;
        }
        // Decoding works on a copy that replaces decoded only on success, so a decoder that throws
        // partway cannot leave a half-changed record.
        DisplayRenderingSettings attempt = decoded;
        try {
            field.decode(*value, attempt);
            decoded = attempt;
        } catch (const std::exception& e) {
            // Fine tuning that is an object but failed as a whole is read again key by key, and is
            // set even if no override survives. Other failures, including fine tuning that is not
            // an object, are listed once under the field's key.
            if (std::string_view(field.key) == "fineTuning" && value->is_object())
                decoded.fineTuning = readableOverrides(*value, unreadable);
            else
                unreadable.push_back(std::string(field.key) + " (" + e.what() + ")");
        }
    }
    return decoded;
}

std::string jsonDescription(const DisplayRenderingSettings& settings)
{
    // The conversion throws for a non-finite hdrStrength, and dump() for a string that is not
    // valid UTF-8; both end in the fixed word below.
    try {
        // Json keeps its keys sorted, so the line reads the same for equal settings.
        return Json(settings).dump();
    } catch (const std::exception&) {
        return "unavailable";
    }
}

} // namespace velorama
