#pragma once

// The screen rectangles the abyssal crown's reef and moon jellies can reach
// in a frame, so their multisampled passes, resolves and snapshot copies touch
// only those pixels: on a software rasteriser every pixel of a 4× pass costs
// four samples to clear, fill and resolve, whether a mesh lies there or not.
//
// The bounds follow the placement in vrama_reef_vertex.vert and
// vrama_jellyfish_vertex.vert (the camera of vrama_mesh_layer.glsl); a change
// there must be followed here. They are conservative: each piece is taken at
// its largest size and sway, each jelly as the sphere around every frame of its
// animation, the flow field's push at the shaders' clamp.

#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"

#include <optional>
#include <vector>

namespace velorama {

// How far the flow field may push a reef strand or a jelly, per axis; the shaders clamp to it.
inline constexpr float meshFlowReach = 0.5f;

// What the reef's bound needs of one piece, measured once.
struct ReefReach {
    uint32_t kind = 0;
    uint32_t instances = 0;
    float rise = 0.0f;     // highest point of any frame above the piece's foot
    float radial = 0.0f;   // furthest point of any frame from its upright axis
};

// Empty when a piece's records cannot be read or are not finite.
std::vector<ReefReach> measureReefReach(const std::vector<GeneratedVisualMeshLibrary::ReefAsset>& assets);

// The farthest any record of a mesh's animation lies from its origin.
float meshRadius(const GeneratedVisualMeshResource& mesh);

// The rows from the highest reach of the reef this frame to the bottom, full
// width, or nothing (the whole target) when a piece may come too near to bound.
// Every copy is placed as the vertex stage places it; where its hashes lie too
// near a step for the two to agree, it is taken at its worst.
std::optional<gpu::ScissorRect> reefArea(const std::vector<ReefReach>& pieces, const FlowFieldUniforms& uniforms, uint32_t width,
                                         uint32_t height);

// The rectangle around `jellies` moon jellies (`single` for the review's one)
// of radius `radius`, or nothing (the whole target).
std::optional<gpu::ScissorRect> jellyArea(float radius, uint32_t jellies, bool single,
                                          const FlowFieldUniforms& uniforms, uint32_t width, uint32_t height);

} // namespace velorama
