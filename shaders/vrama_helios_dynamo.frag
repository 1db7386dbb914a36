#version 450 core
// Helios Dynamo: a living star at the edge of eruption. A granulated stellar
// disc with a limb-darkened face, a pulsing corona and magnetic arcs looping
// off its limb; the stellar flow field churns the surface, the bass swells
// the star, kicks and impacts launch eruptions (the aftermath lanes) and
// every beat pulses the corona.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint() - vec2(lanes[1].x, 0.0) * 0.2 - motionCamera().xy * 0.08;
    vec4 b = bands();
    float t = worldTime();
    vec4 flow = flowAt(uv);
    float radius = 0.38 + 0.12 * lanes[6].y + 0.05 * b.x;
    float r = length(p);
    float angle = atan(p.y, p.x);

    // The granules inside the disc and the streamers outside it never meet, so
    // one noise field serves both: the software rasteriser would otherwise pay
    // for each of them at every pixel.
    bool onDisc = r < radius;
    vec2 surface = p / radius;
    float limb = sqrt(max(1.0 - dot(surface, surface), 0.0));
    vec2 s = surface / (0.4 + limb) * 4.0 + flow.xy * 2.0 + vec2(t * 0.05, 0.0);
    float field = worldFbm(onDisc ? s * 2.0 : vec2(angle * 3.0, r * 2.0 - t * 0.2));

    vec3 color = vec3(0.004, 0.002, 0.008);
    if (onDisc) {
        float granules = field * 0.7 + valueNoise(s * 7.0) * 0.3;
        float spots = smoothstep(0.72, 0.8, worldFbm(s * 0.7 + 3.0)) * lanes[24].y;
        vec3 photosphere = mix(vec3(1.0, 0.35, 0.05), vec3(1.0, 0.85, 0.4), granules);
        color = photosphere * (0.4 + 0.8 * limb) * (1.0 - 0.7 * spots) * (1.2 + 0.6 * b.w);
    }
    // Corona, breathing with the beat.
    float corona = exp(-(r - radius) * (6.0 - 2.0 * lanes[8].w)) * step(radius, r);
    float streamers = corona > 0.003 ? field * corona : 0.0;
    color += vec3(1.0, 0.55, 0.2) * (corona * (0.3 + 0.6 * beatFlash()) + streamers * 0.8) * (0.6 + activity());

    // Magnetic arcs: loops anchored on the limb.
    float arcs = 0.0;
    float arcCount = 3.0 + floor(lanes[6].z * 5.0);
    if (r > radius && r < radius * 1.75)
    for (int i = 0; i < 6; ++i) {
        if (float(i) >= arcCount) break;
        float a = hash11(float(i) * 7.1) * 6.2831853 + t * 0.03;
        vec2 foot = vec2(cos(a), sin(a)) * radius;
        float height = radius * (0.25 + 0.25 * hash11(float(i) + 2.0)) * (1.0 + 0.3 * kick() + lanes[7].y * 0.4);
        float d = abs(length(p - foot * 1.05) - height);
        arcs += exp(-d * 90.0) * step(radius, r) * step(0.0, dot(p - foot, foot)) * (0.5 + b.y + 0.5 * kick());
    }
    color += vec3(1.0, 0.7, 0.35) * arcs;

    // Eruption: an aftermath flings a plume out of the limb.
    float age = lanes[2].x;
    if (age >= 0.0) {
        float reach = radius + age * 0.5;
        float plume = exp(-abs(r - reach) * 10.0) * exp(-abs(sin(angle - 1.2)) * 3.0) * lanes[2].y * exp(-age * 0.5);
        color += vec3(1.0, 0.5, 0.2) * plume * 2.0;
    }
    color += vec3(1.0, 0.6, 0.3) * pulseRings(p, vec2(0.0)) * 0.4;
    color *= 1.0 + cueDrives().x * 0.8 + 0.2 * journeyLane().z;
    emit(color * lanes[6].x * 1.2);
}
