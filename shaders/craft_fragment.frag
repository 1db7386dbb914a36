#version 450 core
// The main pass of a Craft frame when the graph left no final image: the
// ground colour, lifted by the music and the state's exposure, with the last
// frame's picture fading through it and the first motion field's swirl.
// Built with VRAMA_STYLE 1 for a frame that binds no motion field: the swirl
// is none, and sampling the empty texture would cost a read of the picture.

#include "craft_records.glsl"
#include "craft_frame.glsl"
#include "craft_lanes.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) flat in vec4 lanesA;
layout(location = 2) flat in vec4 lanesB;
layout(location = 3) flat in vec4 lanesC;
layout(location = 0) out vec4 color;

#ifdef VRAMA_STYLE
const bool swirls = (VRAMA_STYLE & 1u) == 0u;
#else
const bool swirls = true;
#endif

void main()
{
    const vec2 swirl = swirls ? texture(craftField0, uv).xy : vec2(0.0);
    const ivec2 last = textureSize(craftHistory, 0) - 1;
    const vec3 trail = (swirls ? texture(craftHistory, uv + swirl * 0.002).rgb
                               : texelFetch(craftHistory, min(ivec2(gl_FragCoord.xy), last), 0).rgb) * 0.6;
    const float lift = 0.02 * craftBands.w * craftIntensity();
    const vec3 ground = craftBackground.rgb + vec3(lift * 0.6, lift * 0.3, lift);
    color = vec4(max(ground * craftExposureGain(), trail), 1.0);
}
