#version 450 core
// The main pass of a Craft frame when the graph left no final image: the
// ground colour, lifted by the music and the state's exposure, with the last
// frame's picture fading through it and the first motion field's swirl.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 lanesA;
layout(location = 2) flat in vec4 lanesB;
layout(location = 3) flat in vec4 lanesC;
layout(location = 0) out vec4 color;

void main()
{
    const vec2 swirl = texture(craftField0, uv).xy;
    const vec3 trail = texture(craftHistory, uv + swirl * 0.002).rgb * 0.6;
    const float lift = 0.02 * craftBands.w * craftIntensity();
    const vec3 ground = craftBackground.rgb + vec3(lift * 0.6, lift * 0.3, lift);
    color = vec4(max(ground * craftExposureGain(), trail), 1.0);
}
