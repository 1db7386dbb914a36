#pragma once

// The user's choice of what drives the performance clock. The raw value of each
// case is its name; the choice is kept in user defaults under "syncPreference".

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

class DefaultsStore;

enum class SyncPreference {
    automatic,  // MIDI clock when fresh and confident, else OSC when fresh, else audio
    audio,      // always the audio-locked tracker
    midiClock,  // MIDI clock while fresh, else audio
    osc,        // OSC clock while fresh, else audio
    manual,     // the manual tempo
};

inline constexpr std::array<SyncPreference, 5> allSyncPreferences{
    SyncPreference::automatic, SyncPreference::audio, SyncPreference::midiClock,
    SyncPreference::osc, SyncPreference::manual};

inline constexpr std::string_view kSyncPreferenceDefaultsKey = "syncPreference";

// Coded as the raw value string; decoding any other value throws DecodingError.
template <> struct EnumTraits<SyncPreference> {
    static constexpr std::string_view typeName = "SyncPreference";
    static constexpr json::EnumCase<SyncPreference> cases[] = {
        {SyncPreference::automatic, "automatic"},
        {SyncPreference::audio, "audio"},
        {SyncPreference::midiClock, "midiClock"},
        {SyncPreference::osc, "osc"},
        {SyncPreference::manual, "manual"},
    };
};

inline std::string_view rawValue(SyncPreference value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly (letter case included), else nothing.
inline std::optional<SyncPreference> syncPreferenceFromRawValue(std::string_view raw) { return json::enumFromRawValue<SyncPreference>(raw); }

// The preference saved under "syncPreference", for restoring at start-up.
// Nothing when the key is missing, is not a string or names no case: the caller
// then keeps its current preference.
std::optional<SyncPreference> storedSyncPreference(const DefaultsStore& defaults);

} // namespace velorama
