#pragma once

// One saved performance setup inside the preferences document: the music
// source, the active visual and its parameters, the live set and the automatic
// changes, captured whole from the running system. Identified by `id`; setups
// have no equality of their own.

#include "model/performance/AutoStyle.h"
#include "platform/JsonCoding.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"
#include "radio/RadioStation.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct DirectSetup {
    Uuid id;
    std::string name;                     // "Last session" for the shutdown setup
    std::optional<std::string> sourceID;
    std::optional<RadioStation> station;
    std::string visualID;
    std::optional<Uuid> savedLookID;
    std::map<std::string, double> parameters;
    std::vector<std::string> rotation;    // world identifiers in live-set order
    std::vector<std::string> excluded;    // worlds left out of the rotation
    std::map<std::string, Uuid> presets;  // world identifier to saved look
    float energy = 0.7f;
    bool automatic = true;
    int64_t interval = 60;                // seconds, applied within 30…300
    AutoStyle autoStyle = AutoStyle::immersive;
    std::string display = "automatic";    // "builtIn", "automatic" or "display:" + identifier
    std::optional<std::string> midiSource;
    std::optional<Uuid> midiProfileID;
};

// Writes the 17 keys in table order, optional ones only when present, UUIDs in
// upper case. Throws EncodingError for a non-finite number.
void writeJson(JsonWriter& writer, const DirectSetup& setup);
// Throws DecodingError naming the member that failed; unknown members are ignored.
void from_json(const Json& j, DirectSetup& setup);

} // namespace velorama
