#version 450 core
// One step of the matter: each world's own motion (grains blown and falling
// on the dunes, rain falling, spray and embers rising, motes circling the
// globe or drawn through the sheet), pushed by the force bus and the music,
// kept apart from their neighbours found through the spatial grid (at most
// the visit budget of them), and renewed when their life ends or they leave
// the world. A zero step leaves every particle where it is. Reads the
// current particles, writes the other buffer. One thread per particle.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 5
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_hf_matter.glsl"

layout(std430, binding = 0) readonly buffer Current { vec4 current[]; };
layout(std430, binding = 1) writeonly buffer Next { vec4 next[]; };
layout(std430, binding = 2) readonly buffer Heads { uint heads[]; };
layout(std430, binding = 3) readonly buffer Links { uint links[]; };
// The current positions, as the grid build copied them (see hfParticleTexel).
layout(binding = 0) uniform sampler2D neighbourPositions;
#define VRAMA_HF_FORCE_STORAGE_BINDING 4
#include "vrama_hf_force_records.glsl"

float duneHeight(vec2 xz, float travel)
{
    float x = xz.x, z = xz.y - travel;
    return -0.55 + 0.16 * sin(1.7 * x + 0.6 * z) * cos(0.9 * z) + 0.06 * sin(4.3 * x - 2.1 * z);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint count = hfSurfaceGrid.w;
    if (i >= count || count * 3u > uint(current.length()) || i * 3u + 2u >= uint(next.length())) return;
    vec4 position = current[i * 3u];
    vec4 velocity = current[i * 3u + 1u];
    vec4 look = current[i * 3u + 2u];
    float h = hfStep();
    if (h <= 0.0) {
        next[i * 3u] = position;
        next[i * 3u + 1u] = velocity;
        next[i * 3u + 2u] = look;
        return;
    }

    // Compiled for its world (VRAMA_STYLE), the step keeps that world's motion alone.
    int world = hfWorld();
    vec4 bands = max(hfBands, vec4(0.0));
    vec4 pulses = max(hfPulses, vec4(0.0));
    float t = hfTime.x;
    vec3 p = position.xyz;
    vec3 v = velocity.xyz;
    vec3 a = vec3(0.0);
    float kick = pulses.x + 0.6 * hfDrives.y + 0.5 * max(hfEventTiming.y * exp(-3.0 * max(hfEventTiming.x, 0.0)), 0.0);

    if (world == 1) {
        // Around the globe: a westerly drift that the bands speed up, held near the shell.
        vec3 around = normalize(cross(vec3(0.0, 1.0, 0.0), p + vec3(1e-4)));
        a += around * (0.3 + 0.8 * bands.y + 1.5 * kick);
        float r = length(p);
        a -= (p / max(r, 1e-3)) * (r - 1.12) * 6.0;
        v *= exp(-0.8 * h);
    } else if (world == 2) {
        // Wind lifts grains off the crests; gravity drops them back; the dunes stop them.
        float wind = hfMaterial.z * (0.8 + 1.6 * bands.x + 2.5 * kick);
        a += vec3(wind, -2.2, 0.15 * sin(t + p.z * 3.0));
        float ground = duneHeight(p.xz, hfDynamics.z * 0.2);
        if (p.y < ground) {
            p.y = ground;
            v.y = abs(v.y) * 0.3 + 0.4 * kick * look.w;
            v.xz *= 0.6;
        }
        v *= exp(-0.4 * h);
    } else if (world == 4) {
        // Rain: heavy and fast, slanted by the front, denser drops with the highs.
        a += vec3(-0.4 * hfMaterial.z, -9.0, 0.0);
        v *= exp(-0.2 * h);
        if (p.y < -0.32) position.w = -1.0;   // hits the water: a new drop
    } else if (world == 3 || world == 5) {
        // Spray and mineral dust rise in warm air and settle back.
        a += vec3(0.1 * sin(t * 0.7 + p.z * 2.0), (world == 3 ? 0.25 : 0.1) * (1.0 + bands.x) - 0.35, 0.0);
        a.y += 2.0 * kick * look.w;
        v *= exp(-1.2 * h);
        if (p.y < -0.34) { p.y = -0.34; v.y = abs(v.y) * 0.2; }
    } else {
        // Aurora and umbra motes: drawn up through the sheet, swirling with the mids.
        float pressure = hfMusicalPressure();
        a += vec3(0.4 * sin(t * 0.5 + p.y * 2.0) * (0.4 + pressure * bands.y), 0.25 + 0.6 * pressure * bands.x, -0.6 * p.z);
        a += normalize(vec3(p.x, 0.0, p.z) + vec3(1e-4)) * 1.5 * pressure * kick;
        v *= exp(-0.9 * h);
    }

    // The force bus: each record pushes within its radius along its direction.
    uint records = hfForceCount(hfBoundForceVec4s());
    for (uint k = 0u; k < records; ++k) {
        vec4 centre = hfForceRecord(k * 3u);
        vec4 direction = hfForceRecord(k * 3u + 1u);
        float strength = max(direction.w, 0.0);
        if (strength <= 0.0) continue;
        vec3 offset = p - centre.xyz;
        float radius = max(centre.w, 0.01);
        a += direction.xyz * (2.0 * strength * exp(-dot(offset, offset) / (radius * radius)));
    }

    // Neighbours: a soft push apart within one cell width, at most the budget
    // of visits. Only the cells that the reach about p overlaps can hold one:
    // the cells are a reach wide but taller and deeper, so most particles
    // look into one or two cells on those axes, not three, and neither the
    // walk nor the budget is spent on cells out of reach.
    uvec3 grid = max(hfSpatialGrid.xyz, uvec3(1u));
    float spacing = 2.0 * hfMatterBound / float(max(grid.x, 1u));
    ivec3 first = ivec3(hfMatterCell(p - vec3(spacing))), last = ivec3(hfMatterCell(p + vec3(spacing)));
    uint budget = max(hfSpatialGrid.w, 1u);
    uint visits = 0u;
    vec3 apart = vec3(0.0);
    for (int z = first.z; z <= last.z && visits < budget; ++z)
        for (int y = first.y; y <= last.y && visits < budget; ++y)
            for (int x = first.x; x <= last.x && visits < budget; ++x) {
                ivec3 c = ivec3(x, y, z);
                uint index = hfMatterCellIndex(uvec3(c));
                if (index >= uint(heads.length())) continue;
                uint j = heads[index];
                while (j != hfNoParticle && j < count && visits < budget) {
                    ++visits;
                    if (j != i) {
                        vec3 d = p - texelFetch(neighbourPositions, hfParticleTexel(j), 0).xyz;
                        float dd = dot(d, d);
                        if (dd < spacing * spacing && dd > 1e-10) apart += d * (1.0 - sqrt(dd) / spacing) / sqrt(dd);
                    }
                    j = j < uint(links.length()) ? links[j] : hfNoParticle;
                }
            }
    a += apart * 0.8;

    v += a * h;
    float speed = length(v);
    if (speed > 8.0) v *= 8.0 / speed;
    p += v * h;
    position.w -= h;

    bool outside = any(greaterThan(abs(p), vec3(hfMatterBound))) || any(isnan(p)) || any(isinf(p));
    if (position.w <= 0.0 || outside) {
        vec4 np, nv, nl;
        hfSpawnMatter(world, i, fract(t * 0.137 + look.w) * 19.0 + 1.0, np, nv, nl);
        next[i * 3u] = np;
        next[i * 3u + 1u] = nv;
        next[i * 3u + 2u] = nl;
        return;
    }
    next[i * 3u] = vec4(p, position.w);
    next[i * 3u + 1u] = vec4(v, velocity.w);
    next[i * 3u + 2u] = look;
}
