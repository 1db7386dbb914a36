#version 450 core
// Supporting props (ferns and mossy rocks) round the trees: the mesh placed by
// its model matrix; ferns sway with the wind from their root up, rocks stay.

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreePropFrame
#include "tree_world_common.glsl"
#include "tree_world_mesh_inputs.glsl"

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 coordinate;
layout(location = 3) out float vegetation;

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
    worldPosition = world.xyz;
    worldNormal = normalize(mat3(modelMatrix) * meshNormal);
    coordinate = meshCoordinate;
    gl_Position = treeProject(worldPosition);
}
