#version 450 core
// The rocks and dust of the lunar run, one record per thread. Records drift
// as fine dust over the ground ahead of the camera until they expire or fall
// behind. A kick throws a share of them (a bigger share for a harder kick) up
// out of the crater it struck, under low lunar gravity; the planet's tide,
// stronger with the bass, the current strength and the build, pulls the
// launched dust away into space while rocks tumble back, bounce and settle.
// An impact that lands bursts hot debris from its ring. Lane 0 w = 1 fills
// every record from scratch (a kick on that frame still throws its share);
// a step of 0 moves nothing.

#define ROCHE_UNIFORM_BINDING 1
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#include "vrama_roche_common.glsl"

layout(std430, binding = 0) buffer RocheDebrisRecords {
    RocheDebris records[];
};

layout(std140, binding = 3) uniform RocheDebrisCount {
    uint debrisCount;
};

const float lunarGravity = 1.62;

// Ambient dust: low over the ground somewhere ahead of the camera.
RocheDebris ambient(uint index, uint salt, bool anywhere)
{
    vec3 eye = rocheEye();
    float ahead = anywhere ? mix(-4.0, 320.0, runRandom(salt * 3u + 1u)) : mix(60.0, 320.0, runRandom(salt * 3u + 1u));
    float z = eye.z + ahead;
    float x = roche.lane[7].w + (runRandom(salt * 3u + 2u) - 0.5) * (40.0 + ahead * 0.9);
    float ground = rocheGround(vec2(x, z));
    RocheDebris d;
    bool rock = index % 32u == 0u;
    d.position = vec4(x, ground + (rock ? 0.3 : 0.15 + 2.5 * runRandom(salt * 7u + 5u)),
                      z, (rock ? 6.0 : 2.0) + 7.0 * runRandom(salt * 5u + 3u));
    float drift = 0.4 + 0.6 * runRandom(salt * 11u + 9u);
    d.velocity = vec4((runRandom(salt * 13u) - 0.5) * drift, rock ? 0.0 : 0.05 * drift,
                      (runRandom(salt * 17u) - 0.5) * drift,
                      rock ? 0.35 + 0.6 * runRandom(salt * 19u) : 0.1 + 0.18 * runRandom(salt * 19u));
    d.info = vec4(runRandom(salt * 23u) * 6.2831853, rock ? 1.0 : 0.0, 0.0, uintBitsToFloat(runHash(salt) & 0x3FFFFFFFu | 0x3F000000u));
    if (rock) d.position.w = 0.0;   // rocks wait for a kick or an impact
    return d;
}

// Thrown from `origin` within `spread` of it, harder for a harder `strength`.
RocheDebris launched(uint index, uint salt, vec2 origin, float spread, float strength, float heat)
{
    float angle = runRandom(salt * 29u) * 6.2831853;
    float radius = sqrt(runRandom(salt * 31u)) * spread;
    vec2 p = origin + vec2(cos(angle), sin(angle)) * radius;
    float ground = rocheGround(p);
    bool rock = index % 32u == 0u;
    float up = (rock ? 3.0 : 5.0) + (rock ? 5.0 : 10.0) * runRandom(salt * 37u);
    float out_ = 2.0 + 7.0 * runRandom(salt * 41u);
    RocheDebris d;
    d.position = vec4(p.x, ground + 0.3, p.y, rock ? 9.0 + 6.0 * runRandom(salt * 43u) : 3.0 + 6.0 * runRandom(salt * 43u));
    d.velocity = vec4(cos(angle) * out_, up * (0.55 + 0.5 * strength), sin(angle) * out_ + 4.0,
                      rock ? 0.3 + 0.75 * runRandom(salt * 47u) : 0.15 + 0.3 * runRandom(salt * 47u));
    d.info = vec4(runRandom(salt * 53u) * 6.2831853, rock ? 1.0 : 2.0, heat, uintBitsToFloat(runHash(salt) & 0x3FFFFFFFu | 0x3F000000u));
    return d;
}

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= debrisCount) return;

    float dt = roche.lane[0].z;
    uint frame = floatBitsToUint(roche.lane[0].x);
    uint salt = runHash(index * 0x9E3779B9u ^ floatBitsToUint(roche.lane[4].w));
    bool filling = roche.lane[0].w >= 1.0;
    if (dt <= 0.0 && !filling) return;
    uint fresh = runHash(salt ^ frame);

    // A kick this frame: its pulse age is exactly 0. A kick on the frame that
    // fills the records (the first after a reset) launches its share too.
    float kickStrength = roche.lane[6].w;
    if (dt > 0.0 && roche.lane[6].z <= 0.0 && runRandom(fresh ^ 0xA5u) < 0.12 + 0.3 * min(kickStrength, 1.5)) {
        records[index] = launched(index, fresh, roche.lane[6].xy, roche.lane[8].x * 0.7, kickStrength, 0.6 * kickStrength);
        return;
    }
    if (filling) {
        records[index] = ambient(index, salt ^ 0x51u, true);
        return;
    }
    RocheDebris d = records[index];
    // An impact landing this frame: its age just crossed 0.
    for (int n = 0; n < 8; ++n) {
        vec4 impact = rocheImpactList.impacts[n];
        if (impact.w > 0.0 && impact.z >= 0.0 && impact.z < dt && runRandom(fresh ^ uint(n * 977 + 3)) < 0.08) {
            records[index] = launched(index, fresh ^ uint(n), impact.xy, 4.5, impact.w * 1.3, 1.0);
            return;
        }
    }

    bool rock = d.info.y > 0.5 && d.info.y < 1.5;
    bool flying = d.info.y > 1.5;
    vec3 eye = rocheEye();
    // The tide: launched dust is drawn up towards the planet, more with the bass and the build.
    float tide = flying ? (0.6 + 1.8 * min(roche.lane[1].x, 1.5)) * roche.lane[5].z + 1.5 * roche.lane[8].y : 0.0;
    vec3 acceleration = vec3(0.0, -lunarGravity, 0.0) + normalize(rochePlanetDirection) * tide;
    if (!rock && !flying) acceleration = vec3(0.0, -0.02, 0.0);   // hanging dust settles slowly
    d.velocity.xyz += acceleration * dt;
    d.position.xyz += d.velocity.xyz * dt;
    d.position.w -= dt;
    d.info.x += dt * (rock ? 1.4 : 0.6) * (1.0 + length(d.velocity.xyz) * 0.1);
    d.info.z = max(d.info.z - dt * 0.5, 0.0);

    float ground = rocheGround(d.position.xz);
    if (d.position.y < ground + (rock ? d.velocity.w * 0.6 : 0.05)) {
        d.position.y = ground + (rock ? d.velocity.w * 0.6 : 0.05);
        d.velocity.y = abs(d.velocity.y) * (rock ? 0.35 : 0.1);
        d.velocity.xz *= rock ? 0.55 : 0.3;
        if (flying && length(d.velocity.xyz) < 1.0) d.info.y = 0.0;
    }

    bool behind = d.position.z < eye.z - 8.0;
    bool lost = d.position.y > eye.y + 420.0 || abs(d.position.x - eye.x) > 500.0;
    if (d.position.w <= 0.0 || behind || lost) d = ambient(index, fresh, false);
    records[index] = d;
}
