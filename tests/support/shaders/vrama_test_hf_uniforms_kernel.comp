#version 450 core
// Writes every lane of the high-fidelity uniform block, as the shipped
// declaration reads it, into 92 words: the float lanes as their bit
// patterns, the integer lanes as they are.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"

layout(std430, binding = 0) writeonly buffer Words { uint words[]; };

void putFloats(uint lane, vec4 v) { for (uint i = 0u; i < 4u; ++i) words[lane * 4u + i] = floatBitsToUint(v[i]); }
void putUints(uint lane, uvec4 v) { for (uint i = 0u; i < 4u; ++i) words[lane * 4u + i] = v[i]; }

void main()
{
    putFloats(0u, hfTime);
    putFloats(1u, hfBands);
    putFloats(2u, hfPulses);
    putFloats(3u, hfDrives);
    putFloats(4u, hfView);
    putFloats(5u, hfCameraPosition);
    putFloats(6u, hfCameraTarget);
    putFloats(7u, hfPreviousCameraPosition);
    putFloats(8u, hfPreviousCameraTarget);
    putFloats(9u, hfMaterial);
    putFloats(10u, hfGlowResolve);
    putFloats(11u, hfDynamics);
    putFloats(12u, hfJourney);
    putFloats(13u, hfEventTiming);
    putFloats(14u, hfEventOrigin);
    putFloats(15u, hfSignatureCue);
    putFloats(16u, hfChapter);
    putFloats(17u, hfPreviousDynamics);
    putFloats(18u, hfTarget);
    putUints(19u, hfClothGrid);
    putUints(20u, hfSpatialGrid);
    putUints(21u, hfSurfaceGrid);
    putUints(22u, hfVolumeGrid);
    // Which filler the kernels take the block for.
    words[92] = uint(hfFiller());
}
