#version 450 core
// Electrical Storm: a supercell made of living charge. A towering rotating
// cloud tower with a flat anvil spreads over a dark plain; its billows are
// carried by the storm flow field and lit from inside by charge. Kicks and
// onsets fire forked lightning from the cloud base, the bass swells the
// tower, the highs drive the rain shaft, each beat flickers the inner glow
// and the build drive charges the whole cell.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// The economy tier draws the rows above the bolts' and the rain's reach
// without them (style 1) and those below the horizon's edge with the plain
// ground alone (style 2): the software rasteriser would otherwise pay for
// every layer at every pixel.
#ifdef VRAMA_STYLE
const uint stormRegion = VRAMA_STYLE;
#else
const uint stormRegion = 0u;
#endif

float bolt(vec2 p, float seed)
{
    // A jagged channel falling from the cloud base to the ground, forking once.
    float x = p.x - (hash11(seed) - 0.5) * 1.4;
#ifdef VRAMA_STYLE
    // The channel wanders along its height alone: noise along a line, each
    // strike its own stretch of it.
    float jag = (lineNoise(p.y * 7.0 + seed * 97.0) - 0.5) * 0.25 + (lineNoise(p.y * 29.0 + seed * 61.0) - 0.5) * 0.06;
#else
    float jag = (worldNoise(vec2(p.y * 7.0, seed * 13.0)) - 0.5) * 0.25 + (worldNoise(vec2(p.y * 29.0, seed)) - 0.5) * 0.06;
#endif
    float core = abs(x - jag);
    float fork = abs(x - jag - (p.y + 0.1) * 0.45 * sign(hash11(seed + 3.0) - 0.5));
    // Out of the cloud base, where its glow fades in rather than starting
    // along a line, down to the ground.
    float span = step(-0.75, p.y) * smoothstep(0.05, -0.02, p.y);
    return (worldFade(core * 140.0) * 1.5 + worldFade(fork * 180.0) * step(p.y, -0.1) + worldFade(core * 10.0) * 0.25) * span;
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float strike = max(kick(), onset() * 0.8);
    if (stormRegion == 2u) {
        // Below the cloud base's reach: the ground, which no cloud, bolt or ring lights.
        vec3 ground = vec3(0.01, 0.01, 0.015) + vec3(0.2, 0.22, 0.35) * strike * 0.3;
        emit(ground * (1.0 + cueDrives().x + 0.3 * journeyLane().z) * levelLane().x * 1.4);
        return;
    }
    vec4 flow = flowAt(uv);
    float t = worldTime();

    // The supercell silhouette: a tower rising into a flat anvil, leaning
    // downwind as the wind shears it (upright at the default shear).
    float towerWidth = 0.45 + 0.25 * levelLane().y + 0.1 * b.x;
    float lean = (parameterLaneG().y - 0.58) * 0.7 * max(p.y, 0.0);
    float anvil = smoothstep(0.75, 0.55, abs(p.y - 0.62) * 2.2) * smoothstep(1.6 * towerWidth + 0.6, 0.3, abs(p.x - lean));
    float tower = smoothstep(towerWidth, towerWidth * 0.5, abs(p.x - lean + 0.1 * worldSin(p.y * 3.0 + t * 0.2))) * step(0.0, p.y) * step(p.y, 0.7);
    float base = smoothstep(0.1, 0.0, abs(p.y - 0.02)) * smoothstep(1.4, 0.6, abs(p.x));
    vec2 swirl = p * worldRotation(t * 0.04 * parameterLane().y * (1.0 - p.y));
#ifdef VRAMA_STYLE
    // The billows and the inner glow, which drifts with them, come from one
    // lattice of one octave: a second lattice cost the software rasteriser
    // more than the rest of the cell, and the tower's outline carries the shape.
    vec2 fine = latticeNoisePair(swirl * 3.0 + flow.xy * 2.5 + vec2(0.0, -t * 0.08));
    float billow = 0.0625 + 0.75 * fine.x;
#else
    float billow = worldFbm(swirl * 3.0 + flow.xy * 2.5 + vec2(0.0, -t * 0.08));
#endif
    // Storm density thickens the cell's cloud.
    float cloud = clamp(max(max(anvil, tower), base) * (0.55 + billow) * (0.7 + 0.45 * parameterLane().w), 0.0, 1.0);
    cloud = smoothstep(0.35, 0.8, cloud);

    // The cloud's electric charge lights it from within; the build charges it further.
    float charge = (0.2 + 0.65 * parameterLane().z * 0.5) * (0.4 + activity()) + cueDrives().y * 0.5;
    // The inner glow only where there is cloud, the bolts only while something strikes.
    float inner = 0.0;
#ifdef VRAMA_STYLE
    // Without the branches: the software rasteriser runs both sides anyway,
    // and the cloud and the strike already weight what they guard.
    inner = 0.0625 + 0.75 * fine.y;   // one octave of inner glow
#else
    if (cloud > 0.01) inner = worldFbm(swirl * 6.0 + t * 0.3);
#endif
    float seed = floor(t * 2.0) + floor(beatPhase() * 2.0 + barPhase() * 8.0) * 7.0;
    float lightning = 0.0;
#ifdef VRAMA_STYLE
    // The economy tier draws the one bolt, which onsets strike too.
    if (stormRegion == 0u) lightning = bolt(p, seed) * strike * (0.3 + 1.44 * parameterLaneG().w);
#else
    if (strike > 0.02 && p.y > -0.76 && p.y < 0.07) {
        lightning = bolt(p, seed) * strike * (0.3 + 1.44 * parameterLaneG().w);
        if (onset() > 0.02) lightning += bolt(p * vec2(1.3, 1.0), seed + 17.0) * onset() * 0.6;
    }
#endif

    float rainShaft = smoothstep(0.3 + 0.4 * parameterLaneH().x, 0.1, abs(p.x - 0.2)) * step(p.y, 0.02) * step(-0.75, p.y);
    // Rain density fills the shaft; the highs thicken it. Each slanted column
    // of drops falls with its own phase, so the streaks do not line up in rows.
    float column = floor(p.x * 140.0 + p.y * 20.0);
    float rain = step(1.0 - parameterLaneH().x * (0.24 + 0.15 * b.z), hash21(vec2(column, floor(p.y * 8.0 - t * 20.0 + hash11(column))))) * rainShaft;
    float ground = step(p.y, -0.75);
    if (stormRegion == 1u) rain = ground = 0.0;

    vec3 sky = mix(vec3(0.004, 0.005, 0.012), vec3(0.015, 0.02, 0.04), smoothstep(-0.8, 1.0, p.y));
    vec3 shade = vec3(0.05, 0.06, 0.1) * (0.5 + billow) * (0.6 + 0.6 * activity());
    // A strike lights the cloud from within as strongly as the lightning runs.
    vec3 glow = vec3(0.35, 0.4, 0.8) * inner * (0.25 + 0.9 * beatFlash() * charge + 1.5 * strike * inner * (0.3 + 1.03 * levelLane().z) + 0.8 * b.x);
    vec3 color = mix(sky, shade + glow * charge, cloud);
    color += vec3(0.7, 0.75, 1.0) * lightning;
    color += vec3(0.25, 0.28, 0.35) * rain * (0.1 + 0.74 * parameterLaneH().x);
    color = mix(color, vec3(0.01, 0.01, 0.015) + vec3(0.2, 0.22, 0.35) * strike * 0.3, ground);
    color = pulseLight(color, p, vec2(0.0, 0.3), 0.6 * cloud);
    color *= 1.0 + cueDrives().x + 0.3 * journeyLane().z;
    emit(color * levelLane().x * 1.4);
}
