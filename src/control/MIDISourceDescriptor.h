#pragma once

// A MIDI source as the MIDI service lists it, and one decoded message tagged
// with the source it came from.

#include "model/performance/MIDIInputEvent.h"

#include <cstdint>
#include <string>

namespace velorama {

struct MIDISourceDescriptor {
    std::string id;          // stable across runs: see MIDIService::sourceIdentifier
    std::string name;        // display name
    uint32_t endpoint = 0;   // stable for the process: the service's number for this port name
    bool operator==(const MIDISourceDescriptor&) const = default;
};

struct MIDIInputEnvelope {
    std::string sourceID;
    MIDIInputEvent event;
    // When the message arrived, on the monotonic clock; 0 when unknown. Clock
    // pulses are timed by it, since the main loop may take several at once.
    double receivedAt = 0.0;
    bool operator==(const MIDIInputEnvelope&) const = default;
};

} // namespace velorama
