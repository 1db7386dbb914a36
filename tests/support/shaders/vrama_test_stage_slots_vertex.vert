#version 450 core
// The full-screen triangle, carrying the value of vertex uniform slot 0 to the
// fragment stage.

layout(location = 0) out vec4 vertexValue;

layout(std140, binding = 0) uniform VertexSlot0 {
    vec4 vertexSlot;
};

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vertexValue = vertexSlot;
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
