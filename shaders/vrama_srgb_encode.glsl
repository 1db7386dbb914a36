// The sRGB encoding of linear light in 0 … 1, for a pass that writes an sRGB
// target through its 8-bit linear twin, which stores the bytes as they come:
// on the software rasteriser the target's own encoding on the way in costs
// several times this in instructions. Above the linear toe the curve is a
// quartic in the square root of the light, within 0.2 of a code value (of 255)
// of the exact one, and black stays exactly black: one square root a channel,
// as each costs the rasteriser as much as several multiplies.

vec3 srgbEncode(vec3 c)
{
    vec3 q = sqrt(c);
    vec3 curve = (((-0.30954324 * q + 0.84267963) * q - 0.94475215) * q + 1.4478668) * q - 0.03700258;
    return mix(curve, c * 12.92, lessThanEqual(c, vec3(0.0031308)));
}
