// The SDR conversion's highlight shoulder: light up to 1 passes unchanged;
// above 1 the colour is scaled back under 1 by its brightest channel and the
// excess brightness blends it toward white, so brighter still reads brighter
// without hue shifts. A broken value becomes black, never a bright speck.

vec3 shoulder(vec3 c)
{
    float peak = max(max(c.r, c.g), c.b);
    vec3 hue = c / peak;
    // 0 at 1, one half at 3, toward 1 for very bright light; continuous with the
    // identity below, and each channel only grows as the light does.
    float toWhite = (peak - 1.0) / (peak + 1.0);
    // Both sides are cheap and the rasteriser would run both of a branch: the
    // choice is arithmetic (what the dark side gives is never used).
    return peak <= 1.0 ? c : mix(hue, vec3(1.0), toWhite);
}

vec3 sdrColour(vec3 c)
{
    if (any(isnan(c)) || any(isinf(c))) c = vec3(0.0);
    return shoulder(max(c, vec3(0.0)));
}
