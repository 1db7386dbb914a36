// Integer hashing and value noise the run worlds' shaders share: a 32-bit
// hash with good avalanche, a uniform value in 0 … 1 from it, and smooth value
// noise over the integer lattice.

#ifndef VRAMA_RUN_HASH
#define VRAMA_RUN_HASH

uint runHash(uint x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

float runRandom(uint x)
{
    return float(runHash(x) & 0xFFFFFFu) / 16777216.0;
}

float runNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    uint ix = uint(int(i.x)), iy = uint(int(i.y));
    float a = runRandom(ix * 1973u ^ iy * 9277u);
    float b = runRandom((ix + 1u) * 1973u ^ iy * 9277u);
    float c = runRandom(ix * 1973u ^ (iy + 1u) * 9277u);
    float d = runRandom((ix + 1u) * 1973u ^ (iy + 1u) * 9277u);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

#endif
