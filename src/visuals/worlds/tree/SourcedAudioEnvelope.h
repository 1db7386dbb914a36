#pragma once

// A slow follower of the music's level for the sourced worlds: x, y and z
// follow the first audio lane (rising in 0.8 s, falling in 2.0 s), w holds a
// peak of the onset lanes that decays with a 0.22 s time constant.

#include "visuals/framework/Float4.h"

namespace velorama {

struct SourcedAudioEnvelope {
    static constexpr float riseTime = 0.8f;
    static constexpr float fallTime = 2.0f;
    static constexpr float peakDecay = 0.22f;

    Float4 value;

    // `lane0` x, y, z drive the levels (clamped to 0–1.5, NaN as 0); `lane1`
    // x and y the peak. A dt of 0 (or less, or NaN) keeps every value.
    void update(Float4 lane0, Float4 lane1, float dt);
};

} // namespace velorama
