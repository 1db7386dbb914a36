#version 450 core
// The landscape's ground, built from the vertex index alone: 128 × 96 quads of
// two triangles (73,728 vertices) from x -64 … 64 and z -30 … 120, lifted by
// the height field, with a normal from its slopes.

#include "vrama_musical_point_common.glsl"

layout(location = 3) out vec3 worldPosition;
layout(location = 4) out vec3 worldNormal;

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

    float h = terrainHeight(ground);
    float e = 0.6;
    float hx = terrainHeight(ground + vec2(e, 0.0));
    float hz = terrainHeight(ground + vec2(0.0, e));
    worldNormal = normalize(vec3(h - hx, e, h - hz));
    worldPosition = vec3(ground.x, h, ground.y);
    gl_Position = projectPoint(worldPosition);
}
