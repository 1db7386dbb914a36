#version 450 core
// Marks, before a run of particle emitters draws in one pass
// (craft_graph_layers), the pixels that any of their clouds may reach: depth
// 1 there, 0 elsewhere, as craft_graph_gate marks one emitter's. The run then
// draws behind a depth test that fails on the rest.
// Compiled with VRAMA_STYLE holding the run's length (bits 0-2).

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_layers.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 runLanes[craftRunLimit];
layout(location = 13) flat in vec4 runPlaces[craftRunLimit];

#ifndef VRAMA_STYLE
#define VRAMA_STYLE 0u
#endif

const uint runLength = min(VRAMA_STYLE & 7u, craftRunLimit);

bool reaches(const uint i) { return i < runLength && craftParticlesMayReach(uv, runLanes[i], runPlaces[i]); }

void main()
{
    const bool marked = reaches(0u) || reaches(1u) || reaches(2u) || reaches(3u) || reaches(4u) || reaches(5u);
    gl_FragDepth = marked ? 1.0 : 0.0;
}
