// Shared by the motion preparation and the frame interpolator: how far apart two
// frames may have moved for the search to find it, as fractions of the input's
// width and height. A 40-pixel move across a 320-pixel picture is 0.125.
const float frameMotionReach = 0.13;

// Whole 8 x 8 blocks, the grid the motion estimate is made on.
const int frameMotionBlock = 8;

ivec2 frameMotionRange(ivec2 size)
{
    ivec2 reach = ivec2(ceil(vec2(size) * frameMotionReach));
    return (reach + frameMotionBlock - 1) / frameMotionBlock * frameMotionBlock;
}

// Luminance squeezed into [0, 1), so bright highlights do not swamp a block's match.
float frameMotionLuma(vec3 colour)
{
    float l = dot(max(colour, vec3(0.0)), vec3(0.2126, 0.7152, 0.0722));
    return l / (1.0 + l);
}

// How many surfaces the midpoint chooses among, nearest first, and the square
// of the picture (two blocks a side) that shares one list of them.
const int frameMotionCandidates = 8;
const int frameMotionTile = 2 * frameMotionBlock;
