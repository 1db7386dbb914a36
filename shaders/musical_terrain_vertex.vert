#version 450 core
// The landscape's ground, built from the vertex index alone: 128 × 96 quads of
// two triangles (73,728 vertices) from x -64 … 64 and z -30 … 120, lifted by
// the height field. The fragment stage takes the facet normal from the
// surface's screen derivatives, so each vertex evaluates the height once.

#include "vrama_musical_point_common.glsl"

layout(location = 3) out vec3 worldPosition;
// The fog and the distance from the signature fronts' focus (in ring units):
// both change slowly across a cell, so each vertex works them out for the
// pixels between.
layout(location = 4) out vec2 fogAndRing;

const int COLUMNS = 128;
const int ROWS = 96;
const vec2 ORIGIN = vec2(-64.0, -30.0);
const vec2 EXTENT = vec2(128.0, 150.0);

void main()
{
    int quad = gl_VertexID / 6;
    int corner = gl_VertexID - quad * 6;
    const ivec2 offsets[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    ivec2 cell = ivec2(quad % COLUMNS, quad / COLUMNS) + offsets[corner];
    vec2 ground = ORIGIN + EXTENT * vec2(cell) / vec2(COLUMNS, ROWS);

    worldPosition = vec3(ground.x, terrainHeight(ground), ground.y);
    gl_Position = projectPoint(worldPosition);
    fogAndRing = vec2(smoothstep(35.0, 130.0, length(worldPosition - eyePosition())),
                      length(ground - landscape.focus.xy) * landscape.focus.z);
}
