#version 450 core
// The journey's backdrop, at the far plane so every model drawn after it lies
// in front: one triangle over the whole target, or one strip of it (the
// render style's backdrop part). What is the same for every
// pixel of the frame is worked out here, once a vertex, rather than once a
// pixel on a rasteriser that runs on the CPU.

// Named apart from the fragment stage's copy of the block, which sits at another binding.
layout(std140, binding = 1) uniform JourneyFrameVertex { vec4 lanes[22]; } backdropFrame;
#define journeyFrame backdropFrame.lanes

// The whale's trail and the lanterns, bound for this stage as well: a
// software rasteriser reads storage one lane at a time, so what every pixel
// would read of them is read here, three times a frame, and handed down flat.
layout(std430, binding = 5) readonly buffer JourneyWhaleTrailVertex { vec4 whaleTrail[]; };
layout(std430, binding = 6) readonly buffer JourneyLanternsVertex { vec4 lanterns[]; };

layout(location = 0) out vec2 ndc;
layout(location = 1) flat out vec3 eye;
layout(location = 2) flat out vec4 frameLight;   // kick flash, cue strength, cue radius, overall light
// Moonwake: each trail point's x, z and glow weight (0 for a point not yet laid).
// Lantern River: two lanterns' x and z on the water an entry.
layout(location = 3) flat out vec4 spots[16];
layout(location = 19) flat out vec4 frameBands;    // the smoothed bands
layout(location = 20) flat out vec4 frameMotion;   // time, distance, glow control, ground texture present
layout(location = 21) flat out vec4 frameScene;    // moon shadow present, mechanism phase, silk light, aspect
// Moonwake: the current's drift and the whale's effort; Resonant Atrium: the bells' ringing;
// Glacier Run: the fractures' glow; Mycelium Chorus: the roots' glow, steady and pulsing;
// Stormwatch: the lightning's flash.
layout(location = 22) flat out vec4 frameJourney;
// The backdrop's look, where these vertices work it out (JOURNEY_LOOK_AT_VERTICES).
layout(location = 23) out vec3 vertexColour;
// What the pixels' own detail adds at its fullest and where it shows:
// Stormwatch's foam and the crests' level, Glacier Run's fractures' glow.
layout(location = 24) out vec4 vertexDetail;
// What else the pixels read their detail with: Mycelium Chorus's ground, what
// the key light's shadow takes at its fullest; Rainlight Passage's, the rain
// rings' light; and the ground's share through the air, in the frame's light;
// Mycelium Chorus's sky, where the clouds lie.
layout(location = 25) out vec4 vertexDetailRead;

// What the backdrop's look reads, bound for this stage where its vertices
// work it out; named apart from the fragment stage's, at other bindings.
layout(binding = 1) uniform sampler2D vertexSurfaceColour;
layout(binding = 4) uniform sampler2D vertexMoonShadow;
layout(binding = 5) uniform sampler2D vertexFlowField;
layout(binding = 7) uniform sampler2D vertexPlazaColour;
layout(binding = 9) uniform sampler2D vertexVolumetricSky;
#define surfaceColour vertexSurfaceColour
#define moonShadow vertexMoonShadow
#define JOURNEY_READS_KEY_SHADOW
#define flowField vertexFlowField
#define plazaColour vertexPlazaColour
#define volumetricSky vertexVolumetricSky

#include "new_journey_common.glsl"
#include "new_journey_backdrop_look.glsl"

// A strip worked out at its vertices is a grid of cells this many across and
// high (NewJourneyBackend::backdropGridVertices draws six vertices a cell):
// at 1280 x 720 a cell of the sky is 80 by 54 pixels, finer than its clouds
// change, and one of the ground 27 pixels across and from 4 pixels high at
// the horizon to 33 at the foot of the picture, finer than the swells and the
// caustics under the eye.
const ivec2 journeyBackdropGrid = JOURNEY_BACKDROP_PART == 1u ? ivec2(16, 6) : ivec2(48, 16);

// Where Lantern River's lanterns drift across the river, 3.5 sin(2.4 k) for
// lantern k: a table rather than a sine for each lantern.
const float lanternSide[24] = float[24](0.0, 2.364121, -3.486576, 2.777838, -0.6101437, -1.878005, 3.379802,
                                        -3.106485, 1.201602, 1.334377, -3.169524, 3.339998, -1.756263, -0.7498839,
                                        2.862182, -3.471226, 2.257139, 0.1424264, -2.467187, 3.49615, -2.688891,
                                        0.4693928, 1.996637, -3.414008);

// Lantern k's place on the water: its slot round a loop of 61.2 that the
// river carries past at half the travel, plus its own drift.
vec2 lanternAt(int k)
{
    vec4 e = lanterns[k];
    return vec2(lanternSide[k] + e.x, mod(2.55 * float(k) - 0.5 * JOURNEY_DISTANCE, 61.2) - 5.0 + e.z);
}

