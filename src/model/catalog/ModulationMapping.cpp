/*
 * Turns a raw modulation input into a bounded output value, and codes mappings with their sources
 * and targets as JSON. Writing goes member by member through a JsonWriter; reading takes parsed
 * Json and throws DecodingError when the shape is wrong. A source or target is an object whose one
 * case-name key holds an object with that case's payload. The name tables, the variant indexes and
 * the decoding switches must therefore keep the same order.
 */
#include "model/catalog/ModulationMapping.h"

#include "platform/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velorama {

double ModulationMapping::shapedValue(double raw) const
{
    // NaN and both infinities count as 0, so +infinity does not become 1, while a finite 1.7 does.
    double x = (!std::isfinite(raw) || raw <= 0.0) ? 0.0 : std::min(raw, 1.0);
    // Inverting comes before the curve, and the order matters: raw 0.25 with easeIn gives 0.75² =
    // 0.5625, where inverting afterwards would give 0.9375.
    if (isInverted) x = 1.0 - x;
    // Each curve maps 0 to 0 and 1 to 1 and stays between them. At 0.5 they give linear 0.5,
    // easeIn 0.25, easeOut 0.75, smoothStep 0.5 and exponential, which is a cube, 0.125.
    switch (curve) {
    case ModulationCurve::linear: break;
    case ModulationCurve::easeIn: x = x * x; break;
    case ModulationCurve::easeOut: x = 1.0 - (1.0 - x) * (1.0 - x); break;
    case ModulationCurve::smoothStep: x = x * x * (3.0 - 2.0 * x); break;
    case ModulationCurve::exponential: x = x * x * x; break;
    }
    // Each limit falls back on its own, and the swap then accepts them in either order: minimum 2
    // with a NaN maximum becomes the range 1 to 2.
    double low = std::isfinite(minimum) ? minimum : 0.0;
    double high = std::isfinite(maximum) ? maximum : 1.0;
    if (low > high) std::swap(low, high);
    // With both factors finite and x within 0–1, v can overflow but cannot be NaN, which would
    // slip past both comparisons below.
    const double a = std::isfinite(amount) ? amount : 0.0;
    const double o = std::isfinite(offset) ? offset : 0.0;
    const double v = o + x * a;
    // An overflow to ±infinity lands on the nearer end.
    if (v <= low) return low;
    if (v > high) return high;
    return v;
}

namespace {

// Used both when no case name is present and when there is more than one.
constexpr const char* invalidKeyCount = "Invalid number of keys found, expected one.";

// Indexed by the variant's index when writing, and the position found here selects the case when
// reading, so the order must match both.
constexpr std::array<std::string_view, 10> sourceCaseNames{
    "audioBand", "audioFeature", "beatPhase", "beatPulse", "barPhase", "semanticEvent", "midiCC", "osc", "lfo", "random"};
// Bound by the same order rule as the source names, for the target's variant and its decoding
// switch.
constexpr std::array<std::string_view, 3> targetCaseNames{"globalIntensity", "visualParameter", "layerProperty"};

// The one member of an enumeration object whose name is a case name; its
// index among the cases and the inner object it holds.
template <size_t N>
std::pair<size_t, const Json*> soleCase(const Json& json, const std::array<std::string_view, N>& names,
                                        std::string_view what)
{
    if (!json.is_object()) throw DecodingError(std::string(what) + ": expected an object");
    std::optional<size_t> found;
    const Json* inner = nullptr;
    // Keys that are no case name are passed over: an object with "lfo" and "note" reads as lfo,
    // while one with "lfo" and "random" throws.
    for (auto it = json.begin(); it != json.end(); ++it) {
        for (size_t i = 0; i < N; ++i) {
            if (it.key() != names[i]) continue;
            if (found) throw DecodingError(invalidKeyCount);
            found = i;
            inner = &it.value();
        }
    }
    if (!found) throw DecodingError(invalidKeyCount);
    // Holds for cases without a payload too: beatPhase needs an empty object, not null or true.
    if (!inner->is_object()) throw DecodingError(std::string(names[*found]) + ": expected an object");
    // The pointer refers into json, so it must not be used after json is gone.
    return {*found, inner};
}

uint8_t decodeByte(const Json& value, std::string_view what)
{
    // Checked at full width before narrowing; otherwise 256 would wrap to 0.
    const int64_t v = json::decodeInt(value, what);
    if (v < 0 || v > 255) throw DecodingError(std::string(what) + ": integer out of range");
    return uint8_t(v);
}

uint64_t decodeUInt64(const Json& value, std::string_view what)
{
    // Taking unsigned numbers directly keeps seeds above the signed 64-bit maximum; the signed
    // path below then has only negative values left to refuse.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    const int64_t v = json::decodeInt(value, what);
    if (v < 0) throw DecodingError(std::string(what) + ": integer out of range");
    return uint64_t(v);
}

void emptyObject(JsonWriter& writer)
{
    writer.beginObject();
    writer.endObject();
}

// Wraps a case's single unnamed value under the key "_0", which from_json looks up again: an audio
// band named bass becomes {"audioBand":{"_0":"bass"}}.
void unlabelled(JsonWriter& writer, std::string_view text)
{
    writer.beginObject();
    writer.key("_0");
    writer.string(text);
    writer.endObject();
}

void member(JsonWriter& writer, std::string_view key, double value)
{
    writer.key(key);
    writer.number(value, key);
}

} // namespace

