#pragma once

// The uniform block the particle and procedural worlds share, as the flow
// field reads it: 28 four-Float lanes (448 bytes, lane k at byte 16·k). The
// solver reads and writes only the lanes named here; the rest pass through.
//
//   lane 3    cue          x arc cue (0 calm … 7 release), y its progress 0 … 1
//   lane 4    time         x world time in seconds, y time step in seconds
//   lane 5    bands        bass, mids, highs, energy (the audio lanes, 0 … 1.75)
//   lane 9    rhythm       kick, onset, transient, waveform peak (0 … 1.5)
//   lane 10   activity     x activity level 0 … 1
//   lane 17   w            reset flag: 1 seeds a new field

#include "visuals/framework/Float4.h"

#include <array>
#include <cstddef>

namespace velorama {

struct FlowFieldUniforms {
    static constexpr size_t laneCount = 28;
    static constexpr size_t cueLane = 3;
    static constexpr size_t timeLane = 4;
    static constexpr size_t bandsLane = 5;
    static constexpr size_t rhythmLane = 9;
    static constexpr size_t activityLane = 10;
    static constexpr size_t resetLane = 17;

    std::array<Float4, laneCount> lanes{};

    float time() const { return lanes[timeLane].x; }
    float timeStep() const { return lanes[timeLane].y; }
    float resetFlag() const { return lanes[resetLane].w; }
};

static_assert(sizeof(FlowFieldUniforms) == 448);

} // namespace velorama
