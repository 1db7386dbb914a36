#version 450 core
// Gravity Loom: bundles of glowing fibres sag and weave around a gravity well.
// Weave depth sets how strongly the bundles pass over and under each other,
// the bundle count how many run across, signal travel how fast light runs
// along them, topology morph how far they twist out of line and fibre glow
// their light. The bass deepens the well, every beat sends a signal along
// each bundle, the flow field sways the threads.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// How far a bundle's glow reaches: at the economy tier its fall-off,
// (1 - x/8)^8 of 900 d², is below 0.0004 from 0.075 on, so fewer bundles
// are visited at each pixel.
#ifdef VRAMA_STYLE
const float glowReach = 0.075;
#else
const float glowReach = 0.09;
#endif

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float weave = levelLane().y, bundleCount = levelLane().z;
    float travel = parameterLane().y * 0.5, morph = parameterLane().z * 0.5, glow = parameterLane().w;
    float t = worldTime();

    vec2 flow = flowAt(uv).xy;
    vec2 well = vec2(0.25 * worldSin(t * 0.2), 0.1 * worldCos(t * 0.3));
    float pull = (0.1 + 0.25 * b.x + 0.2 * kick()) / (1.0 + 6.0 * dot(p - well, p - well));
    vec3 color = vec3(0.008, 0.01, 0.02) + vec3(0.2, 0.1, 0.3) * pull * 0.6;

    int count = 3 + int(bundleCount * 5.0 + 0.5);
    float spacing = 1.6 / float(count);
    // Only the bundles whose glow can reach this pixel are visited: bundle i
    // lies at its lane squeezed towards the well by (1 - 2 pull), swayed by at
    // most a quarter of the morph. The software rasteriser runs a loop as long
    // as its busiest pixel of a block needs, so most blocks see one or two
    // bundles instead of all of them.
    float squeeze = 1.0 - 2.0 * pull;
    float reach = glowReach + 0.25 * morph + 0.002;
    float centre = p.y - 2.0 * pull * well.y - 0.1 * flow.y;
    int first = 0, last = count - 1;
    if (abs(squeeze) > 0.05) {
        float a = (centre - reach) / squeeze, z = (centre + reach) / squeeze;
        first = max(int(floor((min(a, z) + 0.8) / spacing - 0.5)), 0);
        last = min(int(ceil((max(a, z) + 0.8) / spacing - 0.5)), count - 1);
    }
    last = max(last, first);
    // What every bundle shares at this pixel: the over-and-under wave (its sign
    // flips from one bundle to the next) and the light running along the threads.
    float overWave = worldSin(p.x * 4.0);
    float running = worldFade(abs(fract(p.x * 0.5 - t * (0.1 + travel)) - 0.5) * 25.0) * 0.5;
    float flash = beatFlash();
    float light = (0.3 + 1.2 * glow) * (0.6 + b.y);
    // The bundles' light gathers in three sums (their hues lie between two
    // colours, their signals are white) and takes its colour once at the end.
    float hueWeight = 0.0, hueShift = 0.0, white = 0.0;
    int i = first;
    do {
        float fi = float(i);
        float lane = -0.8 + spacing * (fi + 0.5);
        float y = lane + (well.y - lane) * pull * 2.0 + morph * 0.25 * worldSin(p.x * (1.5 + fi * 0.3) + t * 0.5 + fi) + flow.y * 0.1;
        float d = p.y - y;
        float band = abs(d) > glowReach ? 0.0 : worldFade(d * d * 900.0);   // the glow is gone this far from the bundle
#ifdef VRAMA_STYLE
        // The threads lie four or five pixels apart: a triangle wave across
        // them shows as the sine does, for a third of its work.
        float threads = abs(fract((d * 500.0 + fi) * 0.15915494 + 0.75) * 2.0 - 1.0);
#else
        float threads = 0.5 + 0.5 * worldSin(d * 500.0 + fi);
#endif
        // Over-and-under: each bundle dims where it passes beneath its neighbours.
        float over = 0.5 + 0.5 * ((i & 1) == 0 ? overWave : -overWave);
        float depthLight = mix(1.0, over, weave);
        float signalPosition = fract(beatPhase() + fi * 0.13) * 2.0 - 1.0;
        float signal = worldFade(abs(p.x / worldAspect() - signalPosition) * (8.0 + 20.0 * travel)) * flash;
        float weight = band * (0.3 + 0.7 * threads) * depthLight;
        hueWeight += weight;
        hueShift += weight * fract(fi * 0.37);
#ifdef VRAMA_STYLE
        // The bundle's share of the spectrum from the bands: a storage read
        // per bundle costs every pixel as much as an exponential.
        float level = mix(b.x, b.z, min(fi / 7.0, 1.0));
#else
        float level = spectrumAt(fi / 8.0);
#endif
        white += band * (signal * 2.0 + running * level * 2.0);
    } while (++i <= last);
    const vec3 coolHue = vec3(0.3, 0.55, 1.0), warmHue = vec3(1.0, 0.45, 0.75);
    color += (coolHue * hueWeight + (warmHue - coolHue) * hueShift) * light + vec3(1.0, 0.95, 0.85) * white;
    color = pulseLight(color, p, well, 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.3);
}
