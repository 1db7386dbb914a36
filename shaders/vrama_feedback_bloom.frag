#version 450 core
// Fractal Flora: a flower that blooms inside itself. Recursion nests more
// rings of petals towards the centre, symmetry sets the petal count, rotation
// turns each ring against the next, warp bends the petals (the flow field
// sways them), petal sharpness narrows their tips. The bass opens the bloom,
// kicks flare it, every beat sends a pulse of light outwards.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float recursion = levelLane().y, symmetry = levelLane().z;
    float spin = parameterLane().y * 0.5, warp = parameterLane().z * 0.5, sharpness = parameterLane().w;
    float t = worldTime();

    vec2 flow = flowAt(uv).xy;
    vec2 q = p + flow * warp * 0.25;
    float petals = 3.0 + floor(symmetry * 9.0 + 0.5);
    float open = 0.8 + 0.25 * b.x + 0.15 * kick() + 0.12 * beatFlash();
    vec3 color = vec3(0.015, 0.01, 0.02);
    // Fewer nested rings at low geometry detail; a ring is a turn of the same
    // polar coordinates, so the angle and radius are worked out once.
    int rings = 2 + int(recursion * (1.5 + 2.5 * clamp(detailScale(), 0.0, 1.0)) + 0.5);
    float radius0 = length(q), angle0 = worldAtan(q.y, q.x);
    float scale = 1.0;
    for (int i = 0; i < 6; ++i) {
        if (i >= rings) break;
        float fi = float(i);
        float r = radius0 / scale;
        float a = angle0 - (t * spin * (mod(fi, 2.0) * 2.0 - 1.0) * 0.6 + fi * 0.5) + warp * 0.6 * worldSin(r * 6.0 - t);
        float lobe = worldPow(abs(worldCos(a * petals * 0.5)), 1.0 + 8.0 * sharpness);
        float edge = 0.75 * open * lobe;
        float petal = smoothstep(edge + 0.02, edge - 0.04, r) * smoothstep(0.1, 0.2, r);
        float vein = worldFade(abs(fract(r * 8.0) - 0.5) * 8.0) * 0.3;   // an eighth power, not an exponential
        vec3 hue = mix(vec3(0.95, 0.3, 0.55), vec3(0.35, 0.45, 1.0), fract(fi * 0.37 + r * 0.3 + t * 0.02));
        color = mix(color, hue * (0.4 + 0.6 * r + vein) * (0.7 + b.w), petal);
        // Deeper recursion nests each bloom larger inside the last.
        scale *= 0.47 + 0.25 * recursion;
    }
    float radius = length(p);
    color += vec3(1.0, 0.85, 0.5) * worldFade(radius * 10.0) * (0.5 + kick());
    color += vec3(1.0, 0.7, 0.9) * worldFade(abs(radius - fract(beatPhase()) * 1.2) * 20.0) * beatFlash() * 0.6;
    // Rings of light running outwards are this world's own forms: a pulse
    // brightens its light as it passes.
    color *= 1.0 + pulseRings(p, vec2(0.0)) * 0.45;
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.3);
}
