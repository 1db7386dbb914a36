// One triangle that covers the whole target, drawn with 3 vertices and no
// vertex buffer. uv runs from (0, 0) at the top-left to (1, 1) at the
// bottom-right, the way texture rows run, so sampling with it copies upright.

vec4 fullscreenTrianglePosition(int vertexID, out vec2 uv)
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 position = corners[vertexID % 3];
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    return vec4(position, 0.0, 1.0);
}
