#version 450 core
// The landscape's ground, built from the vertex index alone: 128 × 96 quads of
// two triangles (73,728 vertices) from x -64 … 64 and z -30 … 120, lifted by
// the height field. The fragment stage takes the facet normal from the
// surface's screen derivatives, so each vertex evaluates the height once.

#include "vrama_musical_point_common.glsl"

layout(location = 3) out vec3 worldPosition;
// What is the same for every pixel of the frame, worked out per vertex rather
// than per pixel: the stage palette's four colours and the signature fronts.
layout(location = 4) flat out vec3 lowColour;
layout(location = 5) flat out vec3 highColour;
layout(location = 6) flat out vec3 glowColour;
layout(location = 7) flat out vec3 fogColour;
layout(location = 8) flat out vec4 frontPlaces[2];
layout(location = 10) flat out vec4 frontStrengths[2];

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

    lowColour = stagePalette(vec3(0.05, 0.03, 0.1), vec3(0.09, 0.04, 0.07), vec3(0.02, 0.06, 0.08),
                             vec3(0.08, 0.05, 0.03), vec3(0.08, 0.02, 0.08), vec3(0.03, 0.05, 0.1));
    highColour = stagePalette(vec3(0.16, 0.2, 0.32), vec3(0.3, 0.2, 0.25), vec3(0.12, 0.25, 0.3),
                              vec3(0.3, 0.24, 0.16), vec3(0.28, 0.14, 0.3), vec3(0.18, 0.22, 0.34));
    glowColour = stagePalette(vec3(1.0, 0.55, 0.2), vec3(1.0, 0.35, 0.45), vec3(0.25, 0.85, 1.0),
                              vec3(1.0, 0.75, 0.3), vec3(0.9, 0.3, 1.0), vec3(0.4, 0.7, 1.0));
    fogColour = stagePalette(vec3(0.16, 0.1, 0.28), vec3(0.3, 0.12, 0.22), vec3(0.05, 0.2, 0.26),
                             vec3(0.28, 0.16, 0.1), vec3(0.35, 0.1, 0.3), vec3(0.12, 0.16, 0.3)) *
                (0.18 + 0.3 * bandLevels().w);
    signatureFrontPlaces(14.0, frontPlaces, frontStrengths);
}
