#version 450 core
// Molten overhang's density splat: each lava particle adds a smooth kernel of
// heat (red), mass (green) and motion (blue, the streak length) to the
// density target, so the composite can melt the splats into one surface.
// The pass adds every splat (one plus one).

#include "vrama_particle_common.glsl"

layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 shape;
layout(location = 2) in vec4 tint;
layout(location = 0) out vec4 colour;

void main()
{
    // Outside the disc the kernel is zero and adds nothing: no discard, which
    // costs a software rasteriser more than the blend of a zero.
    float r2 = min(dot(corner, corner), 1.0);
    float kernel = (1.0 - r2) * (1.0 - r2);
    float heat = kernel * shape.x;
    colour = vec4(heat, kernel * 0.35, kernel * min(shape.y - 1.0, 4.0) * 0.1, kernel);
}