void writeJson(JsonWriter& writer, const ModulationSource& value)
{
    writer.beginObject();
    writer.key(sourceCaseNames[value.value.index()]);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ModulationSource::AudioBand> ||
                          std::is_same_v<T, ModulationSource::AudioFeature>) {
                unlabelled(writer, c.name);
            } else if constexpr (std::is_same_v<T, ModulationSource::SemanticEvent>) {
                unlabelled(writer, rawValue(c.event));
            } else if constexpr (std::is_same_v<T, ModulationSource::MidiCC>) {
                writer.beginObject();
                // A missing channel is left out instead of being written as null, and the reader
                // turns its absence back into an empty optional.
                if (c.channel) {
                    writer.key("channel");
                    writer.integer(*c.channel);
                }
                writer.key("controller");
                writer.integer(c.controller);
                writer.endObject();
            } else if constexpr (std::is_same_v<T, ModulationSource::Osc>) {
                writer.beginObject();
                writer.key("path");
                writer.string(c.path);
                writer.endObject();
            } else if constexpr (std::is_same_v<T, ModulationSource::Lfo>) {
                writer.beginObject();
                member(writer, "rate", c.rate);
                member(writer, "phase", c.phase);
                writer.endObject();
            } else if constexpr (std::is_same_v<T, ModulationSource::Random>) {
                writer.beginObject();
                writer.key("seed");
                // Written as integer digits, so all 64 bits survive; a double would round seeds
                // above 2^53.
                writer.raw(std::to_string(c.seed));
                writer.endObject();
            } else {
                // Beat phase, beat pulse and bar phase end up here. A new alternative with a
                // payload needs its own branch above, or its payload would be dropped without an
                // error.
                emptyObject(writer);
            }
        },
        value.value);
    writer.endObject();
}

void from_json(const Json& json, ModulationSource& value)
{
    const auto [index, inner] = soleCase(json, sourceCaseNames, "source");
    const Json& payload = *inner;
    // The numbers are positions in sourceCaseNames; soleCase returns nothing above 9, so default
    // means random.
    switch (index) {
    case 0: value = ModulationSource::audioBand(json::requireString(payload, "_0")); break;
    case 1: value = ModulationSource::audioFeature(json::requireString(payload, "_0")); break;
    case 2: value = ModulationSource::beatPhase(); break;
    case 3: value = ModulationSource::beatPulse(); break;
    case 4: value = ModulationSource::barPhase(); break;
    case 5:
        value = ModulationSource::semanticEvent(json::decodeCodedEnum<PerformanceEvent>(json::requireMember(payload, "_0")));
        break;
    case 6: {
        std::optional<uint8_t> channel;
        if (const Json* c = json::optionalMember(payload, "channel")) channel = decodeByte(*c, "channel");
        value = ModulationSource::midiCC(channel, decodeByte(json::requireMember(payload, "controller"), "controller"));
        break;
    }
    case 7: value = ModulationSource::osc(json::requireString(payload, "path")); break;
    case 8:
        value = ModulationSource::lfo(json::requireDouble(payload, "rate"), json::requireDouble(payload, "phase"));
        break;
    default: value = ModulationSource::random(decodeUInt64(json::requireMember(payload, "seed"), "seed")); break;
    }
}

