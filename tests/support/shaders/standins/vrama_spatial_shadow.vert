#version 450 core
// Test stand-in for the sun shadow vertex: depth only.
struct MeshVertex { vec4 position; vec4 normal; vec4 color; vec4 detail; };
layout(std430, binding = 1) readonly buffer SceneVertices { MeshVertex vertices[]; };
void main()
{
    vec3 p = vertices[gl_VertexID].position.xyz * 0.01;
    gl_Position = vec4(p.xy, clamp(p.z + float(VRAMA_STYLE) * 0.0, -1.0, 1.0), 1.0);
}
