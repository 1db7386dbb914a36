#pragma once

// An output the radio can play through: a sink of the sound server.

#include <cstdint>
#include <string>
#include <vector>

namespace velorama {

class PulseClient;

struct RadioOutputDevice {
    // The server's index of the sink.
    uint32_t id = 0;
    // The sink's name, stable across restarts: what the preferences store.
    std::string uid;
    // The sink's description, for people.
    std::string name;

    bool operator==(const RadioOutputDevice&) const = default;
};

// The server's sinks in its own order; empty when the server cannot be asked.
// Blocks for a round trip to the server: never on the main thread.
std::vector<RadioOutputDevice> radioOutputDevices(PulseClient& client);

} // namespace velorama
