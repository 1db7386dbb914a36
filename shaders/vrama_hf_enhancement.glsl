// What the high-fidelity enhancement's light pass and its composite share:
// the scene styles (lane 0 w), each style's tint, the march through the
// luminous volume and the glow of the frame's forces. Needs the uniform block.

const int styleSilk = 2, styleWeather = 3, styleHorizon = 5, styleVeins = 6, styleWinter = 7, styleEmber = 8,
          styleBloom = 9, styleCathedral = 10, styleGeometry = 11, styleVector = 12, styleStorm = 13,
          styleSingularity = 14, styleAbyssal = 15, styleHelios = 17, styleMolten = 18, styleTidal = 19,
          styleSalute = 20;

// The style the function was compiled for (VRAMA_STYLE), else lane 0 w.
int enhancementStyle()
{
#ifdef VRAMA_STYLE
    return int(VRAMA_STYLE);
#else
    return hfLook();
#endif
}

vec3 styleTint(int style)
{
    switch (style) {
    case styleMolten: case styleEmber: case styleHelios: return vec3(1.0, 0.45, 0.16);
    case styleWinter: return vec3(0.72, 0.82, 1.0);
    case styleTidal: return vec3(0.35, 0.75, 1.0);
    case styleSingularity: case styleHorizon: return vec3(0.8, 0.55, 1.0);
    case styleStorm: case styleVeins: return vec3(0.55, 0.7, 1.0);
    case styleAbyssal: return vec3(0.2, 0.8, 0.85);
    case styleSalute: case styleBloom: return vec3(1.0, 0.5, 0.85);
    case styleCathedral: case styleVector: case styleGeometry: return vec3(0.4, 1.0, 0.8);
    default: return vec3(0.85, 0.75, 1.0);
    }
}

// Light gathered along a short ray through the volume at volume point xy,
// front to back: four samples at the lowest atmosphere, 4 + 2 per level above.
vec3 marchVolume(sampler3D volume, vec2 xy, vec3 tint)
{
    if (hfView.w < 0.5) return vec3(0.0);
    int level = int(clamp(hfView.z, 1.0, 4.0));
    int steps = level == 1 ? 4 : 4 + 2 * level;
    vec3 light = vec3(0.0);
    float transmittance = 1.0;
    for (int i = 0; i < steps; ++i) {
        float depth = (float(i) + 0.5) / float(steps);
        vec4 sample3 = hfFinite(hfVolumeFiltered(volume, vec3(xy, depth)));
        float amount = clamp(sample3.a, 0.0, 4.0) / float(steps);
        light += transmittance * amount * (max(sample3.rgb, vec3(0.0)) + 0.25 * tint);
        transmittance *= exp(-1.4 * amount);
    }
    return light;
}

// The forces' glow at screen point p (uv, top-left origin): three drifting
// centres, as the force bus places them, lit by the pulse lanes (the
// enhancement reads the lanes, not the bus).
float forceGlow(vec2 p, vec4 pulses)
{
    vec2 q = vec2((p.x * 2.0 - 1.0) * hfView.x, 1.0 - p.y * 2.0);
    float glow = 0.0;
    for (int i = 0; i < 3; ++i) {
        float a = hfTime.x * (0.21 + 0.07 * float(i)) + float(i) * 2.094;
        vec2 centre = 0.55 * vec2(cos(a) * hfView.x, sin(a * 1.3));
        float d = length(q - centre);
        glow += exp(-d * d * 9.0) * pulses[i];
    }
    return glow;
}

// What the frame's lanes drive, read once.
struct EnhancementDrive {
    vec4 bands;
    vec4 pulses;
    float energy;     // the level, the top band and the first two pulses
    float cue;        // the arc's build, impact and release drives
    float glowGain;
    vec3 tint;
};

EnhancementDrive enhancementDrive(int style)
{
    EnhancementDrive d;
    d.bands = clamp(hfFinite(hfBands), vec4(0.0), vec4(2.0));
    d.pulses = clamp(hfFinite(hfPulses), vec4(0.0), vec4(2.0));
    vec3 drives = clamp(hfFinite(hfDrives).xyz, vec3(0.0), vec3(1.5));
    float level = clamp(hfTime.z, 0.0, 1.5);
    d.energy = clamp(0.55 * level + 0.3 * d.bands.w + 0.45 * d.pulses.x + 0.25 * d.pulses.y, 0.0, 2.0);
    d.cue = drives.x * 0.35 + drives.y * 0.6 + drives.z * 0.45;
    d.glowGain = clamp(hfGlowResolve.x, 0.0, 2.0);
    d.tint = styleTint(style);
    return d;
}

// Whether a look's accents are worked out at every pixel: they read the
// material cells, the picture or a fine pattern. Every other look's accent
// is its haze, as smooth as the light, and is gathered with it; those looks'
// material is never transported and keeps its initial state, without glow.
bool enhancementAccentsPerPixel(int style)
{
    return style == styleMolten || style == styleWinter || style == styleTidal || style == styleSingularity ||
           style == styleHorizon;
}

// The smooth part of what the enhancement adds at screen point p (uv, top-left
// origin): the volume's light (`marched`), the forces' glow (`glow`), the
// cues' lift and, for the looks without per-pixel accents, their haze.
vec3 enhancementSmoothLight(int style, vec2 p, EnhancementDrive d, vec3 marched, float glow)
{
    vec3 added = marched * (0.2 + 0.5 * d.energy) * d.glowGain + d.tint * glow * 0.3 * d.glowGain + d.tint * d.cue * 0.18;
    if (!enhancementAccentsPerPixel(style)) {
        // A luminous haze, kept low so a night scene stays dark between hits.
        float haze = 0.03 + 0.05 * smoothstep(0.2, 1.0, p.y);
        added += d.tint * haze * d.energy * (0.4 + 0.6 * hfMaterial.x);
    }
    return added;
}
