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
// points (red, green, blue), downstream at one. Where no colour grade lies
// upstream of the split, each channel keeps to itself there, so each point
// reads only the channel the split keeps of it (and green's alpha).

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

// Where each effect's picture is needed (up to three points: a, b, c), and
// where a camera looks outside its input. Each point has values of its own
// rather than a place in arrays walked by a loop over the points: the
// software rasteriser kept such arrays in memory and wrote and read them lane
// by lane, which cost the run as much as all its reads of the pictures.
vec2 atA[craftRunLimit], atB[craftRunLimit], atC[craftRunLimit];
bool groundA[craftRunLimit], groundB[craftRunLimit], groundC[craftRunLimit];
vec2 pointA, pointB, pointC;
vec4 pictureA, pictureB, pictureC;

void cameraPoint(vec4 lanes, vec4 constants, inout vec2 point, out bool ground)
{
    const vec2 source = craftCameraSource(point, lanes, constants);
    ground = craftOutsidePicture(source);
    point = readPoint(source);
}

void walkUp(const uint i)
{
    if (i >= runLength) return;
    const vec4 lanes = runLanes[i], constants = runConstants[i];
    const bool three = pointsOf(i) == 3u;
    atA[i] = pointA;
    groundA[i] = false;
    if (three) {
        atB[i] = pointB;
        atC[i] = pointC;
        groundB[i] = false;
        groundC[i] = false;
    }
    if (isEffect(i, effectCamera)) {
        cameraPoint(lanes, constants, pointA, groundA[i]);
        if (three) {
            cameraPoint(lanes, constants, pointB, groundB[i]);
            cameraPoint(lanes, constants, pointC, groundC[i]);
        }
    }
    if (isEffect(i, effectChromatic)) {
        const vec2 offset = craftChromaticOffset(lanes, constants);
        pointB = pointA;
        pointC = readPoint(pointA - offset);
        pointA = readPoint(pointA + offset);
    }
}

// Whether every effect upstream of the split treats each channel apart
// (camera and feedback do, a grade mixes them).
bool channelsApart()
{
    const uint s = split();
    return s < runLength && !(s > 0u && isEffect(0u, effectGrade)) && !(s > 1u && isEffect(1u, effectGrade)) &&
           !(s > 2u && isEffect(2u, effectGrade)) && !(s > 3u && isEffect(3u, effectGrade)) &&
           !(s > 4u && isEffect(4u, effectGrade));
}

// One channel of an image at p as the sampler filters it (linear, clamped to
// the edge), from the four texels about p gathered for that channel alone:
// the software rasteriser's filtered read converts and blends all four
// channels of them.
float filteredChannel(sampler2D image, vec2 p, const int channel)
{
    const vec2 t = p * vec2(textureSize(image, 0)) - 0.5;
    const vec2 f = t - floor(t);
    const vec4 g = channel == 0 ? textureGather(image, p, 0)
                 : channel == 1 ? textureGather(image, p, 1) : textureGather(image, p, 2);
    return mix(mix(g.w, g.z, f.x), mix(g.x, g.y, f.x), f.y);
}

// Feedback at a point of the split that keeps only `channel` of it.
vec4 feedbackChannel(vec4 c, vec2 p, vec4 lanes, vec4 constants, const int channel)
{
    const float last = filteredChannel(craftHistory, craftFeedbackSource(p, lanes, constants), channel);
    vec4 kept = c;
    kept[channel] = craftFeedbackKeep(vec3(c[channel]), vec3(last), lanes).x;
    return kept;
}

// The input at a point of the split that keeps only `channel` of it.
vec4 inputChannel(vec2 p, const int channel)
{
    vec4 c = craftBackground;
    if (craftPass.y != 0u) c[channel] = filteredChannel(craftInput, p, channel);
    return c;
}

vec4 applyTo(const uint i, vec4 c, vec2 at, bool ground, vec4 lanes, vec4 constants)
{
    if (isEffect(i, effectCamera)) return ground ? craftBackground : c;
    if (isEffect(i, effectFeedback)) return craftFeedback(c, at, lanes, constants);
    return craftGrade(c, lanes, constants);
}

void applyDown(const uint i)
{
    if (i >= runLength) return;
    const vec4 lanes = runLanes[i], constants = runConstants[i];
    if (isEffect(i, effectChromatic)) {
        pictureA = vec4(pictureA.r, pictureB.g, pictureC.b, pictureB.a);
        return;
    }
    if (pointsOf(i) == 3u && isEffect(i, effectFeedback) && channelsApart()) {
        pictureA = feedbackChannel(pictureA, atA[i], lanes, constants, 0);
        pictureB = feedbackChannel(pictureB, atB[i], lanes, constants, 1);
        pictureC = feedbackChannel(pictureC, atC[i], lanes, constants, 2);
        return;
    }
    pictureA = applyTo(i, pictureA, atA[i], groundA[i], lanes, constants);
    if (pointsOf(i) == 3u) {
        pictureB = applyTo(i, pictureB, atB[i], groundB[i], lanes, constants);
        pictureC = applyTo(i, pictureC, atC[i], groundC[i], lanes, constants);
    }
}

vec4 inputRead(vec2 p) { return movesItsInput() ? inputAt(p) : inputHere(); }

void main()
{
    pointA = uv;
    pointB = uv;
    pointC = uv;
    walkUp(5u);
    walkUp(4u);
    walkUp(3u);
    walkUp(2u);
    walkUp(1u);
    walkUp(0u);
    // The input at the points the run reads it, read once each: around a
    // split whose channels keep apart, red ahead, green (and the alpha) at
    // the split's point and blue behind.
    if (channelsApart()) {
        pictureA = inputChannel(pointA, 0);
        pictureB = inputRead(pointB);
        pictureC = inputChannel(pointC, 2);
    } else {
        pictureA = inputRead(pointA);
        if (split() < runLength) {
            pictureB = inputRead(pointB);
            pictureC = inputRead(pointC);
        }
    }
    applyDown(0u);
    applyDown(1u);
    applyDown(2u);
    applyDown(3u);
    applyDown(4u);
    applyDown(5u);
    color = pictureA;
}
