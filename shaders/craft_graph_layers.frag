#version 450 core
// A run of layers (ribbons and procedural geometry, or particle emitters), each
// drawn over the picture before it at the pixel alone, laid in one pass
// (craft_layers.glsl): the
// picture is the one the layers' own passes draw, but for the rounding of
// the half-float images between them, without each layer writing a whole
// image for the next to read.
// Compiled with VRAMA_STYLE holding the run's length (bits 0-2), its layers in
// order, upstream first, two bits each from bit 3 (1 ribbons, 2 geometry,
// 3 particles), and in bit 15 whether the frame's motion image moves them (without it they
// do not move).

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_graph_input.glsl"
#include "craft_layers.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 runLanes[craftRunLimit];
layout(location = 13) flat in vec4 runPlaces[craftRunLimit];
layout(location = 19) flat in vec4 runColours[craftRunLimit];
layout(location = 25) flat in uvec4 runSeeds[(craftRunLimit + 3u) / 4u];
layout(location = 0) out vec4 color;

#ifndef VRAMA_STYLE
#define VRAMA_STYLE 0u
#endif

const uint layerRibbons = 1u, layerGeometry = 2u, layerParticles = 3u;
const uint runLength = min(VRAMA_STYLE & 7u, craftRunLimit);
const bool motionImage = ((VRAMA_STYLE >> 15u) & 1u) != 0u;

// Laid by calls with constant indices, so every choice by kind folds away in
// the build (craft_graph_effects says why).
uint layerAt(uint i) { return i < runLength ? (VRAMA_STYLE >> (3u + 2u * i)) & 3u : 0u; }

vec4 picture;
vec2 motion;

void lay(const uint i)
{
    if (i >= runLength) return;
    if (layerAt(i) == layerRibbons)
        picture = craftRibbons(picture, uv, motion, runLanes[i], runPlaces[i], runSeeds[i / 4u][i % 4u], runColours[i]);
    else if (layerAt(i) == layerGeometry)
        picture = craftGeometry(picture, uv, motion, runLanes[i], runPlaces[i], runColours[i]);
    else if (layerAt(i) == layerParticles)
        picture = craftParticles(picture, uv, motion, runLanes[i], runPlaces[i], runSeeds[i / 4u][i % 4u], runColours[i]);
}

void main()
{
    picture = inputHere();
    motion = motionImage ? texture(craftMotion, uv).xy : vec2(0.0);
    lay(0u);
    lay(1u);
    lay(2u);
    lay(3u);
    lay(4u);
    lay(5u);
    color = picture;
}
