#version 450 core
// Moonlit Snowfall: snow drifting through a moonlit night over a bank of
// settled powder. Flake depth sets how many layers of flakes reach into the
// distance, snowfall how thick they fall, wind how hard they are carried (the
// flow field adds its gusts), powder lift how much snow the kicks throw up off
// the ground, moonlight the moon and its light on the snow, shimmer the
// sparkle of the crystals, accumulation the height of the bank.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// How far behind itself a flake trails, as the share of the part behind it
// that is drawn in: with the default trails the flakes all but keep their
// round shape, and the trail grows steeply toward the longest (eight radii,
// 8/9 drawn in) as "trails" rises.
float flakeDrawnIn()
{
    float trails = clamp(lanes[7].w, 0.0, 1.0);
    trails *= trails;
    float trail = 8.0 * trails * trails * trails;
    return trail / (1.0 + trail);
}

// A flake's offset from its centre with the part behind it (along its motion,
// `heading`) drawn in by `pull`, so the flake stretches into a streak behind itself.
vec2 trailed(vec2 offset, vec2 heading, vec2 pull) { return offset - pull * max(dot(offset, heading), 0.0); }

float flakes(vec2 p, float layer, float t, float fall, float wind, float snowfall, float drawnIn)
{
    float cellSize = 0.07 + 0.06 * layer;
    vec2 drift = vec2(wind * (0.4 + 0.3 * layer), fall * (0.25 + 0.15 * layer));
    vec2 q = p + drift * t;
    q /= cellSize;
    // The flakes move against the drift, so what lies along it is behind them.
    vec2 heading = drift * inversesqrt(dot(drift, drift));
    vec2 pull = heading * drawnIn;
    vec2 cell = floor(q);
    vec2 random = hash22(cell + layer * 17.0);
#ifdef VRAMA_STYLE
    // Without a branch, and shaped on the squared distance: the software
    // rasteriser runs both sides of a branch anyway, and the square root and
    // the divisions of a smoothstep between moving edges cost it more than
    // the flake itself. The core spans the same radius, its rim is softer.
    float present = step(random.x, 0.15 + 0.8 * snowfall);
    vec2 offset = trailed(fract(q) - 0.2 - 0.6 * random - vec2(0.15 * worldSin(t * 1.3 + random.y * 6.0), 0.0), heading, pull);
    float radius = 0.06 + 0.08 * random.y + 0.04 * layer;
    float core = clamp((1.0 - dot(offset, offset) / (radius * radius)) * 1.1, 0.0, 1.0);
    return present * core * core * (3.0 - 2.0 * core) * (0.35 + 0.22 * layer);
#else
    if (random.x > 0.15 + 0.8 * snowfall) return 0.0;
    vec2 centre = 0.2 + 0.6 * random + 0.15 * vec2(worldSin(t * 1.3 + random.y * 6.0), 0.0);
    float radius = 0.06 + 0.08 * random.y + 0.04 * layer;
    return smoothstep(radius, radius * 0.3, length(trailed(fract(q) - centre, heading, pull))) * (0.35 + 0.22 * layer);
#endif
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float depth = levelLane().y;
    float wind = parameterLane().y * 0.5, lift = parameterLane().z * 0.5, moonlight = parameterLane().w;
    float snowfall = parameterLaneG().x, accumulation = parameterLaneG().z, shimmer = parameterLaneH().z;
    float t = worldTime();

    vec2 moonCentre = vec2(-0.55 * worldAspect() + 0.3, 0.55);
    float moonDistance = length(p - moonCentre);
    vec3 color = mix(vec3(0.01, 0.015, 0.04), vec3(0.05, 0.07, 0.14), 1.0 - abs(p.y - 0.2));
    color += vec3(0.85, 0.9, 1.0) * (smoothstep(0.1, 0.095, moonDistance) + worldFade(moonDistance * 5.0) * 0.3) * moonlight;

#ifdef VRAMA_STYLE
    // The bank's outline and the powder mist take one octave: the second is
    // below a pixel's worth of either at this tier.
    float bank = -0.85 + 0.35 * accumulation + 0.08 * (0.0625 + 0.75 * lineNoise(p.x * 1.5)) + 0.04 * worldSin(p.x * 3.0);
#else
    float bank = -0.85 + 0.35 * accumulation + 0.08 * worldFbm(vec2(p.x * 1.5, 0.0)) + 0.04 * worldSin(p.x * 3.0);
#endif
    if (p.y < bank) {
        float grain = hash21(floor(p * 90.0));
        // Crystal shimmer: more crystals catch the light, and each more brightly,
        // rising faster than the shimmer itself from its default.
        float glints = shimmer * shimmer / 0.58;
        float sparkle = step(0.985 - 0.03 * glints, grain) * (0.5 + 0.5 * worldSin(t * 7.0 + grain * 50.0)) * (0.4 + 2.0 * b.z) * glints;
        color = vec3(0.3, 0.35, 0.5) * (0.3 + 0.8 * moonlight) * (0.7 + 0.3 * (p.y - bank + 1.0)) + vec3(1.0) * sparkle;
    }

    // Powder thrown off the bank: a bright mist just above it, raised by kicks.
    float mistHeight = p.y - bank;
    vec2 mist = vec2(p.x * 3.0 - t * wind * 2.0, mistHeight * 4.0 - t);
#ifdef VRAMA_STYLE
    float powder = (0.0625 + 0.75 * worldNoise(mist)) * worldFade(max(mistHeight, 0.0) * (14.0 - 6.0 * kick()));
#else
    float powder = worldFbm(mist) * exp(-max(mistHeight, 0.0) * (14.0 - 6.0 * kick()));
#endif
    color += vec3(0.6, 0.65, 0.8) * powder * lift * (0.3 + 0.9 * kick() + 0.4 * b.x) * step(0.0, mistHeight);

    vec2 flow = flowAt(uv).xy;
    vec2 q = p + flow * 0.5;
    float fall = 0.5 + 0.4 * b.x;
    int layers = 2 + int(depth * 2.0 + 0.5);
    float snow = 0.0;
    float drawnIn = flakeDrawnIn();
#ifdef VRAMA_STYLE
    // The nearest and the farthest layer: every layer costs the software
    // rasteriser its flakes at every pixel, and the far one still reaches as
    // deep as the flake depth says.
    for (int k = 0; k < 2; ++k) {
        int i = k == 0 ? 0 : layers - 1;
#else
    for (int i = 0; i < 4; ++i) {
        if (i >= layers) break;
#endif
        snow += flakes(q + vec2(0.0, float(i) * 0.37), float(i), t, fall, 0.2 + 1.5 * wind + 0.5 * b.y, snowfall, drawnIn);
    }
    color += vec3(0.9, 0.93, 1.0) * snow * (0.5 + 0.6 * moonlight + 0.3 * beatFlash());
    color = pulseLight(color, p, vec2(0.0, bank), 0.375);
    color *= 1.0 + cueDrives().x * 0.5;
    emit(color * levelLane().x * 1.2);
}
