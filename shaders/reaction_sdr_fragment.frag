#version 450 core
// The hybrid reaction written straight to the SDR target: the economy tier's
// reaction tick is this one full-screen pass instead of the reaction and the
// SDR conversion after it, and without the highs' chromatic shimmer (a
// fine detail that costs two more fetches for every pixel). It encodes its
// sRGB bytes itself; the target's linear twin stores them as they come.

#define REACTION_WITHOUT_SHIMMER
#include "vrama_reaction_light.glsl"
#include "vrama_sdr_shoulder.glsl"
#include "vrama_srgb_encode.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() { color = vec4(srgbEncode(sdrColour(reactedColour(uv).rgb)), 1.0); }
