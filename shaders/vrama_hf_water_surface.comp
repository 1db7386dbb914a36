#version 450 core
// One 1/60 s step of the retained water surface: height (x), its vertical
// speed (y), pressure (z, the foam it leaves where waves break) and w age.
// Waves travel by the wave equation and lose a little each step; rain drops
// (mirror-monsoon) land at hashed places as often as the rain density and
// the highs ask; a tidal bore crosses the reservoir on kicks
// (eclipse-reservoir); the force bus presses the surface within its radius.
// The reset flag clears the surface. Texture 0 the current surface, image 1
// the next, storage 0 the force bus, uniforms 1, the flag at uniform 2.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#define VRAMA_HF_UNIFORMS_BINDING 1
#include "vrama_hf_uniforms.glsl"

layout(binding = 0) uniform sampler2D current;
layout(binding = 1, rgba16f) uniform writeonly image2D next;
layout(std430, binding = 0) readonly buffer Forces { vec4 forces[]; };
layout(std140, binding = 2) uniform ResetFlag { uint resetSurface; };

vec4 at(ivec2 p, ivec2 size) { return texelFetch(current, clamp(p, ivec2(0), size - 1), 0); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(next);
    if (any(greaterThanEqual(p, size))) return;
    if (resetSurface != 0u) {
        imageStore(next, p, vec4(0.0));
        return;
    }
    float h = hfStep();
    vec4 here = at(p, size);
    float neighbours = at(p + ivec2(1, 0), size).x + at(p - ivec2(1, 0), size).x + at(p + ivec2(0, 1), size).x +
                       at(p - ivec2(0, 1), size).x;
    float laplacian = neighbours - 4.0 * here.x;
    float speed = (here.y + laplacian * 0.5) * 0.985;
    vec2 unit = (vec2(p) + 0.5) / vec2(size);
    vec4 bands = max(hfBands, vec4(0.0));
    float kick = max(hfPulses.x, 0.0) + hfDrives.y;
    int world = hfLook();
    if (world == 4) {
        float slot = floor(hfTime.x * 60.0);
        vec2 drop = vec2(hfHash(vec2(slot, 1.7)), hfHash(vec2(slot, 9.3)));
        float chance = hfMaterial.y * (0.5 + bands.z);
        float d = length((unit - drop) * vec2(size));
        if (hfHash(vec2(slot, 4.1)) < chance) speed -= 0.6 * exp(-d * d * 0.5) * (0.5 + hfDynamics.x);
    } else if (world == 3) {
        // The tidal bore runs across the reservoir, lifted by every kick, as
        // high as "boreResponse".
        bool reservoir = hfFiller() == hfFillerWorld;
        float front = fract((reservoir ? 0.35 : 0.0) + hfTime.x * 0.05 * (0.5 + hfMaterial.z));
        float lift = reservoir ? 0.35 * (0.3 + kick) : 0.08 * kick;
        speed += lift * hfDynamics.x * exp(-pow((unit.x - front) * 20.0, 2.0));
    }
    uint records = hfForceCount(uint(forces.length()));
    for (uint k = 0u; k < records; ++k) {
        vec4 centre = forces[k * 3u];
        float strength = max(forces[k * 3u + 1u].w, 0.0);
        vec2 offset = unit * 2.0 - 1.0 - centre.xz;
        float radius = max(centre.w, 0.01) * 0.5;
        speed -= h * 0.8 * strength * exp(-dot(offset, offset) / (radius * radius));
    }
    float height = clamp(here.x + speed, -1.0, 1.0);
    float foam = clamp(here.z * 0.97 + max(abs(laplacian) - 0.05, 0.0) * 0.5, 0.0, 1.0);
    vec4 result = vec4(height, clamp(speed, -1.0, 1.0), foam, here.w + h);
    if (any(isnan(result)) || any(isinf(result))) result = vec4(0.0);
    imageStore(next, p, result);
}
