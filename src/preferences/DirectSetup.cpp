/*
 * Writes one setup as a JSON object and reads it back. writeJson serves both the entries of the
 * setups array and lastSetup, so it writes only the object and leaves the key to its caller.
 * from_json works on an already parsed tree and checks types through the json helpers and the two
 * local functions. Both sides must agree on which members are optional, because the reader refuses
 * a document that lacks a required one.
 */
#include "preferences/DirectSetup.h"

#include <cmath>

namespace velorama {

namespace {

std::vector<std::string> stringArray(const Json& value, std::string_view what)
{
    if (!value.is_array()) throw DecodingError(std::string(what) + ": expected an array, found " + value.type_name());
    std::vector<std::string> strings;
    strings.reserve(value.size());
    for (const auto& element : value) strings.push_back(json::decodeString(element, what));
    return strings;
}

// The type check protects the loops over items(): for an array the library would supply the
// indices "0", "1" and so on as keys, and these would pass for names.
const Json& requireObject(const Json& object, std::string_view key)
{
    const Json& value = json::requireMember(object, key);
    if (!value.is_object()) throw DecodingError(std::string(key) + ": expected an object, found " + value.type_name());
    return value;
}

} // namespace

void writeJson(JsonWriter& w, const DirectSetup& s)
{
    auto optionalString = [&](const char* key, const std::optional<std::string>& value) {
        if (!value) return;
        w.key(key);
        w.string(*value);
    };
    // Inside writeJson this name hides the reading function above. Unlike optionalString it writes
    // its key even for an empty list, as [], since the reader requires the member.
    auto stringArray = [&](const char* key, const std::vector<std::string>& values) {
        w.key(key);
        w.beginArray();
        for (const auto& value : values) w.string(value);
        w.endArray();
    };

    w.beginObject();
    w.key("id");
    w.uuid(s.id);
    w.key("name");
    w.string(s.name);
    optionalString("sourceID", s.sourceID);
    if (s.station) {
        w.key("station");
        writeJson(w, *s.station);
    }
    w.key("visualID");
    w.string(s.visualID);
    if (s.savedLookID) {
        w.key("savedLookID");
        w.uuid(*s.savedLookID);
    }
    w.key("parameters");
    w.beginObject();
    // A std::map iterates in key order, so equal parameters give the same text each time. A map
    // without entries still yields {}, which the reader needs.
    for (const auto& [name, value] : s.parameters) {
        w.key(name);
        w.number(value, "parameters");
    }
    w.endObject();
    stringArray("rotation", s.rotation);
    stringArray("excluded", s.excluded);
    w.key("presets");
    w.beginObject();
    for (const auto& [world, look] : s.presets) {
        w.key(world);
        w.uuid(look);
    }
    w.endObject();
    w.key("energy");
    w.number(s.energy, "energy");
    w.key("automatic");
    w.boolean(s.automatic);
    w.key("interval");
    w.integer(s.interval);
    w.key("autoStyle");
    w.string(rawValue(s.autoStyle));
    w.key("display");
    w.string(s.display);
    optionalString("midiSource", s.midiSource);
    if (s.midiProfileID) {
        w.key("midiProfileID");
        w.uuid(*s.midiProfileID);
    }
    w.endObject();
}

void from_json(const Json& j, DirectSetup& s)
{
    if (!j.is_object()) throw DecodingError(std::string("setup: expected an object, found ") + j.type_name());
    // The struct's defaults do not fill gaps here: each non-optional field is a required member
    // and gets overwritten. Only the optional ones may stay empty.
    DirectSetup d;
    d.id = json::decodeUuid(json::requireMember(j, "id"), "id");
    d.name = json::requireString(j, "name");
    d.sourceID = json::optionalString(j, "sourceID");
    if (const Json* station = json::optionalMember(j, "station")) d.station = station->get<RadioStation>();
    d.visualID = json::requireString(j, "visualID");
    if (const Json* look = json::optionalMember(j, "savedLookID")) d.savedLookID = json::decodeUuid(*look, "savedLookID");
    // The names are free, so any key is accepted and only its value is checked. An empty object
    // leaves the map empty.
    for (const auto& [name, value] : requireObject(j, "parameters").items())
        d.parameters[name] = json::decodeDouble(value, "parameters");
    d.rotation = stringArray(json::requireMember(j, "rotation"), "rotation");
    d.excluded = stringArray(json::requireMember(j, "excluded"), "excluded");
    for (const auto& [world, look] : requireObject(j, "presets").items())
        d.presets[world] = json::decodeUuid(look, "presets");
    d.energy = json::decodeFloat32(json::requireMember(j, "energy"), "energy");
    d.automatic = json::requireBool(j, "automatic");
    // Taken as it stands: an interval of 5 stays 5 in the setup, since no range is applied while
    // decoding.
    d.interval = json::requireInt(j, "interval");
    d.autoStyle = json::requireMember(j, "autoStyle").get<AutoStyle>();
    d.display = json::requireString(j, "display");
    d.midiSource = json::optionalString(j, "midiSource");
    if (const Json* profile = json::optionalMember(j, "midiProfileID"))
        d.midiProfileID = json::decodeUuid(*profile, "midiProfileID");
    // Reached only when all members decoded, so a failure leaves the caller's setup as it was.
    s = std::move(d);
}

} // namespace velorama
