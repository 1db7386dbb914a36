#pragma once

// What the application remembers between runs about the music source, the
// radio, MIDI and OSC control, the saved setups and the rendering used while
// the display is shared: one JSON object in "Preferences-v1.json".
//
// The writer emits the 22 keys in table order as compact UTF-8, leaves out
// optional fields without a value, and writes each 32-bit field in the shortest
// form of the float itself (0.7, not 0.699999988…). A non-finite number fails
// the whole encoding. The reader is strict: a required member must be present,
// non-null and of its JSON type; an enumeration must be an exact raw value; a
// UUID may be of either case; an integer must have no fraction and fit its
// width; a URL must parse. One bad member anywhere, setups and the embedded
// rendering settings included, fails the document. Unknown members are ignored.
// Documents are never migrated: `version` is only compared by the store.

#include "preferences/DirectSetup.h"
#include "platform/JsonCoding.h"
#include "radio/RadioGenre.h"
#include "radio/RadioStation.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/RenderingSettingsEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct DirectPreferenceDocument {
    static constexpr int64_t currentVersion = 1;
    static constexpr const char* radioSourceID = "direct-radio";

    int64_t version = currentVersion;
    RadioGenre genre = RadioGenre::house;
    std::optional<RadioStation> station;
    std::optional<std::string> sourceID = std::string(radioSourceID);
    std::vector<RadioStation> favorites;
    float volume = 0.7f;                  // 0…1
    bool muted = false;
    bool autoplay = false;
    bool automaticRecovery = true;
    double radioDelayMilliseconds = 0;    // 0…250
    std::optional<std::string> radioOutputUID;
    bool midiEnabled = false;
    std::optional<std::string> midiSourceID;
    bool midiClock = true;
    bool oscEnabled = false;
    bool oscLAN = false;
    uint16_t oscPort = 8000;
    std::vector<DirectSetup> setups;
    std::optional<DirectSetup> lastSetup;
    std::optional<RenderingWorkloadMode> workloadMode;
    std::optional<LaptopPreviewRefresh> laptopPreviewRefresh;
    std::optional<DisplayRenderingSettings> sharingRenderingSettings;
};

// Compact UTF-8 JSON. Throws EncodingError.
std::string encodePreferenceDocument(const DirectPreferenceDocument& document);
// Throws DecodingError (the text is not JSON, or a member fails).
DirectPreferenceDocument decodePreferenceDocument(std::string_view text);

void from_json(const Json& j, DirectPreferenceDocument& document);

} // namespace velorama
