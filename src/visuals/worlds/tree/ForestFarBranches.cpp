/*
 * Filters a triangle list down to the connected pieces whose estimated tube radius reaches a
 * minimum. Vertices are first joined by place and by triangle, then each piece's area and bounds
 * are summed under its root vertex. A second pass over the triangles keeps or drops whole pieces,
 * so it has to wait until those sums are complete.
 */
#include "visuals/worlds/tree/ForestFarBranches.h"

#include "visuals/worlds/tree/ForestLeafCards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace velorama {

std::vector<uint32_t> branchesWiderThan(std::span<const uint32_t> indices, std::span<const SourcedModelVertex> vertices,
                                        float minimumRadius)
{
    std::vector<uint32_t> parents(vertices.size());
    std::iota(parents.begin(), parents.end(), 0u);
    // Vertices at one place are one: the reader splits a tube's corners
    // along its hard edges, which would part a few-sided tube into strips.
    std::vector<uint32_t> byPlace(vertices.size());
    std::iota(byPlace.begin(), byPlace.end(), 0u);
    const auto place = [&](uint32_t v) {
        const float* p = vertices[v].position;
        return std::array<float, 3>{p[0], p[1], p[2]};
    };
    std::sort(byPlace.begin(), byPlace.end(), [&](uint32_t a, uint32_t b) { return place(a) < place(b); });
    // Sorting has put equal positions side by side, so linking each vertex to its neighbour joins
    // the whole group. Only exactly equal coordinates count.
    for (size_t k = 1; k < byPlace.size(); ++k)
        if (place(byPlace[k]) == place(byPlace[k - 1]))
            parents[findLeafCardRoot(byPlace[k], parents)] = findLeafCardRoot(byPlace[k - 1], parents);
    uniteLeafCardTriangles(indices, parents);

    struct Piece {
        double area = 0.0;
        // The bounds start inverted so that the first corner sets both ends.
        std::array<float, 3> low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::max()};
        std::array<float, 3> high{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                                  std::numeric_limits<float>::lowest()};
    };
    std::vector<Piece> pieces(vertices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const float* a = vertices[indices[t]].position;
        const float* b = vertices[indices[t + 1]].position;
        const float* c = vertices[indices[t + 2]].position;
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        // Any corner would do here, as a triangle's three corners share one root.
        Piece& piece = pieces[findLeafCardRoot(indices[t], parents)];
        piece.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (const float* p : {a, b, c})
            for (int k = 0; k < 3; ++k) {
                piece.low[size_t(k)] = std::min(piece.low[size_t(k)], p[k]);
                piece.high[size_t(k)] = std::max(piece.high[size_t(k)], p[k]);
            }
    }

    std::vector<uint32_t> kept;
    kept.reserve(indices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Piece& piece = pieces[findLeafCardRoot(indices[t], parents)];
        double length = 0.0;
        for (size_t k = 0; k < 3; ++k) length += double(piece.high[k] - piece.low[k]) * double(piece.high[k] - piece.low[k]);
        length = std::sqrt(length);
        // A tube's side area is 2πrL, solved here for r with the box diagonal as L. An open tube
        // of radius 0.1 and length 2 along an axis has area 1.257 and diagonal 2.02, giving about
        // 0.099. A piece without extent gets 0, which avoids dividing by zero.
        const double radius = length > 0.0 ? piece.area / (2.0 * 3.14159265358979 * length) : 0.0;
        if (radius >= double(minimumRadius)) kept.insert(kept.end(), indices.begin() + t, indices.begin() + t + 3);
    }
    return kept;
}

} // namespace velorama
