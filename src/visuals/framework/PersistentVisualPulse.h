#pragma once

// One slot of a motion controller's pulse ring: a ring, flash or burst that a
// world's shader draws while it ages. The ring has a fixed size and is written
// in place, so the record is plain data (32 bytes, timing then spatial) that
// the backends hand to their shaders as it stands.

#include "visuals/framework/Float4.h"

namespace velorama {

struct PersistentVisualPulse {
    // Kinds in timing.w.
    static constexpr float kick = 0.0f;
    static constexpr float accent = 1.0f;      // an onset or a release accent
    static constexpr float impact = 2.0f;      // the performance arc's impact cue
    static constexpr float bar = 3.0f;
    static constexpr float autonomous = 4.0f;  // the world's own event

    Float4 timing;   // x age in seconds (negative: idle), y strength, z extent, w kind
    Float4 spatial;  // x angle (radians), y 0.16·cos(angle), z 0.16·sin(angle), w the random value behind the angle

    bool isIdle() const { return timing.x < 0.0f; }

    bool operator==(const PersistentVisualPulse&) const = default;

    // Age -100, everything else 0; shared by every ring.
    static const PersistentVisualPulse& idle()
    {
        static const PersistentVisualPulse value{{-100.0f, 0.0f, 0.0f, 0.0f}, {}};
        return value;
    }
};

static_assert(sizeof(PersistentVisualPulse) == 32);

} // namespace velorama
