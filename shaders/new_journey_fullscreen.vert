#version 450 core
// The journey's backdrop: one triangle over the whole target, at the far plane
// so every model drawn after it lies in front.

layout(location = 0) out vec2 ndc;

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    ndc = corners[gl_VertexID % 3];
    gl_Position = vec4(ndc, 1.0, 1.0);
}
