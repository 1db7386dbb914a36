#pragma once

// Where radio playback can go: the sound server's sinks (PulseAudio, or
// PipeWire's PulseAudio service). A sink's name is its persistent identity,
// stored as the radio output; its description is what the user sees.

#include "platform/audio/PulseClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

struct RadioOutputDevice {
    uint32_t id = 0;     // the sink's index, valid while it is present
    std::string uid;     // the sink's name
    std::string name;    // the sink's description
};

// The sinks in the server's order, leaving out those without a name or a
// description. Never fails: a server problem gives an empty list.
std::vector<RadioOutputDevice> radioOutputDevices(PulseClient& client);

// The sink to play on: the one named `uid`, or the server's default sink at
// the time of the call when there is none. Throws RadioFailure "The selected
// radio output isn’t connected." for an unknown name, and the server's
// PulseError when it cannot be asked.
std::string selectRadioOutput(PulseClient& client, const std::optional<std::string>& uid);

// Moves a playing stream (by its sink input index) to the sink named
// `sinkName`. Throws RadioFailure "Couldn’t use the selected radio output (N).",
// N being the server's error number, when the server refuses; the stream
// then stays where it was.
void moveRadioOutput(PulseClient& client, uint32_t sinkInputIndex, const std::string& sinkName);

// True for the two messages above: faults of the chosen output, which
// another station would meet just the same.
bool isRadioOutputFailure(const std::string& message);

} // namespace velorama
