#version 450 core
// Splits the resolved scene geometry into the three textures the output
// engine reads: depth (r32f), screen motion (rg16f) and the reactive mask
// (r8). 8 x 8 groups over the scene size.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D resolvedGeometry;
layout(binding = 1, r32f) uniform writeonly image2D depthOut;
layout(binding = 2, rg16f) uniform writeonly image2D motionOut;
layout(binding = 3, r8) uniform writeonly image2D reactiveOut;

void main()
{
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(at, imageSize(depthOut)))) return;
    vec4 g = texelFetch(resolvedGeometry, min(at, textureSize(resolvedGeometry, 0) - 1), 0);
    if (any(isnan(g)) || any(isinf(g))) g = vec4(1.0, 0.0, 0.0, 1.0);
    imageStore(depthOut, at, vec4(g.x));
    imageStore(motionOut, at, vec4(g.yz, 0.0, 0.0));
    imageStore(reactiveOut, at, vec4(clamp(g.w, 0.0, 1.0)));
}
