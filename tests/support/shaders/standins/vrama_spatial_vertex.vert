#version 450 core
// Test stand-in for the spatial scene vertex: the scene mesh's 64-byte vertex
// read from a storage buffer, passed through unprojected.
struct MeshVertex { vec4 position; vec4 normal; vec4 color; vec4 detail; };
layout(std430, binding = 1) readonly buffer SceneVertices { MeshVertex vertices[]; };
layout(location = 0) out vec4 tint;
void main()
{
    MeshVertex v = vertices[gl_VertexID];
    gl_Position = vec4(v.position.xyz * 0.01, 1.0);
    tint = vec4(v.color.rgb, float(VRAMA_STYLE));
}
