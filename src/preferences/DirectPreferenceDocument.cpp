/*
 * Turns the preferences document into JSON text and back. Encoding streams the fields straight
 * into a JsonWriter; only the sharing settings pass through a Json tree. Decoding parses the whole
 * text into a tree first, and the library's get then calls from_json, which reads member by
 * member. Failures of nested values gain the name of their member on the way up, so the final
 * message leads to the bad one.
 */
#include "preferences/DirectPreferenceDocument.h"

#include "platform/JsonWriter.h"

#include <cmath>
#include <limits>

namespace velorama {

namespace {

// Decodes each element with decode and puts name and index before a failure: a bad third favorite
// reads "favorites[2]: …". Only DecodingError gets this prefix; a library exception passes through
// and is converted in decodePreferenceDocument.
template <class T, class Decode>
std::vector<T> arrayOf(const Json& value, std::string_view what, Decode decode)
{
    if (!value.is_array()) throw DecodingError(std::string(what) + ": expected an array, found " + value.type_name());
    std::vector<T> items;
    items.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        try {
            items.push_back(decode(value[i]));
        } catch (const DecodingError& e) {
            throw DecodingError(std::string(what) + "[" + std::to_string(i) + "]: " + e.what());
        }
    }
    return items;
}

// The single-value counterpart of arrayOf: runs decode and prefixes a failure with the member's
// name, as in "lastSetup: …".
template <class T> T within(std::string_view what, auto decode)
{
    try {
        return decode();
    } catch (const DecodingError& e) {
        throw DecodingError(std::string(what) + ": " + e.what());
    }
}

} // namespace

// The order of the calls below is the order of keys in the file. Any failure leaves by an
// exception, so a partly built text is dropped with the writer and never reaches the caller.
std::string encodePreferenceDocument(const DirectPreferenceDocument& d)
{
    // A setup with a full rotation and its presets takes about 6 KB.
    JsonWriter w(4096 + (d.setups.size() + 1) * 8192);
    // An empty optional writes no key at all, not a null.
    auto optionalString = [&](const char* key, const std::optional<std::string>& value) {
        if (!value) return;
        w.key(key);
        w.string(*value);
    };
    auto boolean = [&](const char* key, bool value) {
        w.key(key);
        w.boolean(value);
    };

    w.beginObject();
    w.key("version");
    w.integer(d.version);
    w.key("genre");
    w.string(rawValue(d.genre));
    if (d.station) {
        w.key("station");
        writeJson(w, *d.station);
    }
    optionalString("sourceID", d.sourceID);
    w.key("favorites");
    w.beginArray();
    for (const auto& station : d.favorites) writeJson(w, station);
    w.endArray();
    w.key("volume");
    w.number(d.volume, "volume");
    boolean("muted", d.muted);
    boolean("autoplay", d.autoplay);
    boolean("automaticRecovery", d.automaticRecovery);
    w.key("radioDelayMilliseconds");
    w.number(d.radioDelayMilliseconds, "radioDelayMilliseconds");
    optionalString("radioOutputUID", d.radioOutputUID);
    boolean("midiEnabled", d.midiEnabled);
    optionalString("midiSourceID", d.midiSourceID);
    boolean("midiClock", d.midiClock);
    boolean("oscEnabled", d.oscEnabled);
    boolean("oscLAN", d.oscLAN);
    w.key("oscPort");
    w.integer(d.oscPort);
    w.key("setups");
    w.beginArray();
    for (const auto& setup : d.setups) writeJson(w, setup);
    w.endArray();
    if (d.lastSetup) {
        w.key("lastSetup");
        writeJson(w, *d.lastSetup);
    }
    if (d.workloadMode) {
        w.key("workloadMode");
        w.string(rawValue(*d.workloadMode));
    }
    if (d.laptopPreviewRefresh) {
        w.key("laptopPreviewRefresh");
        w.string(rawValue(*d.laptopPreviewRefresh));
    }
    if (d.sharingRenderingSettings) {
        // The record keeps its own coding; it is small, so it goes through the tree.
        try {
            // Both the conversion to a tree and dump can throw; dump, for one, refuses strings
            // that are not valid UTF-8. The handlers turn these into EncodingError, the type
            // DirectPreferences::save catches.
            const Json settings = *d.sharingRenderingSettings;
            w.key("sharingRenderingSettings");
            w.raw(settings.dump());
        } catch (const std::invalid_argument& e) {
            throw EncodingError(std::string("sharingRenderingSettings: ") + e.what());
        } catch (const nlohmann::json::exception& e) {
            throw EncodingError(std::string("sharingRenderingSettings: ") + e.what());
        }
    }
    w.endObject();
    return w.take();
}

