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

// The curl at a cell from the velocities of its four neighbours.
float curlOf(vec2 left, vec2 right, vec2 up, vec2 down) { return 0.5 * ((right.y - left.y) - (down.x - up.x)); }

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
    // The five curls share their velocities: thirteen reads, not twenty, of
    // the same clamped cells (a software rasteriser pays for every one).
    vec2 centre = cell.xy;
    vec2 left = velocityAt(position - flowAxisX), right = velocityAt(position + flowAxisX);
    vec2 up = velocityAt(position - flowAxisY), down = velocityAt(position + flowAxisY);
    vec2 upLeft = velocityAt(position - flowAxisX - flowAxisY), upRight = velocityAt(position + flowAxisX - flowAxisY);
    vec2 downLeft = velocityAt(position - flowAxisX + flowAxisY), downRight = velocityAt(position + flowAxisX + flowAxisY);
    float curl = curlOf(left, right, up, down);
    float curlRight = curlOf(centre, velocityAt(position + 2 * flowAxisX), upRight, downRight);
    float curlLeft = curlOf(velocityAt(position - 2 * flowAxisX), centre, upLeft, downLeft);
    float curlDown = curlOf(downLeft, downRight, centre, velocityAt(position + 2 * flowAxisY));
    float curlUp = curlOf(upLeft, upRight, velocityAt(position - 2 * flowAxisY), centre);
    vec2 towardsStronger = 0.5 * vec2(abs(curlRight) - abs(curlLeft), abs(curlDown) - abs(curlUp));
    float strength = length(towardsStronger);
    if (strength > 1e-6) {
        vec2 n = towardsStronger / strength;
        cell.xy += dt * profile.z * 4.0 * vec2(n.y, -n.x) * curl;
    }
    imageStore(confined, position, cell);
}
