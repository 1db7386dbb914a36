#version 450 core
// The powder of the alpine run, one record per thread. Spindrift streams off
// the snow ahead in the wind (stronger with the mids and the build, and as
// strong as the powder wind control sets it, lane 5 z); every
// touch-down after a jump and every kick throw a burst of powder up from the
// run just ahead of the camera, harder for a harder kick and higher on a
// bigger lift. Powder that lands sinks into the snow and fades. Lane 0 w = 1
// fills every record from scratch; a step of 0 moves nothing.

#define SUMMIT_UNIFORM_BINDING 1
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#include "vrama_summit_common.glsl"

layout(std430, binding = 0) buffer SummitPowderRecords {
    SummitPowder records[];
};

layout(std140, binding = 3) uniform SummitPowderCount {
    uint powderCount;
};

// The wind along the slope: 0.25 of its music-driven speed with the powder
// wind control at 0, the whole of it near its default 0.65, 1.4 times at 1.
float summitWind()
{
    return (4.0 + 6.0 * summit.lane[1].y + 5.0 * summit.lane[7].y) * (0.25 + 1.15 * clamp(summit.lane[5].z, 0.0, 1.0));
}

SummitPowder spindrift(uint salt, bool anywhere)
{
    vec3 eye = summitEye();
    float ahead = anywhere ? mix(-5.0, 240.0, runRandom(salt * 3u + 1u)) : mix(40.0, 240.0, runRandom(salt * 3u + 1u));
    float z = eye.z + ahead;
    float x = (runRandom(salt * 5u + 2u) - 0.5) * (40.0 + ahead * 1.2);
    float ground = summitSurface(vec2(x, z));
    float wind = summitWind();
    SummitPowder p;
    p.position = vec4(x, ground + 0.2 + 4.0 * pow(runRandom(salt * 7u), 2.0), z, 1.5 + 4.0 * runRandom(salt * 11u));
    p.velocity = vec4(wind * (0.6 + 0.6 * runRandom(salt * 13u)), 0.8 * runRandom(salt * 17u),
                      -2.0 + 4.0 * runRandom(salt * 19u), 0.25 + 0.6 * runRandom(salt * 23u));
    p.info = vec4(runRandom(salt * 29u) * 6.2831853, 0.0, 0.6 + 0.4 * runRandom(salt * 31u),
                  uintBitsToFloat(runHash(salt) & 0x3FFFFFFFu | 0x3F000000u));
    return p;
}

SummitPowder burst(uint salt, float strength)
{
    vec3 eye = summitEye();
    float z = eye.z + 6.0 + 10.0 * runRandom(salt * 37u);
    float x = eye.x + (runRandom(salt * 41u) - 0.5) * 9.0;
    float ground = summitSurface(vec2(x, z));
    float side = runRandom(salt * 43u) - 0.5;
    SummitPowder p;
    p.position = vec4(x, ground + 0.3, z, 1.2 + 2.2 * runRandom(salt * 47u));
    p.velocity = vec4(side * 22.0 * (0.6 + strength), (5.0 + 12.0 * runRandom(salt * 53u)) * (0.6 + 0.6 * strength),
                      summit.lane[0].y > 0.0 ? 10.0 + 14.0 * runRandom(salt * 59u) : 0.0,
                      0.35 + 0.9 * runRandom(salt * 61u));
    p.info = vec4(runRandom(salt * 67u) * 6.2831853, 1.0, 0.8 + 0.2 * runRandom(salt * 71u),
                  uintBitsToFloat(runHash(salt) & 0x3FFFFFFFu | 0x3F000000u));
    return p;
}

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= powderCount) return;

    float dt = summit.lane[0].z;
    uint salt = runHash(index * 0x9E3779B9u ^ floatBitsToUint(summit.lane[4].w));
    if (summit.lane[0].w >= 1.0) {
        records[index] = spindrift(salt ^ 0x77u, true);
        return;
    }
    if (dt <= 0.0) return;

    uint fresh = runHash(salt ^ floatBitsToUint(summit.lane[0].x));
    // A kick this frame (pulse age exactly 0) or a touch-down this frame (landing age 0).
    float kick = summit.lane[6].z <= 0.0 ? summit.lane[6].w : 0.0;
    float landing = summit.lane[3].w <= 0.0 ? 1.0 : 0.0;
    float share = max(kick * 0.22, landing * 0.4);
    if (share > 0.0 && runRandom(fresh ^ 0xC3u) < share) {
        records[index] = burst(fresh, max(kick, landing * 1.2));
        return;
    }

    SummitPowder p = records[index];
    float wind = summitWind();
    bool thrown = p.info.y > 0.5;
    vec3 acceleration = vec3(0.0, thrown ? -9.8 : -0.6, 0.0);
    // Air drag pulls the powder towards the wind.
    vec3 air = vec3(wind, 0.3, 0.0);
    p.velocity.xyz += acceleration * dt + (air - p.velocity.xyz) * (1.0 - exp(-(thrown ? 1.2 : 0.6) * dt));
    p.position.xyz += p.velocity.xyz * dt;
    p.position.w -= dt;
    p.info.x += dt * (3.0 + 6.0 * summit.lane[1].z);
    p.velocity.w += dt * (thrown ? 0.5 : 0.15);   // puffs spread as they drift

    float ground = summitSurface(p.position.xz);
    if (p.position.y < ground) {
        p.position.y = ground;
        p.velocity.xyz *= 0.2;
        p.position.w = min(p.position.w, 0.6);   // landed powder sinks in and fades
    }

    vec3 eye = summitEye();
    bool behind = p.position.z < eye.z - 10.0;
    bool lost = abs(p.position.x - eye.x) > 260.0 || p.position.y > eye.y + 120.0;
    if (p.position.w <= 0.0 || behind || lost) p = spindrift(fresh, false);
    records[index] = p;
}
