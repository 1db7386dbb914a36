// The full-screen triangle of a high-fidelity scene that gathers light from
// the force bus, with the pixel's unnormalised camera ray and what each pixel
// needs of the bus: for every record, the dot product of that ray with the
// unit direction from the eye to the record, and the record's strength (0 for
// a record the pixel does not gather). Both are linear across the screen, so
// the three corners work them out and the rasteriser carries them to every
// pixel exactly; a pixel then reads no record and builds no camera basis (see
// vrama_hf_force_glow.glsl). A function defines VRAMA_HF_UNIFORMS_BINDING as
// its fragment stage does and includes this file; the pass binds the force
// bus as uniforms 3. Its vertex stage calls hfForceGlowVertex from main.

#include "vrama_hf_uniforms.glsl"
#include "vrama_hf_camera.glsl"
#include "vrama_fullscreen_triangle.glsl"

layout(std140, binding = 3) uniform HfForceRecords {
    vec4 hfForceRecords[hfForceCapacity * 3u];
};

layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 hfViewRay;
layout(location = 2) out vec4 hfGlowReach[3];
layout(location = 5) flat out vec4 hfGlowStrength[3];

void hfForceGlowVertex()
{
    gl_Position = fullscreenTrianglePosition(gl_VertexID, uv);
    HfCamera camera = hfCamera();
    hfViewRay = hfUnnormalisedRay(camera, uv);
    uint records = hfGlowRecords(min(hfVolumeGrid.w, hfForceCapacity));
    for (uint k = 0u; k < hfForceCapacity; ++k) {
        vec3 d = hfForceRecords[k * 3u].xyz - camera.eye;
        vec3 towards = d * inversesqrt(max(dot(d, d), 1e-8));
        hfGlowReach[k / 4u][k % 4u] = dot(hfViewRay, towards);
        hfGlowStrength[k / 4u][k % 4u] = k < records ? max(hfForceRecords[k * 3u + 1u].w, 0.0) : 0.0;
    }
}
