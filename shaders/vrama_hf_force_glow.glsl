// The light a pixel of a high-fidelity scene gathers along its ray from the
// force bus, from what the scene's vertex stage passes it
// (vrama_hf_force_glow_vertex.glsl): every pixel reads the same few records,
// which a software rasteriser would otherwise read, and work out their
// directions, pixel by pixel (there, a large share of a scene's time).
// Needs vrama_hf_camera.glsl first.

// The pixel's camera ray, unnormalised (the scene normalises it).
layout(location = 1) in vec3 hfViewRay;
layout(location = 2) in vec4 hfGlowReach[3];
layout(location = 5) flat in vec4 hfGlowStrength[3];

// Each record's strength times `amount`, over `core` plus `falloff` times its
// squared screen distance from the ray (hfScreenDistance2); a record behind
// the eye adds nothing.
float hfForceGlow(float amount, float core, float falloff)
{
    float unit = inversesqrt(max(dot(hfViewRay, hfViewRay), 1e-12));
    vec4 glow = vec4(0.0);
    for (int i = 0; i < 3; ++i) {
        vec4 c = hfGlowReach[i] * unit;
        vec4 d2 = 2.0 * hfFocal * hfFocal * (1.0 - c);
        glow += mix(vec4(0.0), hfGlowStrength[i] * amount / (core + d2 * falloff), greaterThan(c, vec4(0.0)));
    }
    return glow.x + glow.y + glow.z + glow.w;
}
