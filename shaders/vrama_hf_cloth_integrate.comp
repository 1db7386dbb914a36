#version 450 core
// One cloth substep's prediction: velocity from the last step, damping,
// gravity, a wind that follows the bands with gusts on the rhythm, the pull
// of the velocity volume when there is one, and the force records (the
// high-fidelity force bus, or the hybrid's signature sources). Reads the
// current points, writes the other buffer. One thread per point.

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 3
#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_cloth.glsl"

layout(std430, binding = 0) readonly buffer Current { vec4 current[]; };
layout(std430, binding = 1) writeonly buffer Next { vec4 next[]; };
layout(std430, binding = 2) readonly buffer Forces { vec4 forces[]; };
layout(binding = 0) uniform sampler3D velocityVolume;

vec3 volumeWind(vec3 p)
{
    ivec3 size = textureSize(velocityVolume, 0);
    if (any(lessThanEqual(size, ivec3(1)))) return vec3(0.0);
    ivec3 at = clamp(ivec3((p * 0.5 + 0.5) * vec3(size)), ivec3(0), size - 1);
    return texelFetch(velocityVolume, at, 0).xyz;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 grid = hfCellGrid();
    if (i >= grid.x * grid.y || i * 3u + 2u >= uint(current.length()) || i * 3u + 2u >= uint(next.length())) return;
    vec4 position = current[i * 3u];
    vec4 start = current[i * 3u + 1u];
    vec4 anchor = current[i * 3u + 2u];
    float h = hfStep();

    if (position.w <= 0.0 || h <= 0.0) {
        vec3 held = position.w <= 0.0 ? anchor.xyz : position.xyz;
        next[i * 3u] = vec4(held, position.w);
        next[i * 3u + 1u] = vec4(held, 0.0);
        next[i * 3u + 2u] = anchor;
        return;
    }

    vec3 p = position.xyz;
    vec3 velocity = start.w > 0.0 ? (p - start.xyz) / start.w : vec3(0.0);
    // The membrane keeps its waves as long as its "waveStorage" lets it.
    bool membrane = hfFiller() == hfFillerWorld && hfLook() == 6;
    velocity *= exp(-(membrane ? 3.0 - 2.35 * clamp(hfMaterial.z, 0.0, 1.0) : 1.4) * h);

    float t = hfTime.x;
    vec4 bands = max(hfBands, vec4(0.0));
    vec4 pulses = max(hfPulses, vec4(0.0));
    int hang = hfClothHang();
    // Ribbons are light and stream along the wind; sheets hang under their weight.
    vec3 acceleration = vec3(0.0, hang == hfHangRibbons ? -0.7 : -2.2, 0.0);
    if (hang == hfHangRibbons) acceleration.x += 1.1 + 0.8 * bands.x;
    // Wind across the sheet: stronger with the low band, turbulent with the
    // highs, a gust on every rhythm pulse.
    float ripple = sin(anchor.x * 3.1 + t * 1.3) * cos(anchor.y * 2.3 - t * 0.9);
    float pressure = hfMusicalPressure();
    float gust = 1.0 + pressure * (1.6 * pulses.x + 0.8 * pulses.y);
    vec3 across = hang == hfHangCanopy ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    acceleration += across * (0.35 + pressure * (0.9 * bands.x + 0.4 * ripple * (0.3 + bands.z))) * gust;
    acceleration.x += 0.25 * pressure * bands.y * sin(t * 0.7 + anchor.y * 4.0);
    acceleration += 1.5 * (volumeWind(p) - velocity) * 0.2;

    uint count = hfForceCount(uint(forces.length()));
    bool radial = hfFiller() == hfFillerHybrid;
    for (uint k = 0u; k < count; ++k) {
        vec4 centre = forces[k * 3u];
        vec4 direction = forces[k * 3u + 1u];
        float strength = max(direction.w, 0.0);
        if (strength <= 0.0) continue;
        vec3 offset = p - centre.xyz;
        float radius = max(centre.w, 0.01);
        float falloff = exp(-dot(offset, offset) / (radius * radius));
        vec3 push = radial ? normalize(offset + across * 0.35 + vec3(1e-4)) : direction.xyz;
        acceleration += push * (3.0 * strength * falloff * pressure);
    }

    velocity += acceleration * h;
    float speed = length(velocity);
    if (speed > 6.0) velocity *= 6.0 / speed;
    vec3 predicted = clamp(p + velocity * h, vec3(-hfClothBound), vec3(hfClothBound));
    next[i * 3u] = vec4(predicted, position.w);
    next[i * 3u + 1u] = vec4(p, h);
    next[i * 3u + 2u] = anchor;
}
