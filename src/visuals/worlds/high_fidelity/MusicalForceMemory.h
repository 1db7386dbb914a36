#pragma once

// Recent musical impacts remembered as short-lived point forces: a hit is
// recorded as an event at a place of its own, ramps up over 0.04 s, decays
// over a few seconds and stops acting at 6 s. A strong hit (a new impact)
// spends the energy built up during a build and blocks new events for
// 0.45 s; a weaker pulse rising through 0.32 blocks them for 0.18 s.
//
// A plain value, part of the world state a high-fidelity world hands over;
// update allocates nothing.

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/high_fidelity/HighFidelityMusicActuator.h"

#include <array>
#include <cstdint>

namespace velorama {

struct MusicalForceMemory {
    struct Event {
        float age = 100.0f;   // seconds
        float strength = 0.0f;
        Float3 origin;

        bool operator==(const Event&) const = default;
    };

    static constexpr size_t eventSlots = 5;

    std::array<Event, eventSlots> events{};   // a ring; a fresh one holds only expired events
    float storedEnergy = 0.0f;                 // 0–1
    float previousImpulse = 0.0f;
    float previousImpact = 0.0f;
    float cooldown = 0.0f;                     // seconds until an event may be recorded
    uint32_t sequence = 0;                     // events recorded so far (wrapping)
    int64_t cursor = 0;                        // the slot the next event overwrites

    bool operator==(const MusicalForceMemory&) const = default;

    // One frame: `pulse` x and y are the rhythm pulses, `level` the audio
    // level, build, impact and release the world's smoothed drives. The step
    // counts at most 0.05 s. Appends one actuator per live event (younger
    // than 6 s, some strength) to `out`, in slot order.
    void update(Float4 pulse, float level, float build, float impact, float release, float timeStep,
                HighFidelityForceBus& out);
    // The same, returning only the memory's own actuators.
    HighFidelityForceBus update(Float4 pulse, float level, float build, float impact, float release, float timeStep);
};

} // namespace velorama
