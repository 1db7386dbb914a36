#version 450 core
// Geometry Flux: a passage through living luminous topology. The camera flies
// down a tunnel whose walls are a lattice of glowing contour lines over a
// slowly folding surface. The lattice twists into spirals that wind and
// unwind with the music, fractures on kicks into panels thrown out of line
// that settle back as the kick fades (the lattice rebuilding), and changes its
// number of folds from bar to bar; the walls breathe with the bass, nodes
// flare with the highs, each beat sends a bright ring racing along the
// passage, the newest waveform ripples the cross-section and the journey lane
// turns its colours chapter by chapter.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    p -= motionCamera().xy * 0.18 * lanes[6].w;
    p *= worldRotation(worldTime() * 0.05 * lanes[8].z + motionPhases().y * 0.3);

    float radius = length(p);
    float angle = worldAtan(p.y, p.x);
    // Read mirrored round the tunnel, so the two ends of the waveform never meet.
    float wave = waveformBetween(abs(angle) / 3.14159265);
    float wall = radius * (1.0 + 0.25 * b.x + 0.1 * wave) + 0.015;
    float depth = 1.6 * lanes[6].y / wall;
    float travel = motionPhases().x * 1.5 + worldTime() * (1.0 + 1.2 * lanes[8].y);

    // An even number of folds, so the lattice and its panels close round the
    // tunnel; the number steps every few seconds.
    float folds = 2.0 * (3.0 + floor(5.0 * lanes[6].z) + floor(2.0 * hash11(floor(worldTime() * 0.25))));
    // The twist winds the lattice into spirals along the passage.
    float twist = (0.35 * worldSin(worldTime() * 0.21) + 0.25 * b.y + 0.2 * lanes[8].z) * 6.2831853;
    float turn = angle + twist * 0.04 * (depth + travel);
    vec2 lattice = vec2(turn * folds / 6.2831853, (depth + travel) * 0.8);
    // Kicks throw the lattice's panels out of line; they settle as the kick fades.
    vec2 panel = floor(lattice * vec2(0.5, 0.5));
    panel.x = mod(panel.x, folds * 0.5);
    vec2 thrown = hash22(panel) - 0.5;
    lattice += thrown * vec2(0.45, 0.8) * kick() * step(0.35, hash21(panel + 7.0));
    float surface = wrappedFbm(vec2(turn * folds / 6.2831853, (depth + travel) * 0.28) + vec2(0.0, worldTime() * 0.05), folds);
    float warp = (surface - 0.5) * (0.8 + 1.2 * b.y);
    vec2 cell = fract(lattice + vec2(0.0, warp * 0.5)) - 0.5;
    float lines = exp(-abs(cell.x) * 30.0) + exp(-abs(cell.y) * 24.0);
    float nodes = exp(-length(cell) * 10.0) * (0.3 + 2.0 * b.z);

    // Rings of light travelling down the passage: on every beat and every kick.
    float beatRing = exp(-abs(fract(depth * 0.08 - fract(beatPhase())) - 0.5) * 30.0) * beatFlash();
    float kickRing = exp(-abs(fract(depth * 0.05 + travel * 0.02) - 0.5) * 40.0) * kick() * 0.5;

    vec4 journey = journeyLane();
    float hue = 0.55 + 0.12 * journey.y + 0.2 * journey.z + 0.04 * depth + 0.2 * surface;
    vec3 tint = worldPalette(hue, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67));
    float fog = exp(-depth * 0.06);
    float energy = 0.35 + 0.8 * activity() + 0.4 * lanes[15].x;

    vec3 color = tint * (lines * 0.6 + nodes) * energy * fog;
    color += tint * surface * surface * 0.15 * fog;
    color += mix(vec3(1.0), tint, 0.4) * (beatRing * 1.2 + kickRing * 1.4) * fog;
    // Pulses run along the lattice's lines, not as rings of their own.
    color += tint.zxy * pulseRings(p, vec2(0.0)) * lines * 0.5 * fog;
    color += vec3(0.3, 0.2, 0.5) * exp(-radius * 6.0) * (0.5 + b.w + lanes[7].y);
    color *= 1.0 + cueDrives().x * 0.8;
    emit(color * lanes[6].x * 1.3);
}
