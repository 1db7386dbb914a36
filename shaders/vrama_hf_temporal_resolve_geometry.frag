#version 450 core
// The temporal resolve that follows the scene geometry: the history is read
// where the pixel's surface was (its screen motion), reactive pixels keep
// none of it, and the geometry itself is resolved into the second target.

#include "vrama_hf_temporal_resolve.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 geometry;

void main()
{
    ivec2 size = textureSize(geometryTexture, 0);
    vec4 current = texelFetch(geometryTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0);
    vec4 previous = textureLod(previousGeometryTexture, clamp(uv - current.yz, vec2(0.0), vec2(1.0)), 0.0);
    float disoccluded = smoothstep(0.02, 0.1, abs(current.x - previous.x));
    float reactive = clamp(max(current.w, disoccluded), 0.0, 1.0);
    vec3 history = textureLod(historyTexture, clamp(uv - current.yz, vec2(0.0), vec2(1.0)), 0.0).rgb;
    color = vec4(hfResolve(uv, history, reactive), 1.0);
    geometry = vec4(current.x, current.yz, reactive);
}
