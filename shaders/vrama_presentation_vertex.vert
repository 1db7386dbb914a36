#version 450 core
// The presentation pass's one triangle, drawn with 3 vertices and no vertex
// buffer, covering the whole drawable. drawableUV runs from (0, 0) at the
// drawable's top-left to (1, 1) at its bottom-right, the way texture rows run;
// the fragment stage places the source inside it.

layout(location = 0) out vec2 drawableUV;

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 position = corners[gl_VertexID];
    drawableUV = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
}
