#version 450 core
// Marks, before a graph pass draws, the pixels where its node may change the
// input image: depth 1 there, 0 elsewhere. The pass then draws behind a depth
// test that fails on the rest, and the software rasteriser skips the shading
// of every block where it fails throughout (a branch in the shader would run
// both sides). Where it may change a pixel is settled conservatively: a
// marked pixel the node leaves as it was costs time, never a difference.
// Compiled with VRAMA_STYLE set to the pass's node kind (bits 0-3): the
// particle emitter marks its cloud's reach around the emitter, the bloom the
// pixels above its threshold; any other kind marks every pixel.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_graph_input.glsl"
#include "craft_layers.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 lanesA;
layout(location = 5) flat in vec4 nodePlacement;

const uint kindParticles = 2u, kindBloom = 11u;

bool mayChange()
{
#ifdef VRAMA_STYLE
    const uint kind = VRAMA_STYLE & 15u;
#else
    const uint kind = 0xFFFFu;
#endif
    if (kind == kindParticles) return craftParticlesMayReach(uv, lanesA, nodePlacement);
    // Light spills only onto pixels above the threshold.
    if (kind == kindBloom) return craftLuminance(inputHere().rgb) > craftBloomThreshold(lanesA) * 0.99 - 1e-3;
    return true;
}

void main()
{
    gl_FragDepth = mayChange() ? 1.0 : 0.0;
}
