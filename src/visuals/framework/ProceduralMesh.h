#pragma once

// A mesh on the CPU side: its vertices (for an animated mesh, those of the
// first frame), a triangle list of 32-bit indices, the box it is drawn in and
// its material groups. The loaders of shipped meshes fix x and z of the lower
// corner and the whole upper corner, and take only the lower y from the data,
// so consumers read minimumBounds.y as the lowest point of the first frame.

#include "visuals/framework/MeshVertex.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velorama {

struct MeshMaterialGroup {
    int64_t startIndex = 0;
    int64_t indexCount = 0;
    uint32_t materialID = 0;

    bool operator==(const MeshMaterialGroup&) const = default;
};

struct ProceduralMesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;   // three per triangle, each below vertices.size()
    std::array<float, 3> minimumBounds{};
    std::array<float, 3> maximumBounds{};
    std::vector<MeshMaterialGroup> materialGroups;   // empty for every loaded mesh

    bool operator==(const ProceduralMesh&) const = default;
};

} // namespace velorama
