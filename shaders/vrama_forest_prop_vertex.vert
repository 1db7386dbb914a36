#version 450 core
// Supporting props (ferns and mossy rocks) round the trees: the mesh placed by
// its model matrix; ferns sway with the wind from their root up, rocks stay.

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreePropFrame
#include "tree_world_common.glsl"
#include "tree_world_mesh_inputs.glsl"
#include "tree_world_shadow_lookup.glsl"

layout(location = 0) out vec4 sunLight;     // w: haze
layout(location = 1) out vec3 ambientLight;
layout(location = 2) out vec2 coordinate;
layout(location = 3) flat out float vegetation;   // the draw's, so flat
layout(location = 4) out vec3 shadowCoord;
// The frame's values the pixels need, handed on flat: llvmpipe pays for every
// read of the frame block at every pixel.
layout(location = 5) flat out float autumnShare;
layout(location = 6) flat out vec3 hazeColour;

void main()
{
    vec4 world = modelMatrix * vec4(meshPosition, 1.0);
    float scale = length(modelMatrix[0].xyz);
    float height = max(world.y - modelMatrix[3].y, 0.0);
    vegetation = instanceData.x;
    if (vegetation > 0.5) {
        world.xyz += treeMeshSway(meshPosition, height, 1.7 * instanceData.y, 0.45 / max(scale, 0.05));
    }
    world.y += treeGroundHeight(modelMatrix[3].xz);
    coordinate = meshCoordinate;
    // Lit per vertex; a frond on whichever face the camera sees.
    vec3 n = normalize(mat3(modelMatrix) * meshNormal);
    if (vegetation > 0.5 && dot(n, treeCamera() - world.xyz) < 0.0) n = -n;
    sunLight = vec4(treeSunLight(n), treeHazeAt(world.xyz));
    ambientLight = treeAmbientLight(n);
    shadowCoord = treeShadowCoord(world.xyz);
    autumnShare = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.2, 0.0, 1.0);
    hazeColour = treeHazeColour();
    gl_Position = treeProject(world.xyz);
}
