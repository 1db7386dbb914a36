#version 450 core
// The output's last grade and the SDR conversion in one pass, for a frame
// whose extended-range picture nobody reads: the grade of
// vrama_post_look.glsl through the highlight shoulder of the SDR conversion,
// encoded to sRGB here and stored as it comes by the target's linear twin.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

#include "vrama_post_look.glsl"
#include "vrama_sdr_shoulder.glsl"
#include "vrama_srgb_encode.glsl"

void main() { color = vec4(srgbEncode(sdrColour(postColour(uv))), 1.0); }
