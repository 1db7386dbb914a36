#version 450 core
// Neon Tunnel: a flight down an endless tube of neon rings. Depth sets how far
// the tube reaches into the dark, twist winds the walls, speed drives the
// flight, rotation spins the tube and ring density packs the rings. The bass
// swells the rings, the waveform ripples their rims, kicks flare them and each
// beat sends one white ring rushing past the viewer.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint() + motionCamera().xy * 0.08;
    vec4 b = bands();
    float depth = lanes[6].y, twist = lanes[6].z;
    float speed = lanes[8].y * 0.5, spin = lanes[8].z * 0.5, density = lanes[8].w;
    float t = worldTime();

    float r = max(length(p), 0.015);
    float angle = worldAtan(p.y, p.x);
    float wobble = waveformBetween(fract(angle / 6.2831853 + 0.5)) * 0.06 * (0.4 + b.y);
    float z = (0.3 + 0.7 * depth) / (r + wobble);
    float travel = t * (0.5 + 3.5 * speed) + motionPhases().x;
    float wall = angle + spin * t * 0.9 + twist * z * 0.7;

    float ringCoord = (z + travel) * (0.8 + 4.0 * density);
    float d = abs(fract(ringCoord) - 0.5);
    float ring = exp(-d * d * 140.0 / (1.0 + 0.35 * z)) * (0.7 + 1.6 * b.x + 2.5 * kick()) * (1.0 + 0.8 * beatFlash());
    float spokes = exp(-abs(fract(wall * 8.0 / 6.2831853) - 0.5) * 30.0) * (0.15 + 0.6 * b.z);
    float fog = exp(-z * (0.32 - 0.26 * depth));

    vec3 hue = worldPalette(floor(ringCoord) * 0.13 + t * 0.04 + twist * 0.3, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67));
    vec3 color = hue * ring * 1.3 + vec3(0.2, 0.5, 1.0) * spokes;

    // The beat ring is born deep in the tube and reaches the viewer on the next beat.
    float beatZ = (1.0 - fract(beatPhase())) * 9.0 + 0.4;
    color += vec3(1.0, 0.95, 1.0) * exp(-abs(z - beatZ) * 9.0) * (0.4 + 1.6 * beatFlash());

    color *= fog;
    color += vec3(0.5, 0.2, 0.9) * exp(-r * 7.0) * (0.2 + b.w + kick());
    // Rings of light running outwards are this world's own forms: a pulse
    // brightens its light as it passes.
    color *= 1.0 + pulseRings(p, vec2(0.0)) * 0.6;
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * lanes[6].x * 1.2);
}
