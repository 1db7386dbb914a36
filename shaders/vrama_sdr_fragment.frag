#version 450 core
// The finished extended-range frame as an SDR picture, encoded to sRGB here
// (linear 0.5 becomes code 188) and stored as it comes by the sRGB target's
// linear twin, so it is encoded exactly once.
//
// Light up to 1 passes unchanged, so the SDR picture matches the
// extended-range one wherever it can. Above 1, clipping each channel on its
// own would shift hues (a bright orange turning yellow) and flatten every
// highlight to the same value: instead the colour is scaled back under 1 by
// its brightest channel and the excess brightness blends it toward white along
// a soft shoulder, so brighter still reads brighter.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D edrFrame;

#include "vrama_sdr_shoulder.glsl"
#include "vrama_srgb_encode.glsl"

void main()
{
    color = vec4(srgbEncode(sdrColour(texture(edrFrame, uv).rgb)), 1.0);
}
