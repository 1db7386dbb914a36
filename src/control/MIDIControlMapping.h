#pragma once

// A learned or hand-made MIDI mapping: which messages it listens to, what it
// controls, how the control acts and how an absolute value is shaped. Coded
// to JSON with the field names as keys; optional fields are left out when
// absent, and a missing key or null reads as absent.

#include "control/ControlDestination.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

enum class MIDIMessageKind { note, controlChange, pitchBend };

template <> struct EnumTraits<MIDIMessageKind> {
    static constexpr std::string_view typeName = "MIDIMessageKind";
    static constexpr json::EnumCase<MIDIMessageKind> cases[] = {
        {MIDIMessageKind::note, "note"},
        {MIDIMessageKind::controlChange, "controlChange"},
        {MIDIMessageKind::pitchBend, "pitchBend"},
    };
};

// What a mapping listens to. `channel` is zero-based, absent for any channel;
// `number` is the note or controller (a note or control-change match without
// one never matches).
struct MIDIMessageMatch {
    MIDIMessageKind kind = MIDIMessageKind::controlChange;
    std::optional<uint8_t> channel;
    std::optional<uint8_t> number;
    bool operator==(const MIDIMessageMatch&) const = default;
};

enum class MIDIControlBehavior { momentary, toggle, absolute, relativeTwosComplement, relativeBinaryOffset };

template <> struct EnumTraits<MIDIControlBehavior> {
    static constexpr std::string_view typeName = "MIDIControlBehavior";
    static constexpr json::EnumCase<MIDIControlBehavior> cases[] = {
        {MIDIControlBehavior::momentary, "momentary"},
        {MIDIControlBehavior::toggle, "toggle"},
        {MIDIControlBehavior::absolute, "absolute"},
        {MIDIControlBehavior::relativeTwosComplement, "relativeTwosComplement"},
        {MIDIControlBehavior::relativeBinaryOffset, "relativeBinaryOffset"},
    };
};

// Shapes an absolute value: v (or 1 − v when inverted) to the power `curve`,
// spread from `minimum` to `maximum` (which may be below minimum).
struct MIDIValueTransform {
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool inverted = false;
    float curve = 1.0f;
    bool operator==(const MIDIValueTransform&) const = default;
};

struct MIDIControlMapping {
    Uuid id;
    std::optional<std::string> devicePersistentID;   // answers only this source when present
    MIDIMessageMatch message;
    ControlDestination destination = ControlDestination::intensity();
    MIDIControlBehavior behavior = MIDIControlBehavior::absolute;
    MIDIValueTransform valueTransform;
    bool operator==(const MIDIControlMapping&) const = default;
};

// Coding. Encoding a non-finite float throws EncodingError; decoding throws
// DecodingError.
void to_json(Json& j, const ControlDestination& value);
void from_json(const Json& j, ControlDestination& value);
void to_json(Json& j, const MIDIMessageMatch& value);
void from_json(const Json& j, MIDIMessageMatch& value);
void to_json(Json& j, const MIDIValueTransform& value);
void from_json(const Json& j, MIDIValueTransform& value);
void to_json(Json& j, const MIDIControlMapping& value);
void from_json(const Json& j, MIDIControlMapping& value);

} // namespace velorama
