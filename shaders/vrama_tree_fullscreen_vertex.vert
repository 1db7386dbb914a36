#version 450 core
// One triangle that covers the screen. The fragment stage gets the camera ray
// through each point, unnormalised:
// the ray is linear across the screen, so it is worked out at the three
// corners instead of at every pixel. The frame block is the sky's own
// (fragment bytes 0), which this stage reads at the same binding.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeSkyFrame
#include "tree_world_common.glsl"

layout(location = 0) out vec3 skyRay;

void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    float tanHalf = tree.lanes[1].w;
    float aspect = tree.lanes[2].w;
    skyRay = tree.lanes[3].xyz + p.x * tanHalf * aspect * tree.lanes[1].xyz + p.y * tanHalf * tree.lanes[2].xyz;
    gl_Position = vec4(p, 1.0, 1.0);
}
