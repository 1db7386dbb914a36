/*
 * Turns the musical drives of each frame into a small ring of ageing point forces. An update first
 * ages the ring and refreshes the energy store, then looks for a rising edge and records at most
 * one event, and last appends an actuator for each live event. Edges are found against the values
 * kept from the call before, so one object should be updated once per frame.
 */
#include "visuals/worlds/high_fidelity/MusicalForceMemory.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {
constexpr float impactThreshold = 0.45f;
constexpr float pulseThreshold = 0.32f;
// The golden angle in radians, to 32 bits: successive origins never line up.
constexpr float goldenAngle = 2.3999631f;
}

void MusicalForceMemory::update(Float4 pulse, float level, float build, float impact, float release, float timeStep,
                                HighFidelityForceBus& out)
{
    const float dt = std::clamp(std::isfinite(timeStep) ? timeStep : 0.0f, 0.0f, 0.05f);
    cooldown = std::max(cooldown - dt, 0.0f);
    for (auto& event : events) event.age += dt;

    const float g2 = std::clamp(2.0f * level, 0.0f, 1.0f);
    // Runs before the edge test, so a strong hit also spends what this frame's build added.
    storedEnergy = std::min(
        std::max(0.0f, std::max(build, 0.0f) * g2 * dt * 0.16f + std::exp(-dt * (0.5f * release + 0.08f)) * storedEnergy),
        1.0f);

    const float peak = std::max(pulse.x, pulse.y) * g2;
    const bool ready = cooldown == 0.0f && g2 > 0.02f;
    const bool pulseRose = peak > pulseThreshold && previousImpulse <= pulseThreshold;
    bool record = false, strong = false;
    float strength = 0.0f;
    if (ready) {
        if (impact > impactThreshold && previousImpact <= impactThreshold) {
            // With peak 0.5 and 0.6 stored, the strength is 0.21 + 0.6 + 0.45 = 1.26.
            record = strong = true;
            strength = 0.42f * peak + storedEnergy + 0.45f;
        } else if (pulseRose) {
            record = true;
            strength = 0.42f * peak;
        }
    }

    if (record) {
        // The modulo bounds the angle, so sine and cosine keep their float precision however long
        // the sequence grows.
        const float angle = float(sequence % 997u) * goldenAngle;
        const size_t slot = size_t(std::clamp<int64_t>(cursor, 0, int64_t(eventSlots) - 1));
        events[slot] = {0.0f, std::min(strength, 1.5f),
                        {0.72f * std::sin(angle), 0.22f * std::cos(1.31f * angle) - 0.38f, 0.0f}};
        cursor = int64_t((slot + 1) % eventSlots);
        sequence += 1;
        if (strong) {
            storedEnergy *= 0.15f;
            cooldown = 0.45f;
        } else {
            cooldown = 0.18f;
        }
    }
    // Kept even while the cooldown or a low level blocks recording. An edge arriving then is lost:
    // impact has to fall back to 0.45 or below before it can count as new.
    previousImpulse = peak;
    previousImpact = impact;

    for (const auto& event : events) {
        if (!(event.age < 6.0f) || !(event.strength > 0.0f)) continue;
        HighFidelityMusicActuator a;
        a.positionAndRadius = {event.origin.x, event.origin.y, event.origin.z, 0.04f + 0.3f * event.age};
        a.directionAndStrength = {0.0f, 0.0f, 1.0f,
                                  event.strength * std::exp(-0.65f * event.age) * std::min(event.age / 0.04f, 1.0f)};
        a.behavior = {3.0f, 2.0f, 0.0f, event.age};
        out.append(a);
    }
}

HighFidelityForceBus MusicalForceMemory::update(Float4 pulse, float level, float build, float impact, float release,
                                                float timeStep)
{
    HighFidelityForceBus bus;
    update(pulse, level, build, impact, release, timeStep, bus);
    return bus;
}

} // namespace velorama
