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
// frame.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Direction { vec2 direction; };
layout(std140, binding = 1) uniform Radius { uint radius; };

#include "vrama_economy_store.glsl"

void main()
{
#ifdef VRAMA_STYLE
    const int taps = int(min(uint(VRAMA_STYLE) & 31u, 16u));
    const bool stored = (uint(VRAMA_STYLE) & 32u) != 0u;
#else
    int taps = int(min(radius, 16u));
    const bool stored = false;
#endif
    vec2 step = direction / vec2(textureSize(source, 0));
    float sigma = max(float(taps) * 0.5, 0.5);
    float k = 1.0 / (2.0 * sigma * sigma);
    vec3 sum = texture(source, uv).rgb;
    float total = 1.0;
    for (int i = 1; i <= taps; i += 2) {
        float w0 = exp(-float(i * i) * k);
        float w1 = i + 1 <= taps ? exp(-float((i + 1) * (i + 1)) * k) : 0.0;
        float w = w0 + w1;
        float offset = float(i) + w1 / w;
        sum += w * (texture(source, uv + step * offset).rgb + texture(source, uv - step * offset).rgb);
        total += 2.0 * w;
    }
    color = vec4(stored ? economyGlowEncode(sum / total) : sum / total, 1.0);
}
