#pragma once

// The shapes of the scene-graph forest, tessellated once at construction:
// one generated tree split into its bark tubes and its crown clusters (built
// at unit scale at the origin, for instancing with each tree's placement),
// a fern frond and a stone for the undergrowth, a falling leaf card, a sky
// dome and the forest floor.

#include "visuals/scene3d/Scene3DMesh.h"
#include "visuals/worlds/tree/TreeWorldModel.h"

namespace velorama::ForestSceneMeshes {

struct TreeParts {
    Scene3DGeometry bark;
    Scene3DGeometry crowns;
};

// Tree `treeIndex` of `model`, moved to the origin and divided by `scale`;
// tubes of `sides` sides, a cluster on every canopy of the tree.
TreeParts treeParts(const TreeWorldModel& model, uint32_t treeIndex, Float3 base, float scale, int sides);

Scene3DGeometry fernFrond();
Scene3DGeometry stone();
// Centred on (−0.25615, 3.96526, 0.25602), where the leaves' trailing
// translation brings it back to the origin.
Scene3DGeometry leafCard();
Scene3DGeometry skyDome(float radius);
Scene3DGeometry forestFloor(float radius);

} // namespace velorama::ForestSceneMeshes
