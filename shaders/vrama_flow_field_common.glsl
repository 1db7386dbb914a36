// What the flow-field kernels share. The field holds velocity in xy (screen
// heights per second, x to the right, y down the texture rows) and two dye
// densities in zw (z warm, w cool). Every kernel runs in whole 16 x 16 groups
// and skips the threads past its grid's edge.

const ivec2 flowAxisX = ivec2(1, 0);
const ivec2 flowAxisY = ivec2(0, 1);

bool flowOutside(ivec2 position, ivec2 size)
{
    return any(greaterThanEqual(position, size)) || any(lessThan(position, ivec2(0)));
}

ivec2 flowClamp(ivec2 position, ivec2 size)
{
    return clamp(position, ivec2(0), size - 1);
}

// The value as a half-float texture stores it: rounded to the nearest half
// float, ties to even. Written out on the float's bits rather than as
// packHalf2x16 and back: the compiler expands each of those into a long
// integer sequence, and the pressure solve's 150 of them were most of its
// compile (seconds on a software rasteriser, before a world's first picture).
vec4 flowStoredAsHalf(vec4 value)
{
    uvec4 bits = floatBitsToUint(value);
    // Normal half floats: the 13 significand bits a half float lacks rounded away.
    uvec4 rounded = (bits + 0x0fffu + ((bits >> 13) & 1u)) & 0xffffe000u;
    vec4 stored = uintBitsToFloat(rounded);
    // Below 2^-14 the half floats are whole multiples of 2^-24.
    uvec4 magnitude = bits & 0x7fffffffu;
    stored = mix(stored, roundEven(value * 16777216.0) / 16777216.0, lessThan(magnitude, uvec4(0x38800000u)));
    // Past the largest half float (65504) lies infinity; not-a-number stays as it is.
    stored = mix(stored, uintBitsToFloat((bits & 0x80000000u) | 0x7f800000u),
                 greaterThanEqual(rounded & 0x7fffffffu, uvec4(0x47800000u)));
    return mix(stored, value, isnan(value));
}
