#version 450 core
// One transport step of the luminous volume: density (colour in rgb, amount
// in alpha) and velocity are carried back along the velocity
// (semi-Lagrangian), decay, rise where dense, swirl, and gather at the
// sources: an emitter driven by the low band and the kick, and the force
// records (the high-fidelity force bus, or the hybrid's signature sources).
// Without valid history (view.w 0) the step starts from an empty volume.
// The volume spans -1 to 1 on every axis. Reads textures 0 and 2, writes
// images 1 and 3; 4 x 4 x 4 groups (threads past the edge store nothing).

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_volume.glsl"

layout(binding = 0) uniform sampler3D densityIn;
layout(binding = 1, rgba16f) uniform writeonly image3D densityOut;
layout(binding = 2) uniform sampler3D velocityIn;
layout(binding = 3, rgba16f) uniform writeonly image3D velocityOut;
#define VRAMA_HF_FORCE_STORAGE_BINDING 0
#include "vrama_hf_force_records.glsl"

// A high-fidelity world's volume carries its own light: aurora green,
// atmosphere blue, amber dune dust, corona gold, rain mist, mineral fog,
// void violet.
vec3 worldTint(int world)
{
    if (world == 0) return vec3(0.25, 1.0, 0.65);
    if (world == 1) return vec3(0.4, 0.65, 1.0);
    if (world == 2) return vec3(1.0, 0.55, 0.25);
    if (world == 3) return vec3(1.0, 0.78, 0.4);
    if (world == 4) return vec3(0.6, 0.75, 0.95);
    if (world == 5) return vec3(0.35, 0.85, 0.8);
    return vec3(0.7, 0.35, 1.0);
}

vec3 tint()
{
    if (hfFiller() == hfFillerWorld) return worldTint(hfLook());
    if (hfFiller() == hfFillerHybrid) return max(hfMaterial.xyz, vec3(0.05));
    if (hfFiller() == hfFillerAugmented) {
        // An augmented world's look (2-20): warm for the fire worlds, cold for
        // snow and sea, violet around the singularities.
        int look = hfLook();
        if (look == 8 || look == 17 || look == 18) return vec3(1.0, 0.5, 0.2);
        if (look == 7 || look == 19) return vec3(0.6, 0.8, 1.0);
        if (look == 5 || look == 14) return vec3(0.75, 0.5, 1.0);
    }
    return vec3(0.45, 0.7, 1.0);
}

void main()
{
    // The records are read first, at fixed places and outside any branch: the
    // software rasteriser then reads each once for a whole group of voxels,
    // where inside the loop below it reads them voxel by voxel.
    vec4 centres[hfForceCapacity], directions[hfForceCapacity];
    for (uint k = 0u; k < hfForceCapacity; ++k) {
        centres[k] = hfForceRecord(k * 3u);
        directions[k] = hfForceRecord(k * 3u + 1u);
    }

    ivec3 voxel = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(densityOut);
    bool inside = all(lessThan(voxel, size));
    vec3 uvw = (vec3(voxel) + 0.5) / vec3(size);
    vec3 q = uvw * 2.0 - 1.0;
    float h = hfStep();
    float t = hfTime.x;
    vec4 bands = max(hfBands, vec4(0.0));
    vec4 pulses = max(hfPulses, vec4(0.0));
    bool history = hfView.w > 0.5;

    vec4 density = vec4(0.0);
    vec3 velocity = vec3(0.0);
    if (history) {
        // Our own grid is read at the voxel itself; another size (a snapshot) is resampled.
        vec3 here = textureSize(velocityIn, 0) == size ? hfFinite(texelFetch(velocityIn, voxel, 0)).xyz
                                                       : hfFinite(hfVolumeFiltered(velocityIn, uvw)).xyz;
        vec3 back = uvw - here * h * 0.5;   // domain units are half the texture
        density = hfFinite(hfVolumeFiltered(densityIn, back));
        velocity = hfFinite(hfVolumeFiltered(velocityIn, back)).xyz;
    }
    density *= exp(-0.45 * h);
    velocity *= exp(-0.7 * h);

    velocity.y += h * 0.9 * density.a;
    vec3 swirl = vec3(sin(q.y * 3.1 + t * 0.9), sin(q.z * 2.7 + t * 1.3), sin(q.x * 3.3 + t * 0.7));
    velocity += h * (0.3 + 0.8 * bands.w) * swirl;

    // The emitter below the middle breathes with the low band and jumps on the kick.
    vec3 emitter = vec3(0.6 * sin(t * 0.31), -0.55, 0.25 * cos(t * 0.23));
    vec3 e = q - emitter;
    float near = exp(-dot(e, e) / 0.09);
    float drive = 0.25 + 0.8 * bands.x + 2.5 * pulses.x;
    density += h * drive * near * vec4(tint() * 1.2, 1.5);
    velocity += h * near * (vec3(0.0, 1.6, 0.0) * drive + normalize(e + vec3(1e-4)) * 1.5 * pulses.x);

    uint count = hfForceCount(hfBoundForceVec4s());
    bool radial = hfFiller() == hfFillerHybrid;
    vec3 ownColour = tint();
    for (uint k = 0u; k < hfForceCapacity; ++k) {
        vec4 centre = centres[k];
        vec4 direction = directions[k];
        float strength = max(direction.w, 0.0);
        vec3 offset = q - centre.xyz;
        float radius = max(centre.w, 0.01) * 0.5;
        float spread = dot(offset, offset) / (radius * radius);
        // Past 16 radii squared a record adds less than a half float can hold.
        // Selected rather than skipped: both sides of a branch run here anyway.
        float weight = k < count && strength > 0.0 && spread <= 16.0 ? h * strength * exp(-spread) : 0.0;
        vec3 colour = radial ? direction.xyz : ownColour;
        density += weight * vec4(colour * 2.0, 1.2);
        velocity += weight * (radial ? normalize(offset + vec3(1e-4)) : direction.xyz) * 1.2;
    }

    density = clamp(hfFinite(density), vec4(0.0), vec4(8.0));
    velocity = hfFinite(vec4(velocity, 0.0)).xyz;
    float speed = length(velocity);
    if (speed > 4.0) velocity *= 4.0 / speed;
    if (inside) {
        imageStore(densityOut, voxel, density);
        imageStore(velocityOut, voxel, vec4(velocity, 0.0));
    }
}
