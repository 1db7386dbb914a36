#pragma once

// Music as localized forces: each actuator is a place in the world with a
// radius, a direction, a strength and a behaviour, and every high-fidelity
// simulation pass reads the frame's actuators from one force bus of twelve
// 48-byte records (unused records zero).

#include "model/performance/VisualFrameInput.h"
#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velorama {

struct HighFidelityMusicActuator {
    Float4 positionAndRadius;      // centre x, y, z; radius
    Float4 directionAndStrength;   // unit direction x, y, z; strength (never negative)
    Float4 behavior;               // kind (0–3), shape, bias, phase

    // One row of a world's actuator table: a drifting place in the plane.
    struct Template {
        float x = 0.0f;
        float y = 0.0f;
        float strength = 0.0f;
        int index = 0;
        Float3 direction;
        float bias = 0.0f;
    };

    bool operator==(const HighFidelityMusicActuator&) const = default;

    // The template at `time` seconds: it circles its place slowly (each
    // index at its own pace and phase) and its direction wobbles; the
    // direction is normalised after the wobble.
    static HighFidelityMusicActuator animated(const Template& row, float time);
};

static_assert(sizeof(HighFidelityMusicActuator) == 48);
static_assert(offsetof(HighFidelityMusicActuator, directionAndStrength) == 16);
static_assert(offsetof(HighFidelityMusicActuator, behavior) == 32);

// A frame's actuators in a fixed-capacity list that never allocates; its
// records are the force bus, the unused ones all zero.
struct HighFidelityForceBus {
    static constexpr size_t capacity = 12;

    std::array<HighFidelityMusicActuator, capacity> records{};
    size_t count = 0;

    // Appends while there is room; a full bus ignores the rest.
    void append(const HighFidelityMusicActuator& actuator)
    {
        if (count < capacity) records[count++] = actuator;
    }
    std::span<const HighFidelityMusicActuator> actuators() const { return {records.data(), count}; }
    const void* bytes() const { return records.data(); }
    static constexpr size_t byteCount = capacity * sizeof(HighFidelityMusicActuator);

    bool operator==(const HighFidelityForceBus&) const = default;
};

static_assert(HighFidelityForceBus::byteCount == 576);

struct LocalizedMusicalForces {
    HighFidelityForceBus bus;
    // gain, bass strength, low-mid plus mid strength, the larger of the pulse and impact strengths.
    Float4 summary;
};

// The world's drifting actuators for this frame's band lane, pulse lane (x
// and y), level and time, in the order of its table (four to seven rows;
// the high-fidelity worlds and every augmented world without a table of its
// own share one of seven). Band strengths have no lower clamp here; a
// negative one shows as strength 0 on its actuator.
LocalizedMusicalForces localizedMusicalForceActuators(const VisualFrameInput& input, Float4 band, Float4 pulse,
                                                      float level, float time);

} // namespace velorama
