// What the sourced-mesh draws of the tree world share: the mesh's vertex
// layout (position, normal, texture coordinate at locations 0–2, one
// interleaved 32-byte stream), the draw's model matrix (vertex bytes 2) and
// its instance data (vertex bytes 3). Include after tree_world_common.glsl.

layout(location = 0) in vec3 meshPosition;
layout(location = 1) in vec3 meshNormal;
layout(location = 2) in vec2 meshCoordinate;

layout(std140, binding = 2) uniform TreeMeshModel { mat4 modelMatrix; };
layout(std140, binding = 3) uniform TreeMeshInstance { vec4 instanceData; };

// A sway that grows with height: the wind's lean and a slower roll, pushed by
// the kick. `phase` keeps neighbours out of step.
vec3 treeMeshSway(vec3 local, float height, float phase, float strength)
{
    float t = treeTime();
    float gust = exp(-tree.motion[2].x * 0.9);
    float wind = treeFlexWind(treeWindOn() * (0.35 + 0.45 * tree.lanes[14].x + 0.5 * tree.motion[2].y + 0.6 * gust));
    float bend = height * height * strength * wind;
    return vec3(sin(1.3 * t + phase) + 0.4 * sin(2.9 * t + 1.7 * phase), 0.0,
                0.5 * cos(1.1 * t + 0.6 * phase)) * bend;
}
