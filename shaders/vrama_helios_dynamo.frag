#version 450 core
// Helios Dynamo: a living star at the edge of eruption. A granulated stellar
// disc with a limb-darkened face, a pulsing corona and magnetic arcs looping
// off its limb; the stellar flow field churns the surface, the bass swells
// the star, kicks launch flares off the limb where the beat puts them,
// impacts fling plumes (the aftermath lanes) and every beat pulses the
// corona. The magnetic arcs live and die: each rises from a foot of its own,
// swells and fades within a few seconds and comes back elsewhere.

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
    // The camera's sway round the star goes as wide as its orbit against the
    // orbit's default (0.46): still with no orbit, twice as wide at the full one.
    float orbit = parameterLaneH().x;
    vec2 p = worldPoint() - vec2(lanes[1].x, 0.0) * 0.2 - motionCamera().xy * (0.08 * orbit / 0.46);
    vec4 b = bands();
    float t = worldTime();
    vec4 flow = flowAt(uv);
    float radius = 0.38 + 0.12 * levelLane().y + 0.05 * b.x;
    float r = length(p);
    float angle = worldAtan(p.y, p.x);

    // The granules inside the disc and the streamers outside it never meet, so
    // one noise field serves both: the software rasteriser would otherwise pay
    // for each of them at every pixel.
    bool onDisc = discShown && r < radius;
    vec2 surface = p / radius;
    float limb = sqrt(max(1.0 - dot(surface, surface), 0.0));
    // The camera's orbit turns the star under the view: its granules and
    // streamers sweep past the faster the wider the orbit.
    vec2 s = surface / (0.4 + limb) * 4.0 + flow.xy * 2.0 + vec2(t * (0.02 + 0.3 * orbit), 0.0);
    angle += t * 1.2 * orbit;
    // Round the star the field repeats once a turn (19 cells), so the streamers
    // meet themselves where the angle wraps, on the left of the star; on the
    // disc its period is too long to matter. One evaluation serves both.
    float field = wrappedFbm(onDisc ? s * 2.0 : vec2(angle * (19.0 / 6.2831853), r * 2.0 - t * 0.2), onDisc ? 65536.0 : 19.0);

    vec3 color = vec3(0.004, 0.002, 0.008);
    if (onDisc) {
        float granules = field * 0.7 + worldNoise(s * 7.0) * 0.3;
#ifdef VRAMA_STYLE
        float spots = smoothstep(0.72, 0.8, 0.0625 + 0.75 * worldNoise(s * 0.7 + 3.0)) * parameterLaneG().y;
#else
        float spots = smoothstep(0.72, 0.8, worldFbm(s * 0.7 + 3.0)) * parameterLaneG().y;
#endif
        vec3 photosphere = mix(vec3(1.0, 0.35, 0.05), vec3(1.0, 0.85, 0.4), granules);
        color = photosphere * (0.4 + 0.8 * limb) * (1.0 - 0.7 * spots) * (1.2 + 0.6 * b.w);
    }
    // Corona, breathing with the beat.
    float corona = worldFade(max(r - radius, 0.0) * (6.0 - 2.0 * parameterLane().w)) * step(radius, r);
    // Plasma instability tears the streamers brighter and longer.
    float instability = parameterLaneH().z;
    float streamers = corona > 0.003 ? field * corona * (0.5 + 0.9 * instability) : 0.0;
    color += vec3(1.0, 0.55, 0.2) * (corona * (0.3 + 0.6 * beatFlash()) + streamers * 0.8) * (0.6 + activity());

    // Magnetic arcs: loops anchored on the limb. Each arc lives through a
    // cycle of its own length (5 to 8 s, sped up by the music): it rises from
    // a foot placed anew each cycle, swells and fades.
    float arcClock = t * (1.0 + 0.5 * activity());
    float arcs = 0.0;
    float arcCount = 3.0 + floor(levelLane().z * 5.0);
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
        float fi = float(i);
        float cycle = 5.0 + 3.0 * hash11(fi * 1.37 + 0.5);
        float lived = arcClock / cycle + hash11(fi * 2.91 + 0.2);
        float generation = floor(lived);
        float u = lived - generation;   // 0…1 through this arc's life
        float footAngle = 6.2831853 * hash11(generation * 3.17 + fi * 11.3);
        vec2 foot = vec2(worldCos(footAngle), worldSin(footAngle)) * radius;
        float height = (0.2 + 0.3 * hash11(generation * 5.3 + fi)) * lift * (0.5 + 0.7 * smoothstep(0.0, 0.6, u));
        float d = abs(length(p - foot * 1.05) - height);
        float life = smoothstep(0.0, 0.15, u) * smoothstep(1.0, 0.75, u);
        float shown = step(0.0, dot(p - foot, foot));
#ifdef VRAMA_STYLE
        if (i == 3) shown *= step(4.0, arcCount);
#endif
        arcs += worldFade(d * (90.0 - 40.0 * u)) * shown * life;
    }
    arcs *= arcLight * (0.3 + 0.97 * parameterLaneG().z);
    color += vec3(1.0, 0.7, 0.35) * arcs;

    // Flares: each beat picks a place on the limb, and the kick throws a jet
    // of plasma out of it that falls back as the kick fades.
    float flareAngle = 6.2831853 * hash11(floor(beatPhase()) * 0.731 + 4.0);
    vec2 flareDirection = vec2(worldCos(flareAngle), worldSin(flareAngle));
    float along = dot(p, flareDirection) - radius * 0.95;
    float across = abs(dot(p, vec2(-flareDirection.y, flareDirection.x)));
    float flareReach = radius * (0.25 + 0.9 * kick() + 0.4 * beatFlash()) * (0.6 + 0.7 * instability);
    float flare = step(0.0, along) * smoothstep(flareReach, flareReach * 0.2, along) *
                  worldFade(across * 30.0 / (1.0 + along * 6.0)) * (0.4 * beatFlash() + 1.4 * kick());
    color += vec3(1.0, 0.55, 0.18) * flare * (0.8 + field);

    // Eruption: an aftermath flings a plume out of the limb.
    float age = lanes[2].x;
    if (age >= 0.0) {
        float reach = radius + age * 0.5;
        float plume = worldFade(abs(r - reach) * 10.0 + abs(worldSin(angle - 1.2)) * 3.0) * lanes[2].y * exp(-age * 0.5);
        color += vec3(1.0, 0.5, 0.2) * plume * 2.0;
    }
    color *= 1.0 + cueDrives().x * 0.8 + 0.2 * journeyLane().z;
    emit(color * levelLane().x * 1.2);
}
