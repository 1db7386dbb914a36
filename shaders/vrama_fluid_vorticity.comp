#version 450 core
// Vorticity confinement: small eddies that the grid would smear out are spun
// back up. The curl of the velocity is measured around each cell and a force
// along the direction towards stronger curl, turned by 90 degrees, feeds the
// swirl. The profile's z sets its strength; a step of 0 changes nothing.
//
// The same pass measures how much the confined velocity spreads out of (or
// into) each cell, with the edges of the field as solid walls: the velocity
// across a wall is mirrored, so nothing flows out of the picture. That is the
// divergence the pressure iterations work against. Each invocation finishes a
// block of 4 x 4 cells from the 10 x 10 velocities around it, held in
// registers (constant indices only: a software rasteriser makes anything
// indexed at run time a memory access per lane), and the confined velocity is
// rounded to a half float, as the field stores it, before its divergence is
// taken. One pass instead of two spares the software rasteriser a round of
// waking its threads, which costs it more than the arithmetic.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D field;
layout(binding = 1, rgba16f) uniform writeonly image2D confined;
layout(binding = 2, r16f) uniform writeonly image2D divergence;

layout(std140, binding = 0) uniform WorldUniforms { vec4 lanes[28]; };
layout(std140, binding = 1) uniform Profile { vec4 profile; };   // code, relaxation, confinement, edge friction

const int flowBlock = 4;
const int flowSide = flowBlock + 6;   // velocities reach three cells past the block

vec2 asStored(vec2 value) { return unpackHalf2x16(packHalf2x16(value)); }

// The curl at a cell from the velocities of its four neighbours.
float curlOf(vec2 left, vec2 right, vec2 up, vec2 down) { return 0.5 * ((right.y - left.y) - (down.x - up.x)); }

void main()
{
    ivec2 size = imageSize(confined);
    ivec2 first = ivec2(gl_GlobalInvocationID.xy) * flowBlock;
    // Region cell (0, 0) in grid cells; region cells past the grid read the
    // nearest edge, as the clamped reads of a cell beside a wall do.
    ivec2 origin = first - 3;

    vec2 velocity[flowSide][flowSide];
    for (int y = 0; y < flowSide; ++y)
        for (int x = 0; x < flowSide; ++x)
            velocity[y][x] = texelFetch(field, flowClamp(origin + ivec2(x, y), size), 0).xy;

    // The curl at region cells 1 … 8.
    float curl[flowSide - 2][flowSide - 2];
    for (int y = 0; y < flowSide - 2; ++y)
        for (int x = 0; x < flowSide - 2; ++x)
            curl[y][x] = curlOf(velocity[y + 1][x], velocity[y + 1][x + 2], velocity[y][x + 1], velocity[y + 2][x + 1]);

    // The confined velocity at region cells 2 … 7: the block and its neighbours.
    float dt = lanes[4].y;
    bool stirred = dt > 0.0 && profile.z > 0.0;
    vec2 kept[flowSide - 4][flowSide - 4];
    for (int y = 0; y < flowSide - 4; ++y)
        for (int x = 0; x < flowSide - 4; ++x) {
            vec2 v = velocity[y + 2][x + 2];
            vec2 towardsStronger = 0.5 * vec2(abs(curl[y + 1][x + 2]) - abs(curl[y + 1][x]),
                                              abs(curl[y + 2][x + 1]) - abs(curl[y][x + 1]));
            float strength = length(towardsStronger);
            if (stirred && strength > 1e-6) {
                vec2 n = towardsStronger / strength;
                v += dt * profile.z * 4.0 * vec2(n.y, -n.x) * curl[y + 1][x + 1];
            }
            kept[y][x] = asStored(v);
        }

    for (int y = 0; y < flowBlock; ++y)
        for (int x = 0; x < flowBlock; ++x) {
            ivec2 position = first + ivec2(x, y);
            vec2 centre = kept[y + 1][x + 1];
            vec2 left = position.x > 0 ? kept[y + 1][x] : vec2(-centre.x, centre.y);
            vec2 right = position.x < size.x - 1 ? kept[y + 1][x + 2] : vec2(-centre.x, centre.y);
            vec2 up = position.y > 0 ? kept[y][x + 1] : vec2(centre.x, -centre.y);
            vec2 down = position.y < size.y - 1 ? kept[y + 2][x + 1] : vec2(centre.x, -centre.y);
            if (flowOutside(position, size)) continue;
            vec4 cell = texelFetch(field, position, 0);
            imageStore(confined, position, vec4(centre, cell.zw));
            imageStore(divergence, position, vec4(0.5 * ((right.x - left.x) + (down.y - up.y)), 0.0, 0.0, 0.0));
        }
}