void main()
{
    if (JOURNEY_BACKDROP_PART == 0u) {
        const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
        ndc = corners[gl_VertexID % 3];
    } else {
        // A strip across the target: the sky from well above the horizon up,
        // the ground from well below it down, the band between. The margin
        // keeps every ray of the sky's strip above the level and every ray
        // of the ground's below the fragment stage's threshold, at any aspect
        // up to about 40.
        // A grid's strips meet at the horizon itself and draw no band: their
        // vertices there see the sky level and the ground at the end of the
        // air, where the band's pixels would have found the same.
        const float margin = JOURNEY_LOOK_AT_VERTICES ? 0.0 : 0.04;
        const float low = JOURNEY_BACKDROP_PART == 1u ? journeyHorizonY + margin
                          : JOURNEY_BACKDROP_PART == 2u ? -1.0 : journeyHorizonY - margin;
        const float high = JOURNEY_BACKDROP_PART == 1u ? 1.0
                           : JOURNEY_BACKDROP_PART == 2u ? journeyHorizonY - margin : journeyHorizonY + margin;
        const ivec2 quad[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
        const ivec2 q = quad[gl_VertexID % 6];
        if (JOURNEY_LOOK_AT_VERTICES) {
            const int cell = gl_VertexID / 6;
            vec2 corner = vec2(cell % journeyBackdropGrid.x + q.x, cell / journeyBackdropGrid.x + q.y) /
                          vec2(journeyBackdropGrid);
            // The ground's rows narrow toward the horizon, where a pixel's row
            // reaches ever further over the ground.
            if (JOURNEY_BACKDROP_PART == 2u) corner.y = 1.0 - pow(1.0 - corner.y, 1.5);
            ndc = vec2(mix(-1.0, 1.0, corner.x), mix(low, high, corner.y));
        } else {
            ndc = vec2(q.x == 1 ? 1.0 : -1.0, q.y == 1 ? high : low);
        }
    }
    vec4 bands = JOURNEY_BANDS;
    eye = journeyEyeAt(JOURNEY_TIME, JOURNEY_IMPACT, journeySway(JOURNEY_MOTION, bands));
    // The signature cue's ring of light, while it runs.
    float cue = journeyFrame[9].x;
    bool cueRuns = cue >= 0.0 && cue < 3.6;
    frameLight = vec4(JOURNEY_KICK_FLASH, cueRuns ? journeyFrame[9].y * (1.0 - cue / 3.6) : 0.0,
                      cueRuns ? cue * 0.35 : 0.0,
                      (0.85 + 0.3 * journeyFrame[11].z) * journeyBandLight(bands));
    frameBands = bands;
    frameMotion = vec4(JOURNEY_TIME, JOURNEY_DISTANCE, JOURNEY_GLOW, journeyFrame[4].w);
    frameScene = vec4(journeyFrame[8].x, JOURNEY_MECHANISM_PHASE, journeyFrame[6].z * journeyFrame[6].y, JOURNEY_ASPECT);
    frameJourney = vec4(0.0);
    // Glacier Run: how brightly the fractures glow this frame.
    if (JOURNEY_STYLE == 0) frameJourney.x = (0.35 + 1.2 * bands.x + 1.6 * JOURNEY_KICK_FLASH) * (0.6 + JOURNEY_GLOW);
    if (JOURNEY_STYLE == 12) {
        // Mycelium Chorus: the roots' glow, steady and as the low band pulses along them.
        frameJourney.xy = vec2(0.25 + 0.6 * JOURNEY_KICK_FLASH, 0.9 * bands.x) * (0.6 + JOURNEY_GLOW);
    }
    if (JOURNEY_STYLE == 9) frameJourney = vec4(JOURNEY_MOTION, journeyFrame[8].w, 0.0, 0.0);
    if (JOURNEY_STYLE == 6) frameJourney.x = JOURNEY_STORM_FLASH;
    if (JOURNEY_STYLE == 15) {
        // Each bell rings from the accents that struck it, fading.
        for (int k = 0; k < 8; ++k) {
            vec4 a = journeyFrame[13 + k];
            if (a.x >= 0.0) frameJourney.x += a.y * exp(-1.2 * a.x);
        }
    }
    if (JOURNEY_STYLE == 9) {
        for (int k = 0; k < 16; ++k) {
            vec4 e = whaleTrail[k];
            spots[k] = vec4(e.x, e.z, e.w < 0.0 ? 0.0 : exp(-0.45 * e.w), 0.0);
        }
    }
    if (JOURNEY_STYLE == 4) {
        for (int k = 0; k < 12; ++k) spots[k] = vec4(lanternAt(2 * k), lanternAt(2 * k + 1));
    }
    vertexColour = JOURNEY_LOOK_AT_VERTICES ? journeyBackdropColour(ndc) : vec3(0.0);
    vertexDetail = vec4(journeyDetailLift, journeyDetailLevel);
    vertexDetailRead = JOURNEY_BACKDROP_PART == 1u ? vec4(journeyDetailCloudUV, 0.0, 0.0) : vec4(journeyDetailExtra, journeyDetailFade);
    gl_Position = vec4(ndc, 1.0, 1.0);
}
