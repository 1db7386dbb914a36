#version 450 core
// One frame of an animated mesh seen from the front, orthographic over its
// ±2 box: record frame·count + vertex of the storage buffer.

struct MeshVertexRecord {
    vec4 position;
    vec4 normal;
    vec4 color;
};
layout(std430, binding = 0) readonly buffer MeshVertices {
    MeshVertexRecord records[];
};
layout(std140, binding = 1) uniform AnimationFrame {
    uvec4 frame;   // vertex count, frame index
};

void main()
{
    vec3 p = records[frame.y * frame.x + uint(gl_VertexID)].position.xyz;
    gl_Position = vec4(p.x * 0.5, p.y * 0.5, 0.5, 1.0);
}
