// The uniform block every shader of a procedural frame reads (28 lanes), with
// named readers for the lanes the worlds use most, and the small noise and
// colour helpers they share.

#ifdef VRAMA_LANES_INSTANCE
// A stage that a pipeline may pair with another stage's block of the same
// lanes under a name of its own (the flow grid's vertex stage under a
// particle world's composite, or a procedural world's fragment) reads them
// through a block of its own name and an instance name, so neither the blocks
// nor their members meet as one name.
layout(std140, binding = 0) uniform VertexLanes {
    vec4 lanes[28];
} laneBlock;
#define lanes laneBlock.lanes
#else
layout(std140, binding = 0) uniform ProceduralUniforms {
    vec4 lanes[28];
};
#endif

#if defined(VRAMA_STYLE) && defined(VRAMA_FLOW_FIELD)
// At the economy tier a flow-field world's fragment stage takes the values
// below from its grid vertex stage as flat inputs (vrama_procedural_frame.glsl),
// worked out once for the frame: the software rasteriser reads a uniform
// again for every block of pixels, where a flat input costs it nothing.
#include "vrama_procedural_frame.glsl"
layout(location = VRAMA_FRAME_LOCATION) flat in vec4 frameValues[VRAMA_FRAME_VALUES];
float worldTime() { return frameValues[0].x; }
float kick() { return frameValues[0].y; }
float beatFlash() { return frameValues[0].z; }
float worldBandLight() { return frameValues[0].w; }
vec4 bands() { return frameValues[1]; }
vec4 cueDrives() { return frameValues[2]; }
vec4 motionCamera() { return frameValues[3]; }
vec4 motionPhases() { return frameValues[4]; }
vec4 motionImpulses() { return frameValues[5]; }
float worldAspect() { return frameValues[6].x; }
float worldZoom() { return frameValues[6].y; }
float onset() { return frameValues[6].z; }
float activity() { return frameValues[6].w; }
float beatPhase() { return frameValues[7].x; }
float barPhase() { return frameValues[7].y; }
float barSweep() { return fract(barPhase()); }
vec2 worldPointAt(vec2 scene) { return scene * frameValues[7].zw; }
vec4 levelLane() { return frameValues[8]; }
vec4 parameterLane() { return frameValues[9]; }
vec4 parameterLaneG() { return frameValues[10]; }
vec4 parameterLaneH() { return frameValues[11]; }
vec4 journeyLane() { return lanes[26]; }
float detailScale() { return lanes[0].w; }
#else
float worldTime() { return lanes[4].x; }
float worldAspect() { return max(lanes[4].z, 0.001); }
vec4 bands() { return lanes[5]; }                 // bass, mids, highs, energy
float kick() { return lanes[9].x; }
float onset() { return lanes[9].y; }
float activity() { return lanes[10].x; }
float beatPhase() { return lanes[11].x; }
float barPhase() { return lanes[11].y; }
// A flash at every beat that fades over the beat; held back while the clock is unsure.
float beatFlash() { return exp(-7.0 * fract(beatPhase())) * (0.35 + 0.65 * clamp(lanes[11].w, 0.0, 1.0)); }
float barSweep() { return fract(barPhase()); }
vec4 cueDrives() { return vec4(lanes[7].xyz, lanes[10].y); }   // drop, build, breakdown, peak
vec4 motionCamera() { return lanes[12]; }
vec4 motionPhases() { return lanes[13]; }
vec4 motionImpulses() { return lanes[15]; }
vec4 journeyLane() { return lanes[26]; }
float detailScale() { return lanes[0].w; }

// How large the world draws its forms: lane 8 x is twice the "scale"
// parameter (1 at its default), and the zoom runs from 0.6 at 0 to 1.4 at 1.
float worldZoom() { return 0.6 + 0.4 * clamp(lanes[8].x, 0.0, 2.0); }

// Scene coordinates (-1 … 1 on both axes, y up) with x scaled by the aspect,
// about the centre and shrunk by the world's zoom so every form grows with
// it: the height spans -1…1 at the default scale.
vec2 worldPointAt(vec2 scene) { return vec2(scene.x * worldAspect(), scene.y) / worldZoom(); }

// The world's light answers the bass, mids and highs alike, each as the
// listener's sensitivity to it scaled the band lane: a world whose forms
// follow one band still brightens with the others. About 1 at the default
// sensitivities under a plain beat, 0.8 in silence, so a quiet passage
// dims the world only a little.
float worldBandLight()
{
    vec3 b = clamp(bands().xyz, 0.0, 1.75);
    return 0.8 + 0.12 * (b.x + b.y + b.z);
}

// Lane 6: the world's level (x) and its first parameters; lane 8: twice the
// scale, speed and turn parameters (x, y, z) and the fourth (w); lanes 24 and
// 25: the world's further parameters, four to a lane.
vec4 levelLane() { return lanes[6]; }
vec4 parameterLane() { return lanes[8]; }
vec4 parameterLaneG() { return lanes[24]; }
vec4 parameterLaneH() { return lanes[25]; }
#endif

#include "vrama_noise.glsl"

vec3 palette(float t, vec3 a, vec3 b, vec3 c, vec3 d) { return a + b * cos(6.2831853 * (c * t + d)); }

mat2 rotation(float angle)
{
    float c = cos(angle), s = sin(angle);
    return mat2(c, s, -s, c);
}
