#pragma once

#include <cstdint>

namespace velorama {

// One decoded MIDI 1.0 input message: the only event vocabulary of the MIDI side.
// Channels are zero-based (0–15). Velocity and controller values travel on a
// 16-bit scale (the 7-bit data byte shifted left by 9: 127 becomes 65024); the
// pitch-bend value is the 14-bit bend minus 8192 (−8192 … 8191, 0 at rest).
// clock, start, stop and continue_ carry no payload; their payload fields stay 0,
// so the defaulted equality compares case and payload.
struct MIDIInputEvent {
    enum class Kind : uint8_t {
        noteOn,         // channel, note, velocity
        noteOff,        // channel, note
        controlChange,  // channel, controller, value
        pitchBend,      // channel, value
        clock,          // timing clock 0xF8, 24 per quarter note
        start,          // 0xFA
        stop,           // 0xFC
        continue_,      // 0xFB
    };

    Kind kind = Kind::clock;
    uint8_t channel = 0;
    uint8_t note = 0;
    uint8_t controller = 0;
    uint16_t velocity = 0;
    int32_t value = 0;  // controller value (0–65024) or pitch bend

    static MIDIInputEvent noteOn(uint8_t channel, uint8_t note, uint16_t velocity)
    {
        return {Kind::noteOn, channel, note, 0, velocity, 0};
    }
    static MIDIInputEvent noteOff(uint8_t channel, uint8_t note) { return {Kind::noteOff, channel, note, 0, 0, 0}; }
    static MIDIInputEvent controlChange(uint8_t channel, uint8_t controller, uint16_t value)
    {
        return {Kind::controlChange, channel, 0, controller, 0, value};
    }
    static MIDIInputEvent pitchBend(uint8_t channel, int32_t value) { return {Kind::pitchBend, channel, 0, 0, 0, value}; }
    static MIDIInputEvent clock() { return {Kind::clock}; }
    static MIDIInputEvent start() { return {Kind::start}; }
    static MIDIInputEvent stop() { return {Kind::stop}; }
    static MIDIInputEvent continue_() { return {Kind::continue_}; }

    bool operator==(const MIDIInputEvent&) const = default;
};

} // namespace velorama