// Fills a local document and moves it out as the last step, so a member that fails leaves out
// untouched.
void from_json(const Json& j, DirectPreferenceDocument& out)
{
    if (!j.is_object()) throw DecodingError(std::string("expected an object, found ") + j.type_name());
    DirectPreferenceDocument d;
    // The number is only read here. The store compares it after decoding, so a document of another
    // version must still have all the required members to get as far as that comparison.
    d.version = json::requireInt(j, "version");
    d.genre = json::requireMember(j, "genre").get<RadioGenre>();
    if (const Json* station = json::optionalMember(j, "station"))
        d.station = within<RadioStation>("station", [&] { return station->get<RadioStation>(); });
    // Assigned whatever the result is, so the struct's default "direct-radio" does not survive
    // decoding.
    d.sourceID = json::optionalString(j, "sourceID");
    d.favorites = arrayOf<RadioStation>(json::requireMember(j, "favorites"), "favorites",
                                        [](const Json& v) { return v.get<RadioStation>(); });
    // Range is not checked here: a volume of 1.5 decodes as it stands, and the constructor of
    // DirectPreferences clamps it to 1. The same holds for radioDelayMilliseconds.
    d.volume = json::decodeFloat32(json::requireMember(j, "volume"), "volume");
    d.muted = json::requireBool(j, "muted");
    d.autoplay = json::requireBool(j, "autoplay");
    d.automaticRecovery = json::requireBool(j, "automaticRecovery");
    d.radioDelayMilliseconds = json::requireDouble(j, "radioDelayMilliseconds");
    d.radioOutputUID = json::optionalString(j, "radioOutputUID");
    d.midiEnabled = json::requireBool(j, "midiEnabled");
    d.midiSourceID = json::optionalString(j, "midiSourceID");
    d.midiClock = json::requireBool(j, "midiClock");
    d.oscEnabled = json::requireBool(j, "oscEnabled");
    d.oscLAN = json::requireBool(j, "oscLAN");
    // Read at full width so the range test comes before the narrowing; a cast alone would turn
    // 65536 into port 0.
    const int64_t port = json::requireInt(j, "oscPort");
    if (port < 0 || port > std::numeric_limits<uint16_t>::max())
        throw DecodingError("oscPort: " + std::to_string(port) + " is outside 0…65535");
    d.oscPort = static_cast<uint16_t>(port);
    d.setups = arrayOf<DirectSetup>(json::requireMember(j, "setups"), "setups",
                                    [](const Json& v) { return v.get<DirectSetup>(); });
    if (const Json* last = json::optionalMember(j, "lastSetup"))
        d.lastSetup = within<DirectSetup>("lastSetup", [&] { return last->get<DirectSetup>(); });
    if (const Json* mode = json::optionalMember(j, "workloadMode")) d.workloadMode = mode->get<RenderingWorkloadMode>();
    if (const Json* refresh = json::optionalMember(j, "laptopPreviewRefresh"))
        d.laptopPreviewRefresh = refresh->get<LaptopPreviewRefresh>();
    if (const Json* settings = json::optionalMember(j, "sharingRenderingSettings"))
        d.sharingRenderingSettings = within<DisplayRenderingSettings>(
            "sharingRenderingSettings", [&] { return settings->get<DisplayRenderingSettings>(); });
    out = std::move(d);
}

// Parsing and decoding fail with different exception types, and both are brought to DecodingError,
// the one type the store's restore catches.
DirectPreferenceDocument decodePreferenceDocument(std::string_view text)
{
    Json parsed;
    try {
        parsed = Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw DecodingError(std::string("not JSON: ") + e.what());
    }
    try {
        return parsed.get<DirectPreferenceDocument>();
    } catch (const DecodingError&) {
        // Passed on unchanged, because its text already carries the member names added further
        // down.
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError(e.what());
    }
}

} // namespace velorama
