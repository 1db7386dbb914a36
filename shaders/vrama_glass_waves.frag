#version 450 core
// Glass Waves: layered sheets of glass waving over a floor of caustic light.
// Wave height lifts the crests, the surface count stacks sheets, flow rate
// carries them (and the flow field's currents bend what lies beneath), the
// refraction bends the floor seen through each sheet, caustics brighten the
// light pattern and the chromatic edge splits it into colour fringes. Bass
// heaves the waves, the waveform ripples the nearest sheet, kicks flash the
// caustics.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

// `swirl` is sin(q.y * 1.3 + t): the three colour channels sample along x
// only, so they share it.
float caustic(vec2 q, float t, float swirl, float meander, float diagonal)
{
    float c = worldSin(q.x + swirl) + worldSin(q.y * 1.1 + meander) + diagonal;
    float m = max(1.0 - abs(c) * 0.55, 0.0);
    m *= m;
    return m * m * m;   // the sixth power, without a logarithm and an exponential
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float height = levelLane().y, surfaces = levelLane().z;
    float flowRate = parameterLane().y * 0.5, refraction = parameterLane().z * 0.5, caustics = parameterLane().w;
    float chroma = parameterLaneG().w;
    float t = worldTime() * (0.3 + 1.5 * flowRate);

    vec4 flow = flowAt(uv);
    vec2 bend = flow.xy * 1.5;
    vec3 tint = vec3(1.0);
    float edges = 0.0;
    int count = 2 + int(surfaces * 4.0 + 0.5);
#ifdef VRAMA_STYLE
    // The economy copy comes in three, as the backend draws them: the whole
    // world for the rows the middle sheet's waves and edge reach (style 0);
    // above them the top sheet alone (style 1: the pixels lie above the
    // lower sheets); below them the top two sheets bend and tint every pixel
    // and light no edge, the bottom one whole (style 2).
    const uint glassRegion = VRAMA_STYLE;
    const int lastSheet = glassRegion == 1u ? 0 : 2;
    // At most three sheets (every sheet costs every pixel its wave), laid
    // out unrolled: a sheet beyond the count sinks out of sight below the
    // screen.
    float ripple = waveformThereAndBack(p.x * 0.25 + 0.5) * 0.08;
    float amplitude = (0.05 + 0.22 * height) * (0.6 + 0.8 * b.x), bendStep = refraction * 0.35;
    float spacing = 1.5 / float(count), pixelWidth = 1.0 / dFdx(p.x);
    for (int i = 0; i <= lastSheet; ++i) {
        float fi = float(i);
        bool whole = glassRegion != 2u || i == 2;
        float phase = p.x * (1.5 + fi * 0.6) + t * (1.0 + fi * 0.3) + fi * 1.7;
        float rise = worldSin(phase);
        float surface = i < count ? 0.7 - (fi + 0.5) * spacing + rise * amplitude + (i == 0 ? ripple : 0.0) : -8.0;
        // The cosine from the neighbouring pixels: the phase steps evenly across them.
        float slope = dFdx(rise) * pixelWidth * (1.0 / (1.5 + fi * 0.6));
        bool under = !whole || p.y < surface;
        bend += under ? vec2(slope, 1.0) * bendStep : vec2(0.0);
        tint *= under ? vec3(0.865, 0.94, 1.0) : vec3(1.0);
        if (whole) edges += worldFade(abs(p.y - surface) * 70.0);
    }
    edges *= 0.4 + 0.6 * b.z;
#else
    // Read once: inside the loop every turn would pay for the read.
    float ripple = waveformThereAndBack(p.x * 0.25 + 0.5) * 0.08;
    for (int i = 0; i < 6; ++i) {
        if (i >= count) break;
        float fi = float(i);
        float base = 0.7 - 1.5 * (fi + 0.5) / float(count);
        float phase = p.x * (1.5 + fi * 0.6) + t * (1.0 + fi * 0.3) + fi * 1.7;
        float rise = worldSin(phase);
        float wave = rise * (0.05 + 0.22 * height) * (0.6 + 0.8 * b.x);
        if (i == 0) wave += ripple;
        float surface = base + wave;
        float slope = worldCos(phase);
        if (p.y < surface) {
            bend += vec2(slope, 1.0) * refraction * 0.35;
            tint *= mix(vec3(1.0), vec3(0.55, 0.8, 1.0), 0.3);
        }
        edges += worldFade(abs(p.y - surface) * 70.0) * (0.4 + 0.6 * b.z);
    }
#endif

    vec2 q = p * 4.0 + bend;
    float split = 0.05 + 0.25 * chroma;
    float swirl = worldSin(q.y * 1.3 + t);
#ifdef VRAMA_STYLE
    // The three channels share the slow meander of their caustic lines and
    // their diagonal train, which the split moves by a fraction of a radian;
    // the split channels' sines come from the middle one's sine and cosine
    // by the angle sums (the split's own from short series: it stays below 0.3).
    float meander = worldSin(q.x * 0.9 - t * 0.8);
    float crossing = worldSin(q.y * 1.1 + meander) + worldSin((q.x + q.y) * 0.7 + t * 0.6);
    float along = q.x + swirl;
    float sine = worldSin(along), cosine = worldCos(along);
    float split2 = split * split;
    float splitCos = 1.0 - split2 * (0.5 - split2 * (1.0 / 24.0)), splitSin = split * (1.0 - split2 * (1.0 / 6.0));
    vec3 c = vec3(sine * splitCos + cosine * splitSin, sine, sine * splitCos - cosine * splitSin) + crossing;
    vec3 m = max(1.0 - abs(c) * 0.55, 0.0);
    m *= m;
    vec3 light = m * m * m;   // the sixth power, as caustic() takes it
#else
    vec3 meanders = vec3(worldSin((q.x + split) * 0.9 - t * 0.8), worldSin(q.x * 0.9 - t * 0.8), worldSin((q.x - split) * 0.9 - t * 0.8));
    vec3 diagonals = vec3(worldSin((q.x + split + q.y) * 0.7 + t * 0.6), worldSin((q.x + q.y) * 0.7 + t * 0.6),
                          worldSin((q.x - split + q.y) * 0.7 + t * 0.6));
    vec3 light = vec3(caustic(q + vec2(split, 0.0), t, swirl, meanders.x, diagonals.x), caustic(q, t, swirl, meanders.y, diagonals.y),
                      caustic(q - vec2(split, 0.0), t, swirl, meanders.z, diagonals.z));
#endif
    vec3 color = vec3(0.01, 0.04, 0.08) + light * (0.2 + 1.4 * caustics) * (0.6 + 1.8 * kick() + b.w);
    color *= tint;
    color += vec3(0.7, 0.9, 1.0) * edges * 0.6;
    color += flow.zww * vec3(0.3, 0.2, 0.4);
    color = pulseLight(color, p, vec2(0.0, -0.3), 0.45) + vec3(0.1, 0.15, 0.2) * beatFlash();
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.2);
}
