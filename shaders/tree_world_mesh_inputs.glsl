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
    float bend = height * height * strength * treeFlexWind(treeBaseWind() * treeArticulation(height));
    return treeSwayShape(phase) * bend;
}

