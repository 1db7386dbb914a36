#pragma once

// The meshes of the starter set, made by seeded procedural generators: the
// same bytes on every run. Coordinates are rounded to 1/4096 so that a
// last-bit difference of a maths library cannot change a file.
//
// Animated pieces fill the ±2 box their loader reports: the moon jelly's bell
// is the upper half, its oral arms trail below; seaweed and the brain coral
// stand on their lowest point. Still pieces stand on y = 0.

#include "velorama-pack/SourcedAnimationWriter.h"

#include <cstdint>
#include <vector>

namespace velorama::pack {

// A translucent bell with a frilled rim, four horseshoe gonads and four
// trailing oral arms; one pulse over 24 frames.
SourcedAnimation moonJellyAnimation();

// Seaweed strand `number` (1 to 3): ribbons of a height of their own swaying
// in a loop.
SourcedAnimation seaweedAnimation(int number);

// A grooved dome whose polyps breathe slowly.
SourcedAnimation brainCoralAnimation();

// A still mesh: unique records and the triangle list over them.
struct StillMesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;

    // Every triangle's three records one after another, as VAM1 stores a plain mesh.
    std::vector<MeshVertex> triangleRecords() const;
};

StillMesh staghornCoralMesh();   // round branches forking upwards
StillMesh elkhornCoralMesh();    // broad flattened antlers
// Their far forms, turned from fewer sides and rows (the economy tier draws
// them where a coral spans a few dozen pixels).
StillMesh staghornCoralFarMesh();
StillMesh elkhornCoralFarMesh();
StillMesh reefRockMesh();        // a lumpy boulder

} // namespace velorama::pack
