#version 450 core
// The part of the canvas one layer covers, for a layer that the target's
// blending composites: two triangles around its kept content, widened by a
// few pixels so rounding never loses an edge (the fragment cuts the layer
// exactly). uv is the canvas position, y from the top.

#include "vrama_overlay_placement.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                    vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
    vec2 margin = 0.002 / max(abs(geometry.zw), vec2(1e-6));
    vec2 content = mix(keptLowEdge() - margin, keptHighEdge() + margin, corners[gl_VertexID % 6]);
    uv = canvasAt(content);
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
