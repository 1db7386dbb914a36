#version 450 core
// Living Plasma: immense rivers of charge converge through darkness. Ridged
// noise draws branching plasma rivers that all flow toward a bright
// confluence; the charge flow field warps and carries them, the bass widens
// them, the highs fork them finer, kicks surge light down their channels and
// the beat pulses the confluence. The persistent tracers run along them.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

float ridge(vec2 p)
{
    return 1.0 - abs(worldNoise(p) * 2.0 - 1.0);
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float t = worldTime();
    vec4 flow = flowAt(uv);
    vec2 confluence = vec2(0.25 * worldSin(t * 0.07), 0.15 * worldCos(t * 0.05)) + motionCamera().xy * 0.1;
    vec2 q = p - confluence;
    float r = length(q);

    // Coordinates that stream inward: the direction around the confluence (no
    // seam anywhere) slid along by the log of the distance, so rivers converge.
    float inward = t * (0.2 + 0.4 * parameterLane().y) + motionPhases().x * 0.3;
    vec2 direction = q / max(r, 1e-4);
    float radial = log(r + 0.05) * 1.6 + inward;
    vec2 polar = direction * (1.5 + 2.5 * levelLane().y) + vec2(radial, radial * 0.6);
    polar += flow.xy * (0.4 + 0.8 * parameterLaneG().w);
#ifdef VRAMA_STYLE
    // The forks ride the rivers' own lattice: a second, finer lattice cost the
    // software rasteriser a tenth of the frame. Their steeper power still
    // keeps them thinner than the rivers.
    vec2 ridges = 1.0 - abs(latticeNoisePair(polar * 1.3) * 2.0 - 1.0);
    // The powers between the neighbouring powers of two their exponents keep
    // to (5…8 and 8…14 for bands in 0…1).
    vec2 ridges2 = ridges * ridges, ridges4 = ridges2 * ridges2, ridges8 = ridges4 * ridges4;
    float river = mix(ridges4.x, ridges8.x, clamp(1.0 - 0.75 * b.x, 0.0, 1.0));
    float branches = mix(ridges8.y, ridges8.y * ridges8.y, clamp(0.75 - 0.75 * b.z, 0.0, 1.0)) * levelLane().z;
    // One coarse lattice grows fewer forks than the full shader's two: the
    // rivers carry the light the missing forks would have.
    river *= 1.5;
#else
    float river = ridge(polar * 1.3);
    river = worldPow(river, 8.0 - 3.0 * b.x);
    float branches = worldPow(ridge(polar * 3.1 + 5.0), 14.0 - 6.0 * b.z) * levelLane().z;
#endif
    // Fades as eighth powers rather than exponentials.
    float surge = worldFade(abs(fract(radial * 0.5 - t * 0.8) - 0.5) * 8.0) * kick();

    vec3 charge = mix(vec3(0.2, 0.4, 1.0), vec3(0.85, 0.35, 1.0), 0.5 + 0.5 * worldSin(radial * 0.8 + t * 0.3));
    vec3 color = vec3(0.005, 0.006, 0.02);
    color += charge * (river * (0.8 + 1.8 * surge) + branches * 0.7) * (0.5 + activity() + 0.5 * parameterLane().z);
    color += vec3(0.7, 0.85, 1.0) * worldFade(r * (7.0 - 3.0 * beatFlash())) * (0.6 + beatFlash() + kick());
    color += charge * (flow.z + flow.w) * 0.12 * parameterLane().w;
    // Pulses surge along the channels only, never as rings across the dark.
    color += charge.zxy * pulseRings(p, confluence) * (river + branches) * 1.2;
    color *= 1.0 + cueDrives().x + 0.3 * journeyLane().z;
    emit(color * levelLane().x * 1.3);
}
