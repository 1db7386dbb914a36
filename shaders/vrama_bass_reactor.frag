#version 450 core
// Bass Reactor: a plasma core that throws shock rings on the bass. Core
// pressure swells the core and its glow, ring density sets the standing
// ripples around it, expansion speed how fast each shock flies out, radial
// warp bends the rings and shock decay how soon a shock fades. Kicks punch the
// core, the spectrum lights its rim bin by bin and every beat launches a ring.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float pressure = lanes[6].y, density = lanes[6].z;
    float expansion = lanes[8].y * 0.5, warp = lanes[8].z * 0.5, decay = lanes[8].w;
    float t = worldTime();

    float angle = worldAtan(p.y, p.x);
    float r = length(p);
    r += warp * 0.12 * worldSin(angle * 5.0 + t * 1.7) * (0.4 + b.x) + warp * 0.05 * worldSin(angle * 11.0 - t * 2.3);

    float coreRadius = 0.08 + 0.16 * pressure * (0.6 + 0.8 * b.x) + 0.07 * kick();
    float plasma = fbm(vec2(angle * 2.0 + t * 0.6, r * 9.0 - t * 3.0));
    vec3 color = vec3(0.01, 0.012, 0.03);
    float inside = smoothstep(coreRadius, coreRadius * 0.8, r);
    color += mix(vec3(1.0, 0.45, 0.1), vec3(1.0, 0.95, 0.8), plasma) * inside * (1.2 + 2.0 * kick());
    color += vec3(1.0, 0.4, 0.12) * exp(-max(r - coreRadius, 0.0) * (14.0 - 8.0 * pressure)) * (0.4 + b.x);

    float rim = spectrumAt(abs(angle) / 3.14159265);
    color += vec3(0.3, 0.7, 1.0) * exp(-abs(r - coreRadius - 0.03) * 60.0) * rim * 3.0;

    float ripples = 0.5 + 0.5 * worldSin((r - t * (0.2 + expansion)) * (12.0 + 50.0 * density));
    // The denser the rings, the more of the field they light and the further they reach.
    color += vec3(0.15, 0.3, 0.6) * ripples * ripples * exp(-r * (3.2 - 1.9 * density)) * 0.25 * (0.3 + b.y) * (0.5 + 0.78 * density);

    // Four shocks in flight: one born each beat, older ones further out.
    for (int i = 0; i < 4; ++i) {
        float age = fract(beatPhase()) + float(i);
        float radius = coreRadius + age * (0.25 + 0.9 * expansion);
        float fade = exp(-age * (0.4 + 3.0 * decay));
        color += vec3(1.0, 0.6, 0.25) * exp(-abs(r - radius) * (40.0 - 20.0 * expansion)) * fade * (0.5 + 1.5 * b.x);
    }
    // Rings of light running outwards are this world's own forms: a pulse
    // brightens its light as it passes.
    color *= 1.0 + pulseRings(p, vec2(0.0)) * 0.75;
    color *= 1.0 + cueDrives().x * 0.7 + 0.4 * beatFlash();
    emit(color * lanes[6].x * 1.2);
}
