#version 450 core
// One direction of a separable Gaussian blur: radius taps to each side along
// the direction, weighted by a Gaussian whose width follows the radius. Pairs
// of neighbouring taps are read with one filtered sample placed between them
// by their weights, so the blur costs about half the samples. Radius 0 copies
// the source. Built with VRAMA_STYLE, the radius is that number and the
// Radius argument is not read: the loop, its weights and offsets are then
// settled when compiling instead of worked out again for every pixel. With
// VRAMA_STYLE's bit 32 as well, the blurred glow is written in the economy
// tier's 8-bit form (vrama_economy_store.glsl) for the pass that finishes the
// frame. With bit 64 the blur goes both ways in one pass, over the square of
// the pairs' taps (the Direction argument is not read): at the economy tier's
// eighth-size glow that is nine filtered reads a pixel, where the two passes
// of a separable blur each pay the rasteriser's own cost of a pass.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Direction { vec2 direction; };
layout(std140, binding = 1) uniform Radius { uint radius; };

#include "vrama_economy_store.glsl"

// The k-th tap to one side, k = 0 the centre: where it reads, in texels
// along the direction, and its weight (a pair of neighbouring taps for k > 0).
vec2 blurTap(int k, int taps, float g)
{
    if (k == 0) return vec2(0.0, 1.0);
    int i = 2 * k - 1;
    float w0 = exp(-float(i * i) * g);
    float w1 = i + 1 <= taps ? exp(-float((i + 1) * (i + 1)) * g) : 0.0;
    float w = w0 + w1;
    return vec2(float(i) + w1 / w, w);
}

void main()
{
#ifdef VRAMA_STYLE
    const int taps = int(min(uint(VRAMA_STYLE) & 31u, 16u));
    const bool stored = (uint(VRAMA_STYLE) & 32u) != 0u;
    const bool square = (uint(VRAMA_STYLE) & 64u) != 0u;
    const bool narrowed = (uint(VRAMA_STYLE) & 128u) != 0u;
#else
    int taps = int(min(radius, 16u));
    const bool stored = false;
    const bool square = false;
    const bool narrowed = false;
#endif
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    float sigma = max(float(taps) * 0.5, 0.5);
    float k = 1.0 / (2.0 * sigma * sigma);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    if (square) {
        // The square's weights are the products of the two directions' own,
        // so it gives what the two passes would. Narrowed (bit 128), it
        // blurs an eighth-size glow in place of twice its radius at a
        // quarter: the coarser extract and upsampling already spread it by
        // 0.1875 eighth-size texels squared more, so the Gaussian gives up
        // that much of its own.
        if (narrowed) {
            sigma = sqrt(max(sigma * sigma - 0.1875, 0.0625));
            k = 1.0 / (2.0 * sigma * sigma);
        }
        int pairs = (taps + 1) / 2;
        for (int y = -pairs; y <= pairs; ++y) {
            vec2 ty = blurTap(abs(y), taps, k);
            for (int x = -pairs; x <= pairs; ++x) {
                vec2 tx = blurTap(abs(x), taps, k);
                float w = tx.y * ty.y;
                sum += w * texture(source, uv + texel * vec2(sign(float(x)) * tx.x, sign(float(y)) * ty.x)).rgb;
                total += w;
            }
        }
    } else {
        vec2 step = direction * texel;
        sum = texture(source, uv).rgb;
        total = 1.0;
        for (int pair = 1; pair <= (taps + 1) / 2; ++pair) {
            vec2 tap = blurTap(pair, taps, k);
            sum += tap.y * (texture(source, uv + step * tap.x).rgb + texture(source, uv - step * tap.x).rgb);
            total += 2.0 * tap.y;
        }
    }
    color = vec4(stored ? economyGlowEncode(sum / total) : sum / total, 1.0);
}
