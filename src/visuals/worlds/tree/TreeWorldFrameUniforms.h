#pragma once

// The tree world's per-frame block: 23 lanes of four 32-bit values, 368
// bytes, passed inline to every draw of the world (vertex and fragment
// bytes). Lane 19 holds unsigned integers (radial sides, branch, leaf and
// canopy counts), every other lane floats; lanes 20–22 carry the frame's
// motion. Lane 22's w, 0.0 while the common bass, mids and highs
// sensitivities and scale are at their defaults (or absent), carries their
// departures from them as four signed bytes (127ths of the range, in that
// order from the low byte): the block has no lanes of its own for them. The
// shaders read it as tree_world_common.glsl declares it.

#include "visuals/framework/Float4.h"
#include "visuals/worlds/tree/TreeWorldGPURecords.h"

#include <array>
#include <cstddef>

namespace velorama {

struct TreeWorldFrameUniforms {
    std::array<Float4, 19> lanes{};  // lanes 0–18
    UInt4 counts;                    // lane 19
    std::array<Float4, 3> motion{};  // lanes 20–22
};

static_assert(sizeof(TreeWorldFrameUniforms) == 368);
static_assert(offsetof(TreeWorldFrameUniforms, counts) == 19 * 16);
static_assert(offsetof(TreeWorldFrameUniforms, motion) == 20 * 16);

} // namespace velorama
