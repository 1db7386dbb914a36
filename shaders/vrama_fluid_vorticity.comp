#version 450 core
// Vorticity confinement: small eddies that the grid would smear out are spun
// back up. The curl of the velocity is measured around each cell and a force
// along the direction towards stronger curl, turned by 90 degrees, feeds the
// swirl. The profile's z sets its strength; a step of 0 changes nothing.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D field;
layout(binding = 1, rgba16f) uniform writeonly image2D confined;

layout(std140, binding = 0) uniform WorldUniforms { vec4 lanes[28]; };
layout(std140, binding = 1) uniform Profile { vec4 profile; };   // code, relaxation, confinement, edge friction

ivec2 gridSize;

vec2 velocityAt(ivec2 p) { return texelFetch(field, flowClamp(p, gridSize), 0).xy; }

float curlAt(ivec2 p)
{
    return 0.5 * ((velocityAt(p + flowAxisX).y - velocityAt(p - flowAxisX).y) -
                  (velocityAt(p + flowAxisY).x - velocityAt(p - flowAxisY).x));
}

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    gridSize = imageSize(confined);
    if (flowOutside(position, gridSize)) return;

    vec4 cell = texelFetch(field, flowClamp(position, textureSize(field, 0)), 0);
    float dt = lanes[4].y;
    if (!(dt > 0.0) || profile.z <= 0.0) {
        imageStore(confined, position, cell);
        return;
    }
    float curl = curlAt(position);
    vec2 towardsStronger = 0.5 * vec2(abs(curlAt(position + flowAxisX)) - abs(curlAt(position - flowAxisX)),
                                      abs(curlAt(position + flowAxisY)) - abs(curlAt(position - flowAxisY)));
    float strength = length(towardsStronger);
    if (strength > 1e-6) {
        vec2 n = towardsStronger / strength;
        cell.xy += dt * profile.z * 4.0 * vec2(n.y, -n.x) * curl;
    }
    imageStore(confined, position, cell);
}
