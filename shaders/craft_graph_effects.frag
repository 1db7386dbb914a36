#version 450 core
// A run of effects (camera, feedback, chromatic split, colour grade), each
// reading only the picture before it, drawn in one pass: every effect applies
// its rule (craft_effects.glsl) to what the one before it would have drawn,
// worked out at the very points where it reads it, instead of each effect
// drawing a whole image for the next to read. The picture differs from the
// effects' own passes only where an effect reads between pixels: there it
// reads the picture before worked out at that point rather than blended from
// the neighbouring pixels of an image, and nothing is rounded to half floats
// on the way.
// Compiled with VRAMA_STYLE holding the run's length (bits 0-2) and its
// effects in order, upstream first, two bits each from bit 3: 0 camera,
// 1 feedback, 2 chromatic split, 3 colour grade. A run holds at most one
// chromatic split: upstream of it every effect is worked out at its three
// points (red, green, blue), downstream at one.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"
#include "craft_graph_input.glsl"
#include "craft_effects.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 runLanes[craftRunLimit];
layout(location = 7) flat in vec4 runConstants[craftRunLimit];
layout(location = 0) out vec4 color;

#ifndef VRAMA_STYLE
#define VRAMA_STYLE 0u
#endif

const uint effectCamera = 0u, effectFeedback = 1u, effectChromatic = 2u, effectGrade = 3u;
const uint runLength = min(VRAMA_STYLE & 7u, craftRunLimit);

// The run is worked through by calls with constant indices rather than
// loops, so every choice by effect folds away in the build: a loop left in
// place would index its arrays at run time and run every effect's code.
uint effectAt(uint i) { return i < runLength ? (VRAMA_STYLE >> (3u + 2u * i)) & 3u : effectGrade; }
bool isEffect(uint i, uint effect) { return i < runLength && effectAt(i) == effect; }

// The run's chromatic split, or runLength without one.
uint split()
{
    return isEffect(0u, effectChromatic) ? 0u : isEffect(1u, effectChromatic) ? 1u
         : isEffect(2u, effectChromatic) ? 2u : isEffect(3u, effectChromatic) ? 3u
         : isEffect(4u, effectChromatic) ? 4u : isEffect(5u, effectChromatic) ? 5u : runLength;
}

// How many points effect i's picture is needed at: three upstream of the split.
uint pointsOf(uint i) { return split() < runLength && i < split() ? 3u : 1u; }

bool movesPoints(uint i) { return isEffect(i, effectCamera) || isEffect(i, effectChromatic); }
// Whether the run reads its input anywhere but at this very pixel.
bool movesItsInput()
{
    return movesPoints(0u) || movesPoints(1u) || movesPoints(2u) || movesPoints(3u) || movesPoints(4u) ||
           movesPoints(5u);
}

// Where an effect reading its input at p finds it: the sampler holds reads
// beyond the picture to its edge pixels, so the effects before it are worked
// out there.
vec2 readPoint(vec2 p)
{
    const vec2 edge = 0.5 / max(craftTime.zw, vec2(1.0));
    return clamp(p, edge, 1.0 - edge);
}

// Where each effect's picture is needed (up to three points), and where a
// camera looks outside its input (its picture is the ground there).
vec2 at[craftRunLimit][3];
bool ground[craftRunLimit][3];
// The points the walk up has reached, then the pictures at them on the way down.
vec2 points[3];
vec4 picture[3];

void walkUp(const uint i)
{
    if (i >= runLength) return;
    const vec4 lanes = runLanes[i], constants = runConstants[i];
    for (uint k = 0u; k < 3u; ++k) {
        if (k >= pointsOf(i)) continue;
        at[i][k] = points[k];
        ground[i][k] = false;
        if (isEffect(i, effectCamera)) {
            const vec2 source = craftCameraSource(points[k], lanes, constants);
            ground[i][k] = craftOutsidePicture(source);
            points[k] = readPoint(source);
        }
    }
    if (isEffect(i, effectChromatic)) {
        const vec2 offset = craftChromaticOffset(lanes, constants);
        points = vec2[3](readPoint(points[0] + offset), points[0], readPoint(points[0] - offset));
    }
}

void applyDown(const uint i)
{
    if (i >= runLength) return;
    const vec4 lanes = runLanes[i], constants = runConstants[i];
    if (isEffect(i, effectChromatic)) {
        picture[0] = vec4(picture[0].r, picture[1].g, picture[2].b, picture[1].a);
        return;
    }
    for (uint k = 0u; k < 3u; ++k) {
        if (k >= pointsOf(i)) continue;
        if (isEffect(i, effectCamera)) picture[k] = ground[i][k] ? craftBackground : picture[k];
        else if (isEffect(i, effectFeedback)) picture[k] = craftFeedback(picture[k], at[i][k], lanes, constants);
        else picture[k] = craftGrade(picture[k], lanes, constants);
    }
}

void main()
{
    points = vec2[3](uv, uv, uv);
    walkUp(5u);
    walkUp(4u);
    walkUp(3u);
    walkUp(2u);
    walkUp(1u);
    walkUp(0u);
    // The input at the points the run reads it, read once each.
    const uint reads = split() < runLength ? 3u : 1u;
    for (uint k = 0u; k < 3u; ++k)
        if (k < reads) picture[k] = movesItsInput() ? inputAt(points[k]) : inputHere();
    applyDown(0u);
    applyDown(1u);
    applyDown(2u);
    applyDown(3u);
    applyDown(4u);
    applyDown(5u);
    color = picture[0];
}
