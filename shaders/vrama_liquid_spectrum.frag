#version 450 core
// Liquid Spectrum: a glossy liquid surface heaved by the spectrum. Each band
// raises its own swell across the surface; deformation scales the swells,
// detail adds fine ripples, flow rate drives the currents (the flow field
// carries the liquid), rotation turns the surface and contrast deepens the
// light between crest and trough. Kicks throw a splash ring.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The spectrum's four bands are read once a pixel, not once a sample.
float surfaceAt(vec2 q, float t, float deformation, float detail, vec4 spectrum)
{
    float h = 0.0;
    h += spectrum.x * worldSin(q.x * 1.2 + t) * 1.2;
    h += spectrum.y * worldSin(q.y * 1.7 - t * 1.3 + q.x * 0.5);
    h += spectrum.z * worldSin((q.x - q.y) * 2.6 + t * 1.7) * 0.7;
    h += spectrum.w * worldSin((q.x + q.y) * 4.1 - t * 2.2) * 0.5;
    h = h * (0.3 + 1.6 * deformation) + 0.25 * worldSin(q.x * 0.8 + q.y * 0.6 + t * 0.4);
    return h + detail * 0.35 * worldFbm(q * 3.0 + t * 0.3);
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float deformation = levelLane().y, detail = levelLane().z;
    float flowRate = parameterLane().y * 0.5, turn = parameterLane().z * 0.5, contrast = parameterLane().w;
    float t = worldTime() * (0.4 + 1.4 * flowRate);

    vec4 flow = flowAt(uv);
    vec2 q = worldRotation(turn * worldTime() * 0.15) * p * 2.2 + flow.xy * 3.0;
    vec4 spectrum = vec4(spectrumAt(0.05), spectrumAt(0.2), spectrumAt(0.45), spectrumAt(0.75));
    float h = surfaceAt(q, t, deformation, detail, spectrum);
#ifdef VRAMA_STYLE
    // The slope from the neighbouring pixels' heights rather than from two
    // more samples of the surface. A pixel's step sees every ripple of the
    // detail noise that the full shader's wider step smooths over, so the
    // slope is eased to light the surface as it does.
    vec2 slope = screenSlope(h, q, 16.0) * 0.7;
    vec3 normal = normalize(vec3(-slope, 2.0));
#else
    float e = 0.04;
    float hx = surfaceAt(q + vec2(e, 0.0), t, deformation, detail, spectrum);
    float hy = surfaceAt(q + vec2(0.0, e), t, deformation, detail, spectrum);
    vec3 normal = normalize(vec3(-(hx - h) / e, -(hy - h) / e, 2.0));
#endif
    vec3 lightDirection = normalize(vec3(0.4, 0.6, 0.7));
    float diffuse = max(dot(normal, lightDirection), 0.0);
    float specular = max(dot(reflect(-lightDirection, normal), vec3(0.0, 0.0, 1.0)), 0.0);
    specular *= specular;
    specular *= specular;
    specular *= specular;
    specular *= specular * specular;   // the 24th power, by squaring

    vec3 deep = vec3(0.02, 0.03, 0.12), crest = worldPalette(h * 0.15 + 0.6 + b.y * 0.2, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.2, 0.45));
    float lift = clamp(0.5 + h * (0.15 + 0.35 * contrast), 0.0, 1.0);
    vec3 color = mix(deep, crest, pow(lift, 0.5 + 2.0 * contrast)) * (0.3 + diffuse);
    // A pulse passing lights the glints of the crests it runs under: the
    // liquid's own light, never a ring drawn over it.
    float pulse = pulseRings(p, vec2(0.0)) * (0.8 + 2.0 * kick());
    color += vec3(1.0) * specular * (0.4 + b.z + 0.8 * beatFlash() + pulse);
    color += flow.zwz * vec3(0.12, 0.08, 0.15);
    color *= 1.0 + cueDrives().x * 0.6 + 0.4 * kick();
    emit(color * levelLane().x * 1.2);
}
