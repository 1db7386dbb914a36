#version 450 core
// Electrical Storm: a supercell made of living charge. A towering, rotating
// cloud mass (its billows carried by the storm flow field) lit from inside;
// kicks and onsets fire forked lightning through it, the bass darkens and
// swells the anvil, the highs drive the rain, each beat flickers the inner
// glow and the charge built up by the drives brightens the whole cell.

#include "vrama_procedural_world.glsl"

float bolt(vec2 p, float seed, float strength)
{
    // A jagged channel falling from the cloud base, forking once.
    float x = p.x - (hash11(seed) - 0.5) * 1.6;
    float jag = (valueNoise(vec2(p.y * 9.0, seed * 13.0)) - 0.5) * 0.22 + (valueNoise(vec2(p.y * 31.0, seed)) - 0.5) * 0.05;
    float core = abs(x - jag);
    float fork = abs(x - jag - (p.y - 0.1) * 0.5 * sign(hash11(seed + 3.0) - 0.5));
    float channel = exp(-core * 120.0) + exp(-fork * 160.0) * step(p.y, 0.1);
    float glow = exp(-core * 9.0);
    return (channel + glow * 0.35) * strength * step(-0.95, p.y) * step(p.y, 0.45);
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    vec4 flow = flowAt(uv);
    float t = worldTime();

    vec2 swirl = (p - vec2(0.0, 0.45)) * rotation(t * 0.03 * lanes[8].y + length(p) * 0.4);
    float mass = fbm(swirl * 2.2 * (1.0 - 0.2 * b.x) + flow.xy * 2.0 + vec2(t * 0.05, 0.0));
    float cloud = smoothstep(0.3, 0.75, mass + 0.35 * (p.y + 0.1) * lanes[6].y + 0.15 * b.x);
    float inner = fbm(swirl * 5.0 - t * 0.2) * cloud;

    float charge = clamp(lanes[6].z * (0.5 + activity()) + cueDrives().y * 0.5, 0.0, 2.0);
    float strike = max(kick(), onset() * 0.8);
    float seed = floor(t * 3.0) + floor(beatPhase() + barPhase() * 4.0) * 7.0;
    float lightning = bolt(p, seed, strike * 1.6 * lanes[6].z) + bolt(p * vec2(1.2, 1.0), seed + 17.0, onset() * lanes[24].w);

    float rain = step(0.72 - 0.25 * b.z * lanes[25].x, hash21(floor(vec2(p.x * 90.0 + p.y * 12.0, p.y * 6.0 - t * 18.0))))
               * step(p.y, 0.05) * 0.25;

    vec3 sky = mix(vec3(0.01, 0.015, 0.03), vec3(0.05, 0.06, 0.1), smoothstep(-1.0, 0.6, p.y));
    vec3 color = sky;
    vec3 lit = vec3(0.25, 0.3, 0.5) * (inner * (0.6 + beatFlash()) + 0.2) * (0.3 + charge);
    color = mix(color, lit, cloud);
    color += vec3(0.6, 0.7, 1.0) * lightning * (1.0 - 0.6 * cloud);
    color += vec3(0.5, 0.6, 1.0) * cloud * strike * 0.8 * inner;
    color += vec3(0.3, 0.35, 0.45) * rain * (1.0 - cloud);
    color += vec3(0.4, 0.5, 1.0) * pulseRings(p, vec2(0.0, 0.3)) * 0.4 * cloud;
    color *= 1.0 + cueDrives().x + 0.3 * journeyLane().z;
    emit(color * lanes[6].x * 1.4);
}
