#version 450 core
// Luminous Silk: translucent silk sheets folding in the light. Sheet depth
// stacks more sheets behind each other, fold complexity adds folds, the
// pressure response sets how hard the bass and kicks bulge the silk, tension
// pulls the folds flat, translucency lets the sheets behind glow through,
// shimmer runs light along the fibres and dust floats glowing motes. The flow
// field drags the cloth.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float depth = levelLane().y, complexity = levelLane().z;
    float pressure = parameterLane().y * 0.5, tension = parameterLane().z * 0.5, translucency = parameterLane().w;
    float shimmer = parameterLaneH().x, dust = parameterLaneH().z;
    float t = worldTime() * 0.5;

    vec2 flow = flowAt(uv).xy;
    vec3 color = vec3(0.01, 0.008, 0.02);
    float cover = 1.0;
    int sheets = 2 + int(depth * 3.0 + 0.5);
#ifdef VRAMA_STYLE
    // The front and the back sheet of a stack of at most three: each sheet
    // costs the software rasteriser its fold's sines at every pixel, covered
    // or not, and the back one still moves with the sheet depth.
    const float widen = float(sheets) / 2.0;
    sheets = min(sheets, 3);
    const int drawn = 2;
#else
    const int drawn = 5;
#endif
    float push = pressure * (0.5 * b.x + 0.8 * kick());
    // A pulse passing lights the fibres of the sheets it runs across.
    float ring = pulseRings(p, vec2(0.0));
#ifdef VRAMA_STYLE
    // The screen steps of x along the screen's x, sheet by sheet, from those
    // of p and of the flow: the flow's gradient changes from one triangle of
    // its corner grid to the next, so a sheet's x runs at a pace of its own
    // in each.
    float pStep = dFdx(p.x), flowStep = dFdx(flow.x);
#endif
    for (int k = 0; k < drawn; ++k) {
#ifdef VRAMA_STYLE
        int i = k == 0 ? 0 : sheets - 1;
#else
        int i = k;
        if (i >= sheets) break;
#endif
        float fi = float(i);
        vec2 q = p + flow * (0.3 - 0.05 * fi);
        float amplitude = (0.35 - 0.28 * tension) * (1.0 + push);
        float x = q.x * (1.0 + 1.5 * complexity) + fi * 2.1;
        float fold = worldSin(x + t * (0.7 + 0.2 * fi)) + complexity * 0.5 * worldSin(2.3 * x - t * 1.1 + fi);
#ifndef VRAMA_STYLE
        fold += complexity * 0.25 * worldSin(4.7 * x + t * 1.7);
#endif
#ifdef VRAMA_STYLE
        // The fold's slope from the neighbouring pixels, bounded by what its
        // two waves can reach, which also holds it where the flow stalls x.
        float xStep = (pStep + flowStep * (0.3 - 0.05 * fi)) * (1.0 + 1.5 * complexity);
        float slope = clamp(dFdx(fold) * xStep / max(xStep * xStep, 1e-12), -1.0 - 1.15 * complexity, 1.0 + 1.15 * complexity);
#else
        float slope = worldCos(x + t * (0.7 + 0.2 * fi)) + complexity * 1.15 * worldCos(2.3 * x - t * 1.1 + fi);
#endif
        float centre = 0.55 - 1.1 * (fi + 0.5) / float(sheets) + fold * amplitude * 0.5;
#ifdef VRAMA_STYLE
        // The two sheets drawn stand for the whole stack: each is as wide as
        // the sheets it stands for together, so the silk fills as much of the
        // picture as the full stack does.
        float across = (q.y - centre) / ((0.22 + 0.08 * fi) * widen);
#else
        float across = (q.y - centre) / (0.22 + 0.08 * fi);
#endif
        float inside = smoothstep(1.0, 0.8, abs(across));
#ifndef VRAMA_STYLE
        if (inside <= 0.0) continue;   // the economy tier's software rasteriser would run the sheet anyway
#endif
        float facing = 0.5 + 0.5 * worldSin(slope * 1.3 + across * 1.5);
        float light = 0.35 + 0.65 * facing * facing * facing;
        float fibres = 0.5 + 0.5 * worldSin(across * 90.0 + fold * 6.0);
        vec3 hue = mix(vec3(0.95, 0.75, 0.55), vec3(0.55, 0.7, 1.0), fract(fi * 0.31 + 0.1 * b.y));
        vec3 sheet = hue * light * (0.6 + 0.6 * b.w + 0.6 * beatFlash()) + vec3(1.0, 0.95, 0.9) * fibres * (shimmer * (0.1 + 0.5 * b.z) + 0.5 * ring) * light;
        float alpha = inside * (1.0 - 0.7 * translucency);
        color = mix(color, sheet + color * translucency * 0.6, alpha);
        cover *= 1.0 - alpha;
    }
    // The motes sink, and with "trails" each draws a streak of its glow up
    // behind it: all but none at the default trails, steeply longer toward
    // the longest (a cell's height) as the trails rise.
    vec2 mote = fract(p * 9.0 + vec2(0.0, t * 0.3)) - 0.5;
    float moteRandom = hash21(floor(p * 9.0 + vec2(0.0, t * 0.3)));
    float trails = clamp(lanes[7].w, 0.0, 1.0);
    trails *= trails;
    float trail = 18.0 * trails * trails;
    mote.y -= max(mote.y, 0.0) * (trail / (1.0 + trail));
    color += vec3(1.0, 0.9, 0.7) * worldFade(dot(mote, mote) * 400.0) * step(1.0 - 0.35 * dust, moteRandom) * (0.5 + beatFlash());
    color *= 1.0 + cueDrives().x * 0.5;
    emit(color * levelLane().x * 1.3);
}
