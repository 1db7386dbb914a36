// What every Summitfall shader shares: the 128-byte uniform record, the
// 48-byte powder record and the camera.
//
// Uniform lanes: 0 time, distance, step, fill-from-scratch; 1 bands;
// 2 kick strength, onset, pulse age, intensity; 3 journey progress, chapter,
// chapter progress, landing age; 4 aspect, columns, rows, seed; 5 lift curve,
// glow curve, current strength, glow; 6 camera height, lift, pulse age, kick
// strength; 7 run progress to 6,800, arc build, impact, release.

#ifndef SUMMIT_UNIFORM_BINDING
#define SUMMIT_UNIFORM_BINDING 0
#endif

layout(std140, binding = SUMMIT_UNIFORM_BINDING) uniform SummitUniforms {
    vec4 lane[8];
} summit;

// position xyz, w life left; velocity xyz, w size; x sparkle phase, y kind
// (0 spindrift, 1 thrown powder), z brightness, w seed.
struct SummitPowder {
    vec4 position;
    vec4 velocity;
    vec4 info;
};

#include "vrama_summit_terrain.glsl"

// The run's light answers the bass, mids and highs alike, each as the
// listener's sensitivity scaled its band: about 1 at the defaults with music.
float summitBandLight()
{
    vec3 b = clamp(summit.lane[1].xyz, 0.0, 1.5);
    return 0.65 + 0.12 * (b.x + b.y + b.z);
}

vec3 summitEye()
{
    float d = summit.lane[0].y;
    return vec3(1.6 * sin(summit.lane[0].x * 0.21), summit.lane[6].x, d);
}

// Looks down the fall line, a little steeper than the slope, 60 units ahead;
// a jump lifts the gaze towards the horizon.
mat3 summitCameraBasis()
{
    vec3 eye = summitEye();
    float d = summit.lane[0].y;
    vec3 target = vec3(0.0, eye.y - 24.0 + 0.8 * summit.lane[6].y, d + 60.0);
    vec3 forward = normalize(target - eye);
    float roll = 0.04 * sin(summit.lane[0].x * 0.33) + 0.05 * summit.lane[6].y / 10.0;
    vec3 worldUp = normalize(vec3(sin(roll), 1.0, 0.0));
    vec3 right = normalize(cross(worldUp, forward));
    vec3 up = cross(forward, right);
    return mat3(right, up, forward);
}

const float summitFocal = 1.1;
const float summitNear = 0.3;
const float summitFar = 2600.0;

vec4 summitProject(vec3 world)
{
    vec3 v = transpose(summitCameraBasis()) * (world - summitEye());
    float aspect = max(summit.lane[4].x, 0.1);
    float depth = (summitFar / (summitFar - summitNear)) * (v.z - summitNear);
    return vec4(v.x * summitFocal / aspect, v.y * summitFocal, depth, v.z);
}

// The sun climbs and warms through the journey.
vec3 summitSunDirection()
{
    float progress = summit.lane[3].x;
    return normalize(vec3(-0.5 + 0.3 * progress, 0.22 + 0.35 * sin(progress * 3.1415927), 0.8));
}

vec3 summitSunColour()
{
    float progress = summit.lane[3].x;
    return mix(vec3(1.0, 0.82, 0.66), vec3(0.95, 0.92, 0.86), sin(progress * 3.1415927)) +
           vec3(0.2, 0.08, 0.0) * smoothstep(0.8, 1.0, progress);
}

// Height of the cloud sea the run descends into.
float summitCloudLevel()
{
    return 2200.0 - 0.28 * summit.lane[0].y - 150.0 + 20.0 * sin(summit.lane[0].x * 0.05);
}
