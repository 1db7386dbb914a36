#pragma once

// The persisted set of MIDI mappings. Only `id`, `mappings` and
// `softTakeoverEnabled` are used on reading; the other fields must be present
// and well-typed, and are always written with the values below.

#include "control/MIDIControlMapping.h"

#include <string>
#include <vector>

namespace velorama {

struct MIDIControllerProfile {
    static constexpr const char* defaultFingerprint = "all-connected-midi-sources";
    static constexpr const char* defaultName = "Default MIDI Profile";

    Uuid id;
    std::string deviceFingerprint = defaultFingerprint;
    std::string friendlyName = defaultName;
    std::vector<MIDIControlMapping> mappings;
    bool softTakeoverEnabled = true;
    bool receivesClock = true;

    bool operator==(const MIDIControllerProfile&) const = default;
};

void to_json(Json& j, const MIDIControllerProfile& value);
void from_json(const Json& j, MIDIControllerProfile& value);

// The file's text: pretty-printed, keys sorted at every level. Throws
// EncodingError for a non-finite float.
std::string encodeProfile(const MIDIControllerProfile& profile);
// Throws DecodingError (or nlohmann's parse error as DecodingError).
MIDIControllerProfile decodeProfile(std::string_view text);

} // namespace velorama
