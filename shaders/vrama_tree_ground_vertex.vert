#version 450 core
// The forest floor: a 32 × 32 grid of cells (6,144 vertices) over the forest,
// swelling slowly and rippling outwards with the bass.

#define TREE_FRAME_BINDING 0
#define TREE_FRAME_BLOCK TreeGroundFrame
#include "tree_world_common.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(location = 0) out vec2 floorPoint;
layout(location = 1) out vec4 sunLight;     // w: haze
layout(location = 2) out float mottle;
layout(location = 3) out vec3 ambientLight;
layout(location = 4) out vec3 shadowCoord;
// The frame's values the pixels need, handed on flat: llvmpipe pays for every
// read of the frame block at every pixel.
layout(location = 5) flat out vec3 groundGrade;   // chapter brightening, sourced share, autumn share
layout(location = 6) flat out vec3 hazeColour;

const vec2 groundMin = vec2(-16.0, -20.0);
const vec2 groundMax = vec2(16.0, 9.0);

void main()
{
    int cell = gl_VertexID / 6;
    int corner = gl_VertexID % 6;
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(0, 1));
    ivec2 grid = ivec2(cell % 32, cell / 32) + corners[corner];
    vec2 p = mix(groundMin, groundMax, vec2(grid) / 32.0);
    vec3 ground = treeGroundHeightAndSlope(p);
    vec3 n = normalize(vec3(-ground.y, 1.0, -ground.z));
    vec3 worldPosition = vec3(p.x, ground.x, p.y);
    floorPoint = p;
    // The floor's light changes little over a cell: it is worked out at the
    // corners, leaving the pixels the shadow and the moss.
    sunLight = vec4(treeSunLight(n), treeHazeAt(worldPosition));
    ambientLight = treeAmbientLight(n);
    shadowCoord = treeShadowCoord(worldPosition);
    // Moss and earth mottled over a few units: worked out at the grid's
    // corners (a unit apart) and blended across each cell.
    mottle = 0.5 + 0.25 * sin(1.7 * p.x + 0.6 * sin(2.3 * p.y)) + 0.25 * sin(2.9 * p.y - 1.1 * p.x);
    // The autumn tint follows the seasonal colour about its default.
    groundGrade = vec3(1.0 + 0.15 * tree.lanes[11].y, tree.motion[1].z,
                       min(0.45 * tree.lanes[11].w * max(1.0 + 1.6 * (tree.lanes[13].w - 0.58), 0.0), 1.0));
    hazeColour = treeHazeColour();
    gl_Position = treeProject(worldPosition);
}
