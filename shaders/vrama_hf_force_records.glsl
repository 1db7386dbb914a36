// The force bus as the full-screen scene passes read it: a uniform block.
// Every pixel reads the same few records, which a software rasteriser
// fetches once for a whole block of pixels from a uniform block but pixel by
// pixel from a storage buffer (there, most of a scene's time). The bus always
// holds its twelve records (576 bytes), so the whole block is backed. A
// function defines VRAMA_HF_FORCE_RECORDS_BINDING (the uniform binding its
// pass binds the bus at) and includes vrama_hf_uniforms.glsl and
// vrama_hf_camera.glsl before this file.

layout(std140, binding = VRAMA_HF_FORCE_RECORDS_BINDING) uniform HfForceRecords {
    vec4 hfForceRecords[hfForceCapacity * 3u];
};

// The light a pixel gathers along its ray from the records it sees: each
// record's strength times `amount`, over `core` plus `falloff` times its
// squared screen distance from the ray.
float hfForceGlow(vec3 eye, vec3 ray, float amount, float core, float falloff)
{
    uint records = hfGlowRecords(min(hfVolumeGrid.w, hfForceCapacity));
    float glow = 0.0;
    for (uint k = 0u; k < records; ++k) {
        float d2 = hfScreenDistance2(eye, ray, hfForceRecords[k * 3u].xyz);
        if (d2 < 0.0) continue;
        glow += max(hfForceRecords[k * 3u + 1u].w, 0.0) * amount / (core + d2 * falloff);
    }
    return glow;
}
