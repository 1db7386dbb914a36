#version 450 core
// Geometry Flux: a passage through living luminous topology. The camera flies
// down a tunnel whose walls are a lattice of glowing contour lines; the walls
// breathe with the bass, the lattice folds with the mids and highs, each kick
// and beat sends a bright band racing along the passage, the newest waveform
// ripples the tunnel's cross-section and the journey lane turns its colours
// chapter by chapter.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    vec4 camera = motionCamera();
    p -= camera.xy * 0.18 * lanes[6].w;
    p *= rotation(worldTime() * 0.05 * lanes[8].z + motionPhases().y * 0.3);

    float radius = length(p);
    float angle = atan(p.y, p.x);
    float wave = waveformAt(fract(angle / 6.2831853 + 0.5));
    float wall = radius * (1.0 + 0.22 * b.x + 0.08 * wave) + 0.02;
    float depth = 0.42 * lanes[6].y / wall;
    float travel = motionPhases().x * 0.5 + worldTime() * (0.35 + 0.4 * lanes[8].y);

    float folds = 4.0 + floor(8.0 * lanes[6].z);
    vec2 lattice = vec2(angle * folds / 6.2831853, depth + travel);
    float warp = fbm(lattice * vec2(1.0, 0.6) + worldTime() * 0.07) * (0.6 + 0.8 * b.y);
    vec2 cell = fract(lattice + warp) - 0.5;
    float lines = exp(-abs(cell.x) * 28.0) + exp(-abs(cell.y) * 22.0);
    float nodes = exp(-length(cell) * 9.0) * (0.4 + 1.2 * b.z);

    // Bands of light travelling down the passage: on every beat and every kick.
    float beatBand = exp(-abs(fract(depth * 0.25 - fract(beatPhase())) - 0.5) * 18.0) * beatFlash();
    float kickBand = exp(-abs(fract(depth * 0.15 + travel * 0.1) - 0.5) * 10.0) * kick();

    vec4 journey = journeyLane();
    float hue = 0.55 + 0.12 * journey.y + 0.2 * journey.z + 0.08 * depth;
    vec3 tint = palette(hue, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67));
    float fog = exp(-depth * 0.18);
    float energy = 0.45 + 0.9 * activity() + 0.5 * lanes[15].x;

    vec3 color = tint * (lines * 0.55 + nodes) * energy * fog;
    color += vec3(1.0, 0.9, 1.0) * (beatBand * 0.9 + kickBand * 1.2) * fog;
    color += tint.zxy * pulseRings(p, vec2(0.0)) * 0.8;
    color += vec3(0.1, 0.05, 0.2) * smoothstep(0.6, 0.0, radius) * (0.4 + b.w) * lanes[7].y;
    color *= 1.0 + cueDrives().x * 0.8;
    color += vec3(0.015, 0.01, 0.03) * (1.0 - fog);
    emit(color * lanes[6].x * 1.3);
}
