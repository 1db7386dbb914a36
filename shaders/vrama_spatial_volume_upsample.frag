#version 450 core
// Brings the reduced volume march (vrama_spatial_volume_reduced.frag) to the
// scene's size and blends it over the scene. A scene pixel whose depth all
// four reduced pixels about it stopped near takes them filtered, as a plain
// bilinear upsample would; one on an edge of the scene, where some of them
// stopped at a rock in front and others ran on behind it, takes the one that
// stopped nearest its own depth alone. The edge stays as sharp as the
// scene's and no light bleeds across it, and every pixel pays for three
// reads whichever it takes: a software rasteriser runs both sides of a
// branch, so a filter weighted over four separate reads would cost every
// pixel what only the edges need.

layout(std140, binding = 18) uniform SpatialViewFragment { vec4 view[15]; };
#include "vrama_spatial_volume.glsl"

// Premultiplied light and coverage, and the view distance each march stopped at.
layout(binding = 16) uniform sampler2D reducedVolume;
layout(binding = 17) uniform sampler2D reducedStop;
layout(binding = 21) uniform sampler2D sceneDepth;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// How far apart, relative to the pixel's own distance, the four marches may
// have stopped for the pixel to take them filtered.
const float sameSurface = 0.1;

void main()
{
    vec2 reduced = vec2(textureSize(reducedVolume, 0));
    vec2 at = gl_FragCoord.xy / vec2(textureSize(sceneDepth, 0)) * reduced - 0.5;
    vec2 base = floor(at);
    // The gather's order: (0, 1), (1, 1), (1, 0), (0, 0) from `base`.
    vec4 stops = textureGather(reducedStop, (base + 1.0) / reduced, 0);
    float viewZ = volumeViewDistance(texelFetch(sceneDepth, ivec2(gl_FragCoord.xy), 0).r);
    vec4 apart = abs(stops - viewZ);
    float closest = min(min(apart.x, apart.y), min(apart.z, apart.w));
    float farthest = max(max(apart.x, apart.y), max(apart.z, apart.w));
    vec2 nearest = apart.w == closest ? vec2(0.0) : apart.z == closest ? vec2(1.0, 0.0)
                 : apart.x == closest ? vec2(0.0, 1.0) : vec2(1.0);
    vec2 place = farthest < sameSurface * viewZ ? at + 0.5 : base + nearest + 0.5;
    vec4 marched = textureLod(reducedVolume, place / reduced, 0.0);
    if (marched.a < 1e-4) discard;
    color = marched;
}
