#version 450 core
// Stores each fragment's position into a buffer of floats, x + 1000 y at
// y · width + x, and draws nothing else of note.

layout(std430, binding = 0) buffer Positions {
    float positions[];
};
layout(std140, binding = 1) uniform Size {
    uvec4 size;
};
layout(location = 0) out vec4 colour;

void main()
{
    uvec2 p = uvec2(gl_FragCoord.xy);
    positions[p.y * size.x + p.x] = float(p.x) + 1000.0 * float(p.y);
    colour = vec4(0.0, 0.0, 0.0, 1.0);
}
