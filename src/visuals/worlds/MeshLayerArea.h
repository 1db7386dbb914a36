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

// What the reef's bound needs of its pieces, measured once.
struct ReefReach {
    float top = 0.0f;       // highest point above the sand, in view units
    float sideways = 0.0f;  // furthest reach from the foot at no sway, in view units
    float bend = 0.0f;      // the sway's lean factor at the top, before the music's swing
    bool valid = false;
};

ReefReach measureReefReach(const std::vector<GeneratedVisualMeshLibrary::ReefAsset>& assets);

// The farthest any record of a mesh's animation lies from its origin.
float meshRadius(const GeneratedVisualMeshResource& mesh);

// The rows from the highest reach of the reef to the bottom, full width, or
// nothing (the whole target) when the bound cannot be trusted.
std::optional<gpu::ScissorRect> reefArea(const ReefReach& reach, const FlowFieldUniforms& uniforms, uint32_t width,
                                         uint32_t height);

// The rectangle around `jellies` moon jellies (`single` for the review's one)
// of radius `radius`, or nothing (the whole target).
std::optional<gpu::ScissorRect> jellyArea(float radius, uint32_t jellies, bool single,
                                          const FlowFieldUniforms& uniforms, uint32_t width, uint32_t height);

// `area` grown by the jellies' refraction, which reads the snapshot that far beside a bell.
gpu::ScissorRect refractionArea(const gpu::ScissorRect& area, const FlowFieldUniforms& uniforms, uint32_t width,
                                uint32_t height);

} // namespace velorama
