/*
 * Turns controller profiles into JSON text and back. The two functions at the end are the way in;
 * the JSON library finds the to_json and from_json overloads by argument type, and they nest from
 * the profile through its mappings to each message match, destination and value transform. Both
 * directions stop at the first error by throwing, so a bad mapping fails the whole profile and is
 * not skipped.
 */
#include "control/MIDIControllerProfile.h"

#include <cmath>

namespace velorama {

namespace {

Json finite(float value, std::string_view what)
{
    // JSON has no NaN or infinity, and the library would write null in their place, losing the
    // number without an error.
    if (!std::isfinite(value)) throw EncodingError(std::string(what) + " is not a finite number");
    return value;
}

std::optional<uint8_t> optionalByte(const Json& object, std::string_view key)
{
    auto v = json::optionalInt(object, key);
    if (!v) return std::nullopt;
    // The test precedes the cast because narrowing would wrap: 256 would become 0 and match a
    // different control.
    if (*v < 0 || *v > 255) throw DecodingError(std::string(key) + ": out of range");
    return uint8_t(*v);
}

const Json& requireObject(const Json& object, std::string_view key)
{
    const Json& member = json::requireMember(object, key);
    if (!member.is_object()) throw DecodingError(std::string(key) + ": expected an object");
    return member;
}

} // namespace

void to_json(Json& j, const ControlDestination& value)
{
    // The one key names the alternative and its payload sits under "_0": a parameter called "glow"
    // becomes {"visualParameter":{"_0":"glow"}}, while intensity becomes {"intensity":{}}.
    j = Json::object();
    if (auto* p = std::get_if<ControlDestination::Performance>(&value.value)) {
        j["performance"] = Json{{"_0", rawValue(p->event)}};
    } else if (auto* v = std::get_if<ControlDestination::VisualParameter>(&value.value)) {
        j["visualParameter"] = Json{{"_0", v->parameterID}};
    } else if (std::holds_alternative<ControlDestination::Intensity>(value.value)) {
        j["intensity"] = Json::object();
    } else {
        // An alternative added to the variant without a branch of its own would end up here and be
        // written as autoMode.
        j["autoMode"] = Json::object();
    }
}

void from_json(const Json& j, ControlDestination& value)
{
    if (!j.is_object()) throw DecodingError("ControlDestination: expected an object");
    static constexpr std::string_view names[] = {"performance", "visualParameter", "intensity", "autoMode"};
    int found = 0;
    std::string_view key;
    for (auto name : names) {
        if (j.contains(name)) {
            ++found;
            key = name;
        }
    }
    // Two known keys are refused as firmly as none, since {"intensity":{},"autoMode":{}} does not
    // say which is meant. Keys outside the list are not counted.
    if (found != 1) throw DecodingError("Invalid number of keys found, expected one.");
    // The payload must be an object even where nothing is read from it, so {"intensity":true}
    // fails and {"intensity":{}} passes.
    const Json& payload = requireObject(j, key);
    if (key == "performance") {
        value = ControlDestination::performance(json::decodeCodedEnum<PerformanceEvent>(json::requireMember(payload, "_0")));
    } else if (key == "visualParameter") {
        value = ControlDestination::visualParameter(json::requireString(payload, "_0"));
    } else if (key == "intensity") {
        value = ControlDestination::intensity();
    } else {
        value = ControlDestination::autoMode();
    }
}

void to_json(Json& j, const MIDIMessageMatch& value)
{
    j = Json::object();
    j["kind"] = value.kind;
    // An unset channel or number is left out of the object, not written as null.
    if (value.channel) j["channel"] = *value.channel;
    if (value.number) j["number"] = *value.number;
}

void from_json(const Json& j, MIDIMessageMatch& value)
{
    if (!j.is_object()) throw DecodingError("MIDIMessageMatch: expected an object");
    value.kind = json::decodeCodedEnum<MIDIMessageKind>(json::requireMember(j, "kind"));
    value.channel = optionalByte(j, "channel");
    value.number = optionalByte(j, "number");
}

void to_json(Json& j, const MIDIValueTransform& value)
{
    // A braced list of pairs that each begin with a string becomes a JSON object. One non-finite
    // number here ends the encoding of the whole profile.
    j = Json{{"minimum", finite(value.minimum, "minimum")},
             {"maximum", finite(value.maximum, "maximum")},
             {"inverted", value.inverted},
             {"curve", finite(value.curve, "curve")}};
}

void from_json(const Json& j, MIDIValueTransform& value)
{
    if (!j.is_object()) throw DecodingError("MIDIValueTransform: expected an object");
    value.minimum = json::decodeFloat32(json::requireMember(j, "minimum"), "minimum");
    value.maximum = json::decodeFloat32(json::requireMember(j, "maximum"), "maximum");
    value.inverted = json::requireBool(j, "inverted");
    value.curve = json::decodeFloat32(json::requireMember(j, "curve"), "curve");
}

void to_json(Json& j, const MIDIControlMapping& value)
{
    j = Json::object();
    j["id"] = value.id.toString();
    if (value.devicePersistentID) j["devicePersistentID"] = *value.devicePersistentID;
    j["message"] = value.message;
    j["destination"] = value.destination;
    j["behavior"] = value.behavior;
    j["valueTransform"] = value.valueTransform;
}

// Fields are assigned one by one, so a throw part way leaves the value partly overwritten.
// Decoding through get avoids that for its caller, because it fills a fresh object and returns it
// only on success.
void from_json(const Json& j, MIDIControlMapping& value)
{
    if (!j.is_object()) throw DecodingError("MIDIControlMapping: expected an object");
    value.id = json::decodeUuid(json::requireMember(j, "id"), "id");
    value.devicePersistentID = json::optionalString(j, "devicePersistentID");
    value.message = json::requireMember(j, "message").get<MIDIMessageMatch>();
    value.destination = json::requireMember(j, "destination").get<ControlDestination>();
    value.behavior = json::decodeCodedEnum<MIDIControlBehavior>(json::requireMember(j, "behavior"));
    value.valueTransform = json::requireMember(j, "valueTransform").get<MIDIValueTransform>();
}

void to_json(Json& j, const MIDIControllerProfile& value)
{
    j = Json::object();
    j["id"] = value.id.toString();
    j["deviceFingerprint"] = value.deviceFingerprint;
    j["friendlyName"] = value.friendlyName;
    // Set even when there are no mappings: the loop alone would then leave the key out, and
    // decoding requires an array under it.
    j["mappings"] = Json::array();
    for (const auto& m : value.mappings) j["mappings"].push_back(m);
    j["softTakeoverEnabled"] = value.softTakeoverEnabled;
    j["receivesClock"] = value.receivesClock;
}

void from_json(const Json& j, MIDIControllerProfile& value)
{
    if (!j.is_object()) throw DecodingError("MIDIControllerProfile: expected an object");
    value.id = json::decodeUuid(json::requireMember(j, "id"), "id");
    value.deviceFingerprint = json::requireString(j, "deviceFingerprint");
    value.friendlyName = json::requireString(j, "friendlyName");
    const Json& mappings = json::requireMember(j, "mappings");
    // Iterating would also work on an object or a single value, so the type is tested before the
    // loop.
    if (!mappings.is_array()) throw DecodingError("mappings: expected an array");
    // The loop appends, so a value used before would otherwise keep its old mappings ahead of the
    // decoded ones.
    value.mappings.clear();
    for (const auto& m : mappings) value.mappings.push_back(m.get<MIDIControlMapping>());
    value.softTakeoverEnabled = json::requireBool(j, "softTakeoverEnabled");
    value.receivesClock = json::requireBool(j, "receivesClock");
}

std::string encodeProfile(const MIDIControllerProfile& profile)
{
    // The default json keeps object keys in a std::map, so every level comes out sorted.
    const Json j = profile;
    // The text is indented by two spaces. For a string that is not valid UTF-8, dump throws the
    // library's own exception, not an EncodingError.
    return j.dump(2);
}

MIDIControllerProfile decodeProfile(std::string_view text)
{
    Json j;
    try {
        // Empty text and anything after the closing brace fail here as well as broken syntax.
        j = Json::parse(text);
    } catch (const Json::exception& e) {
        throw DecodingError(e.what());
    }
    try {
        return j.get<MIDIControllerProfile>();
    } catch (const DecodingError&) {
        // Rethrown as it is, so the message that names the offending field reaches the caller.
        throw;
    } catch (const Json::exception& e) {
        // Library exceptions raised while fields are read are converted too, so a caller handles
        // bad syntax and bad content with the one DecodingError.
        throw DecodingError(e.what());
    }
}

} // namespace velorama
