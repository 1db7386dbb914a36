#pragma once

// What the mesh layer binds for its indexed-mesh, reef and moon-jelly draws,
// matching shaders/vrama_mesh_layer.glsl binding for binding.
//
// The procedural uniform block is one GL binding shared by both stages. The
// other vertex resources take their slot as binding (vertexBinding), the
// fragment textures 16 + slot (fragmentBinding). The composites read through
// the full-screen triangle's vertex stage, which binds nothing, so their
// texture keeps plain binding 0.
//
// Every record is one std140 vec4 (16 bytes): a uniform block is never
// smaller, so the animation timing carries three lanes of padding.

#include "platform/gpu/GpuTypes.h"

#include <cstdint>

namespace velorama {

struct MeshDrawBinding {
    // Uniform blocks
    static constexpr uint32_t uniforms = 0;          // ProceduralUniforms, both stages
    static constexpr uint32_t reefCounts = 2;        // ReefDrawCounts
    static constexpr uint32_t reefShape = 3;         // ReefDrawShape
    static constexpr uint32_t animationCounts = 3;   // MeshAnimationCounts (indexed mesh and moon jelly)
    static constexpr uint32_t animationTiming = 4;   // MeshAnimationTiming (indexed mesh and moon jelly)
    // Storage blocks
    static constexpr uint32_t vertices = gpu::vertexBinding(0);    // every frame's MeshVertex records
    static constexpr uint32_t tentacles = gpu::vertexBinding(2);   // abyssal tentacle joints (vec4 each)
    // Textures
    static constexpr uint32_t flowTexture = gpu::vertexBinding(0);
    static constexpr uint32_t snapshotTexture = gpu::fragmentBinding(0);   // the world behind the jellies
    static constexpr uint32_t reefTexture = gpu::fragmentBinding(0);       // a reef piece's picture or the sand
    static constexpr uint32_t jellyTexture = gpu::fragmentBinding(1);      // the moon jelly's own picture
    static constexpr uint32_t compositeSource = 0;                         // vrama_mesh_composite's input
};

// A reef piece: its mesh's vertex count, frame count, copies drawn and piece number.
struct ReefDrawCounts {
    uint32_t vertexCount = 0;
    uint32_t animationFrames = 1;
    uint32_t instances = 0;
    uint32_t kind = 0;
};

// A reef piece's cycle length and the lowest y of its first frame, which
// stands on the sand.
struct ReefDrawShape {
    float animationDuration = 1.0f;
    float minimumY = 0.0f;
    float reserved[2] = {0.0f, 0.0f};
};

// An animated mesh: vertex count, frame count, copies drawn and the scene
// variant (moon jellies: 2 is the swimming group of three, 1 the single
// reviewed jelly; the indexed mesh: one copy, variant 0).
struct MeshAnimationCounts {
    uint32_t vertexCount = 0;
    uint32_t animationFrames = 1;
    uint32_t instanceCount = 1;
    uint32_t variant = 0;
};

struct MeshAnimationTiming {
    float animationDuration = 1.0f;
    float reserved[3] = {0.0f, 0.0f, 0.0f};
};

static_assert(sizeof(ReefDrawCounts) == 16);
static_assert(sizeof(ReefDrawShape) == 16);
static_assert(sizeof(MeshAnimationCounts) == 16);
static_assert(sizeof(MeshAnimationTiming) == 16);

} // namespace velorama
