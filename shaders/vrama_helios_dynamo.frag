#version 450 core
// Helios Dynamo: a living star at the edge of eruption. A granulated stellar
// disc with a limb-darkened face, a pulsing corona and magnetic arcs looping
// off its limb; the stellar flow field churns the surface, the bass swells
// the star, kicks and impacts launch eruptions (the aftermath lanes) and
// every beat pulses the corona.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The economy tier draws the grid rows above and below the disc with a copy
// that leaves out its granules and spots (style 1): the software rasteriser
// would otherwise pay for them at every pixel.
#ifdef VRAMA_STYLE
const bool discShown = VRAMA_STYLE != 1u;
#else
const bool discShown = true;
#endif

void main()
{
    vec2 p = worldPoint() - vec2(lanes[1].x, 0.0) * 0.2 - motionCamera().xy * 0.08;
    vec4 b = bands();
    float t = worldTime();
    vec4 flow = flowAt(uv);
    float radius = 0.38 + 0.12 * lanes[6].y + 0.05 * b.x;
    float r = length(p);
    float angle = worldAtan(p.y, p.x);

    // The granules inside the disc and the streamers outside it never meet, so
    // one noise field serves both: the software rasteriser would otherwise pay
    // for each of them at every pixel.
    bool onDisc = discShown && r < radius;
    vec2 surface = p / radius;
    float limb = sqrt(max(1.0 - dot(surface, surface), 0.0));
    vec2 s = surface / (0.4 + limb) * 4.0 + flow.xy * 2.0 + vec2(t * 0.05, 0.0);
    float field = worldFbm(onDisc ? s * 2.0 : vec2(angle * 3.0, r * 2.0 - t * 0.2));

    vec3 color = vec3(0.004, 0.002, 0.008);
    if (onDisc) {
        float granules = field * 0.7 + worldNoise(s * 7.0) * 0.3;
#ifdef VRAMA_STYLE
        float spots = smoothstep(0.72, 0.8, 0.0625 + 0.75 * worldNoise(s * 0.7 + 3.0)) * lanes[24].y;
#else
        float spots = smoothstep(0.72, 0.8, worldFbm(s * 0.7 + 3.0)) * lanes[24].y;
#endif
        vec3 photosphere = mix(vec3(1.0, 0.35, 0.05), vec3(1.0, 0.85, 0.4), granules);
        color = photosphere * (0.4 + 0.8 * limb) * (1.0 - 0.7 * spots) * (1.2 + 0.6 * b.w);
    }
    // Corona, breathing with the beat.
    float corona = worldFade(max(r - radius, 0.0) * (6.0 - 2.0 * lanes[8].w)) * step(radius, r);
    float streamers = corona > 0.003 ? field * corona : 0.0;
    color += vec3(1.0, 0.55, 0.2) * (corona * (0.3 + 0.6 * beatFlash()) + streamers * 0.8) * (0.6 + activity());

    // Magnetic arcs: loops anchored on the limb. Each foot's direction and
    // height are fixed, the whole set drifting round the star, so one rotation
    // a frame replaces a sine and a cosine per arc at every pixel.
    const vec2 footDirections[6] = vec2[6](vec2(1.0, 0.0), vec2(-0.737853, 0.674962), vec2(0.272806, -0.962069),
                                           vec2(-0.750595, 0.660762), vec2(-0.908848, -0.417127), vec2(-0.476799, -0.879012));
    const float footHeights[6] = float[6](0.639015, 0.512909, 0.274841, 0.820435, 0.050781, 0.872437);
    mat2 drift = worldRotation(t * 0.03);
    float arcs = 0.0;
    float arcCount = 3.0 + floor(lanes[6].z * 5.0);
    float lift = (1.0 + 0.3 * kick() + lanes[7].y * 0.4) * radius;
    float arcLight = step(radius, r) * step(r, radius * 1.75) * (0.5 + b.y + 0.5 * kick());
#ifdef VRAMA_STYLE
    // Every arc costs every pixel: at most four, and a fixed loop of them, as
    // the compiler unrolls a loop with a break into all six turns and the
    // software rasteriser runs each of them. The fourth shows from four arcs on.
    const int arcTurns = 4;
#else
    const int arcTurns = 6;
#endif
    for (int i = 0; i < arcTurns; ++i) {
#ifndef VRAMA_STYLE
        if (float(i) >= arcCount) break;
#endif
        vec2 foot = drift * footDirections[i] * radius;
        float height = (0.25 + 0.25 * footHeights[i]) * lift;
        float d = abs(length(p - foot * 1.05) - height);
        float shown = step(0.0, dot(p - foot, foot));
#ifdef VRAMA_STYLE
        if (i == 3) shown *= step(4.0, arcCount);
#endif
        arcs += worldFade(d * 90.0) * shown;
    }
    arcs *= arcLight;
    color += vec3(1.0, 0.7, 0.35) * arcs;

    // Eruption: an aftermath flings a plume out of the limb.
    float age = lanes[2].x;
    if (age >= 0.0) {
        float reach = radius + age * 0.5;
        float plume = worldFade(abs(r - reach) * 10.0 + abs(worldSin(angle - 1.2)) * 3.0) * lanes[2].y * exp(-age * 0.5);
        color += vec3(1.0, 0.5, 0.2) * plume * 2.0;
    }
    color += vec3(1.0, 0.6, 0.3) * pulseRings(p, vec2(0.0)) * 0.4;
    color *= 1.0 + cueDrives().x * 0.8 + 0.2 * journeyLane().z;
    emit(color * lanes[6].x * 1.2);
}