void writeJson(JsonWriter& writer, const ModulationTarget& value)
{
    writer.beginObject();
    writer.key(targetCaseNames[value.value.index()]);
    if (const auto* parameter = value.as<ModulationTarget::VisualParameter>()) {
        unlabelled(writer, parameter->name);
    } else if (const auto* property = value.as<ModulationTarget::LayerProperty>()) {
        writer.beginObject();
        writer.key("layerID");
        writer.string(property->layerID.toString());
        writer.key("property");
        writer.string(property->property);
        writer.endObject();
    } else {
        emptyObject(writer);
    }
    writer.endObject();
}

void from_json(const Json& json, ModulationTarget& value)
{
    const auto [index, inner] = soleCase(json, targetCaseNames, "target");
    switch (index) {
    case 0: value = ModulationTarget::globalIntensity(); break;
    case 1: value = ModulationTarget::visualParameter(json::requireString(*inner, "_0")); break;
    // Position 2, the last that soleCase can return for a target.
    default:
        value = ModulationTarget::layerProperty(json::decodeUuid(json::requireMember(*inner, "layerID"), "layerID"),
                                                json::requireString(*inner, "property"));
        break;
    }
}

void writeJson(JsonWriter& writer, const ModulationMapping& value)
{
    // Keys are written in a fixed order and none is left out, since the reader requires each of
    // them.
    writer.beginObject();
    writer.key("id");
    writer.string(value.id.toString());
    writer.key("source");
    writeJson(writer, value.source);
    writer.key("target");
    writeJson(writer, value.target);
    member(writer, "amount", value.amount);
    member(writer, "offset", value.offset);
    member(writer, "minimum", value.minimum);
    member(writer, "maximum", value.maximum);
    member(writer, "attackSeconds", value.attackSeconds);
    member(writer, "releaseSeconds", value.releaseSeconds);
    writer.key("curve");
    writer.string(rawValue(value.curve));
    writer.key("combineMode");
    writer.string(rawValue(value.combineMode));
    writer.key("isInverted");
    writer.boolean(value.isInverted);
    writer.key("isEnabled");
    writer.boolean(value.isEnabled);
    writer.endObject();
}

void from_json(const Json& json, ModulationMapping& value)
{
    if (!json.is_object()) throw DecodingError("modulation: expected an object");
    // Members are assigned as they are read, so after an exception value may hold a mix of old and
    // new fields.
    value.id = json::decodeUuid(json::requireMember(json, "id"), "id");
    from_json(json::requireMember(json, "source"), value.source);
    from_json(json::requireMember(json, "target"), value.target);
    value.amount = json::requireDouble(json, "amount");
    value.offset = json::requireDouble(json, "offset");
    // The limits are not compared here: a minimum above the maximum is kept as read, and
    // shapedValue puts the two in order when it uses them.
    value.minimum = json::requireDouble(json, "minimum");
    value.maximum = json::requireDouble(json, "maximum");
    value.attackSeconds = json::requireDouble(json, "attackSeconds");
    value.releaseSeconds = json::requireDouble(json, "releaseSeconds");
    value.curve = json::decodeCodedEnum<ModulationCurve>(json::requireMember(json, "curve"));
    value.combineMode = json::decodeCodedEnum<ModulationCombineMode>(json::requireMember(json, "combineMode"));
    value.isInverted = json::requireBool(json, "isInverted");
    value.isEnabled = json::requireBool(json, "isEnabled");
}

} // namespace velorama
