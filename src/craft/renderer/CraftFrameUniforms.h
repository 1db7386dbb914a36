#pragma once

// The uniform block every Craft compute and render pass receives: seven
// vectors of four 32-bit lanes, bound as inline bytes at slot 0. Vectors 0-4
// are floats, 5 and 6 unsigned integers.
//
//   0  elapsed seconds, frame step seconds, target width, target height
//   1  bass, mids, highs, energy
//   2  kick, onset, beat, impact
//   3  build, pre-drop, peak, release
//   4  state intensity, motion, detail, exposure
//   5  node count, mapping count, connection count, (history frames << 16) | particle groups
//   6  per pass: node index, input flag (1 when the pass has an image input), 0, 0

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/compiler/CraftGPURecords.h"
#include "craft/model/CraftAuditionSnapshot.h"

#include <cstddef>
#include <cstdint>

namespace velorama {

struct alignas(16) CraftFrameUniforms {
    CraftFloat4 time{};
    CraftFloat4 bands{};
    CraftFloat4 rhythm{};
    CraftFloat4 arc{};
    CraftFloat4 state{};
    CraftU32x4 counts{};
    CraftU32x4 pass{};
};

static_assert(sizeof(CraftFrameUniforms) == 112);
static_assert(sizeof(CraftGPUNode) == 160);
static_assert(sizeof(CraftGPUMapping) == 48);
static_assert(sizeof(CraftGPUConnection) == 16);
static_assert(offsetof(CraftFrameUniforms, counts) == 80);
static_assert(offsetof(CraftFrameUniforms, pass) == 96);

namespace craftFrameUniforms {

// (clamp(history, 0, 4) << 16) | groups, where groups is 16 below a capacity
// of 2176 and capacity / 128 capped at 128 from there on.
uint32_t historyAndGroups(int64_t feedbackHistoryFrames, int64_t particleCapacity);

// Vectors 0-5 for a frame of the program; vector 6 is zero.
CraftFrameUniforms make(const CompiledCraftProgram& program, const CraftAuditionSnapshot& audition, double elapsed,
                        double deltaTime, uint32_t width, uint32_t height);

} // namespace craftFrameUniforms
} // namespace velorama
