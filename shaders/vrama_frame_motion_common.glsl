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

// The midpoint's answer in one unsigned integer, so the output-size pass reads
// one narrow texel per pixel: the motion in fractions of the picture on 15
// bits each (steps of 1/16383, far below a pixel at any output size) and the
// previous frame's weight, 0, 0.5 or 1, on the top two bits.
uint frameMotionPackMidpoint(vec2 motion, float previousWeight)
{
    uvec2 q = uvec2(ivec2(round(clamp(motion, -1.0, 1.0) * 16383.0)) + 16384);
    return q.x | (q.y << 15) | (uint(round(2.0 * previousWeight)) << 30);
}

vec3 frameMotionUnpackMidpoint(uint answer)
{
    vec2 motion = vec2(ivec2(answer & 0x7fffu, (answer >> 15) & 0x7fffu) - 16384) / 16383.0;
    return vec3(motion, 0.5 * float(answer >> 30));
}
