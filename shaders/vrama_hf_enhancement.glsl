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

// The pulse lanes as the enhancement reads them.
vec4 enhancementPulses() { return clamp(hfFinite(hfPulses), vec4(0.0), vec4(2.0)); }
