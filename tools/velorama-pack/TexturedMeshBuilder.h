#pragma once

// Builds one textured model of the sourced layers and the tree world: records
// carry the texture coordinate (u, v) in colour x and y, normals are only a
// hint (the reader works them out again) and coordinates are rounded to
// 1/4096 so a rebuild gives the same bytes.

#include "velorama-pack/JourneyMeshes.h"

#include <array>
#include <functional>
#include <vector>

namespace velorama::pack {

class TexturedMeshBuilder {
public:
    using Vec3 = std::array<float, 3>;

    uint32_t vertex(Vec3 p, float u, float v);
    void triangle(uint32_t a, uint32_t b, uint32_t c);

    // A surface over (s, t) in [0, 1]²: `rows` + 1 by `columns` + 1 points,
    // each at place(s, t) with the texture coordinate mapped by `uv`.
    void surface(int rows, int columns, const std::function<Vec3(float, float)>& place,
                 const std::function<std::array<float, 2>(float, float)>& uv);

    // A surface of revolution about the vertical axis through (cx, cz):
    // radius and height per profile step, the angle along s; closed at the
    // ends by the profile's own zero radii.
    void lathe(float cx, float cz, const std::vector<std::array<float, 2>>& profile, int sides, float vLow, float vHigh);

    // An axis-aligned box, each face mapped over the whole picture.
    void box(Vec3 low, Vec3 high, float vLow, float vHigh);

    size_t vertexCount() const { return mesh_.vertices.size(); }

    // One material named `materialName` drawn as one range.
    JourneyMesh finish(const char* materialName);

private:
    JourneyMesh mesh_;
};

} // namespace velorama::pack
