#version 450 core
// One triangle that covers the whole target; draw it with 3 vertices and no
// vertex buffer. uv runs from (0, 0) at the top-left to (1, 1) at the bottom-right,
// the same way texture rows run, so sampling a texture with it copies it upright.

layout(location = 0) out vec2 uv;

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 position = corners[gl_VertexID];
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
}
