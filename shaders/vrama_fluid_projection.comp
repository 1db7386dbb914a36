#version 450 core
// Makes the velocity free of divergence by subtracting the pressure gradient.
// At the walls the velocity across them is removed and the velocity along
// them slowed by the profile's edge friction. The dye is carried unchanged.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D field;
layout(binding = 1) uniform sampler2D pressure;
layout(binding = 2, rgba16f) uniform writeonly image2D projected;

layout(std140, binding = 0) uniform WorldUniforms { vec4 lanes[28]; };
layout(std140, binding = 1) uniform Profile { vec4 profile; };   // code, relaxation, confinement, edge friction

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(projected);
    if (flowOutside(position, size)) return;

    vec4 cell = texelFetch(field, position, 0);
    float left = texelFetch(pressure, flowClamp(position - flowAxisX, size), 0).r;
    float right = texelFetch(pressure, flowClamp(position + flowAxisX, size), 0).r;
    float up = texelFetch(pressure, flowClamp(position - flowAxisY, size), 0).r;
    float down = texelFetch(pressure, flowClamp(position + flowAxisY, size), 0).r;
    cell.xy -= 0.5 * vec2(right - left, down - up);

    float friction = 1.0 - 0.5 * clamp(profile.w, 0.0, 1.0);
    if (position.x == 0 || position.x == size.x - 1) cell.xy = vec2(0.0, cell.y * friction);
    if (position.y == 0 || position.y == size.y - 1) cell.xy = vec2(cell.x * friction, 0.0);
    imageStore(projected, position, cell);
}
