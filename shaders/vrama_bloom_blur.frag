#version 450 core
// One direction of a separable Gaussian blur: the source sampled at whole-texel
// steps along the direction, radius taps to each side, weighted by a Gaussian
// whose width follows the radius. Radius 0 copies the source.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Direction { vec2 direction; };
layout(std140, binding = 1) uniform Radius { uint radius; };

void main()
{
    int taps = int(min(radius, 16u));
    vec2 step = direction / vec2(textureSize(source, 0));
    float sigma = max(float(taps) * 0.5, 0.5);
    vec3 sum = texture(source, uv).rgb;
    float total = 1.0;
    for (int i = 1; i <= taps; ++i) {
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * (texture(source, uv + step * float(i)).rgb + texture(source, uv - step * float(i)).rgb);
        total += 2.0 * w;
    }
    color = vec4(sum / total, 1.0);
}
