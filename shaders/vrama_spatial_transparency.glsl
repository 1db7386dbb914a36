// Weighted blended transparency: each layered surface adds its weighted,
// premultiplied colour to the accumulation and multiplies the revealage by
// 1 − its coverage, so overlapping threads and petals need no sorting.
//
// The layers are drawn one material at a time, each with a pipeline of its
// own: the fragment function that includes this defines
// SPATIAL_SINGLE_MATERIAL (4 threads, 8 petals, 2 the main view's water) and
// is built with that material's light alone, since the software rasteriser
// runs every side of a branch it cannot decide at compile time.

#include "vrama_spatial_records.glsl"
#include "vrama_spatial_fragment_blocks.glsl"
#include "vrama_spatial_common.glsl"
#include "vrama_spatial_shading.glsl"

layout(location = 0) out vec4 accumulation;
layout(location = 1) out vec4 revealage;

void main()
{
    clipToWaterSide();
    float alpha;
    vec3 shaded = shadeSurface(int(VRAMA_STYLE), alpha).rgb;
    float z = gl_FragCoord.z;
    float near = 1.0 - z;
    float weight = clamp(alpha * max(0.01, 3000.0 * near * near * near), 0.01, 300.0);
    accumulation = vec4(shaded * alpha, alpha) * weight;
    revealage = vec4(alpha);
}
