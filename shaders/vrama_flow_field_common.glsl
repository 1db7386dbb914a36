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
