// Obsidian Dunes' height field: two crossed swells drifting with the wind and
// a finer ripple across them. `shape` is the features' scale, how far the wind
// has carried the swells, and their amplitude.

float hfDuneHeight(vec2 xz, vec3 shape)
{
    xz *= shape.x;
    float z = xz.y - shape.y;
    return -0.55 + shape.z * sin(1.7 * xz.x + 0.6 * z) * cos(0.9 * z) + 0.06 * sin(4.3 * xz.x - 2.1 * z);
}

// The height's change along x and along z at xz, from its own derivatives:
// five sines and cosines, where differences of the height over a small step
// took six and the height at the point three more.
vec2 hfDuneSlope(vec2 xz, vec3 shape)
{
    xz *= shape.x;
    float z = xz.y - shape.y;
    float a = 1.7 * xz.x + 0.6 * z, b = 0.9 * z;
    float ridge = 0.06 * cos(4.3 * xz.x - 2.1 * z);
    float cosines = cos(a) * cos(b);
    return shape.x * vec2(shape.z * 1.7 * cosines + 4.3 * ridge, shape.z * (0.6 * cosines - 0.9 * sin(a) * sin(b)) - 2.1 * ridge);
}
