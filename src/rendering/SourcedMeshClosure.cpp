/*
 * Tests whether a mesh is sealed and wound outward. Corners are first reduced to position numbers,
 * then each triangle enters its three directed edges in a map, then edges are paired with their
 * opposites, which also joins triangles into connected pieces. Last, the signed volume of each
 * piece is summed. The order matters: volumes are grouped by union-find roots, which are final
 * only after the edges have been paired. The first failed check returns false.
 */
#include "rendering/SourcedMeshClosure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velorama {

namespace {

// Holds the raw bits of three floats, so equality is exact and no tolerance joins nearby points.
struct PositionKey {
    std::array<uint32_t, 3> bits;
    bool operator==(const PositionKey&) const = default;
};

struct PositionHash {
    size_t operator()(const PositionKey& key) const
    {
        return (size_t(key.bits[0]) * 73856093u) ^ (size_t(key.bits[1]) * 19349663u) ^ (size_t(key.bits[2]) * 83492791u);
    }
};

// Union-find lookup. Each step points a node at its grandparent, which shortens the path for later
// lookups.
size_t findRoot(std::vector<size_t>& parent, size_t i)
{
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

} // namespace

bool isClosedOutwardSurface(const SourcedMeshBlocks& blocks, int64_t vertexCount, int64_t frameCount)
{
    const size_t records = blocks.vertices.size() / sourcedVertexRecordSize;
    std::vector<uint32_t> corners;   // record of each triangle corner, first frame
    if (blocks.indices) {
        corners.resize(blocks.indices->size() / 4);
        std::memcpy(corners.data(), blocks.indices->data(), corners.size() * 4);
    } else {
        // Without indices the records run frame after frame, so the first vertexCount of them are
        // the first frame.
        const size_t perFrame = frameCount > 0 ? std::min(size_t(std::max<int64_t>(vertexCount, 0)), records) : records;
        corners.resize(perFrame);
        std::iota(corners.begin(), corners.end(), 0u);
    }
    // Drops a trailing one or two corners that form no whole triangle.
    corners.resize(corners.size() / 3 * 3);
    if (corners.empty()) return false;

    // The same position is one vertex, whatever its normal or colour; -0 is +0.
    std::unordered_map<PositionKey, uint32_t, PositionHash> ids;
    std::vector<std::array<float, 3>> positions;
    std::vector<uint32_t> vertexOf(corners.size());
    for (size_t c = 0; c < corners.size(); ++c) {
        // An index past the last record fails the mesh before its position is read.
        if (corners[c] >= records) return false;
        float p[3];
        std::memcpy(p, blocks.vertices.data() + size_t(corners[c]) * sourcedVertexRecordSize, sizeof p);
        PositionKey key;
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k])) return false;
            // Adding +0 turns -0 into +0 and leaves other finite values alone, so equal positions
            // get equal bits.
            const float plain = p[k] + 0.0f;
            std::memcpy(&key.bits[size_t(k)], &plain, 4);
        }
        const auto [found, added] = ids.emplace(key, uint32_t(positions.size()));
        if (added) positions.push_back({p[0], p[1], p[2]});
        vertexOf[c] = found->second;
    }

    // Each directed edge once, its opposite once, and which triangle runs it.
    std::map<std::pair<uint32_t, uint32_t>, size_t> edges;
    std::vector<size_t> triangles;
    for (size_t t = 0; t < corners.size() / 3; ++t) {
        const uint32_t a = vertexOf[3 * t], b = vertexOf[3 * t + 1], c = vertexOf[3 * t + 2];
        if (a == b || b == c || a == c) continue;
        // A directed edge that is already present means two triangles run it the same way, through
        // a flipped neighbour or a third triangle on that edge.
        for (const auto& edge : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
            if (!edges.emplace(edge, t).second) return false;
        triangles.push_back(t);
    }
    if (triangles.empty()) return false;
    std::vector<size_t> parent(corners.size() / 3);
    std::iota(parent.begin(), parent.end(), size_t(0));
    for (const auto& [edge, t] : edges) {
        const auto twin = edges.find({edge.second, edge.first});
        if (twin == edges.end()) return false;
        // Triangles join only across a shared edge, so pieces that touch at a single point stay
        // separate and are measured separately.
        parent[findRoot(parent, t)] = findRoot(parent, twin->second);
    }

    // Each piece's signed volume, from its triangles' tetrahedra about the origin.
    std::unordered_map<size_t, double> volume;
    double scale = 0.0;
    for (const size_t t : triangles) {
        const auto& p = positions[vertexOf[3 * t]];
        const auto& q = positions[vertexOf[3 * t + 1]];
        const auto& r = positions[vertexOf[3 * t + 2]];
        const double cx = double(q[1]) * r[2] - double(q[2]) * r[1];
        const double cy = double(q[2]) * r[0] - double(q[0]) * r[2];
        const double cz = double(q[0]) * r[1] - double(q[1]) * r[0];
        // The sum p · (q × r) / 6 does not depend on the origin for a closed piece. The corners
        // (1,0,0), (0,1,0), (0,0,1) add +1/6; swapping two of them adds -1/6.
        volume[findRoot(parent, t)] += (p[0] * cx + p[1] * cy + p[2] * cz) / 6.0;
        for (const auto* v : {&p, &q, &r}) scale = std::max({scale, std::abs(double((*v)[0])), std::abs(double((*v)[1])),
                                                              std::abs(double((*v)[2]))});
    }
    // A piece of zero thickness sums to rounding about nothing.
    const double rounding = 1e-6 * scale * scale * scale;
    // The allowance grows with the cube of the largest coordinate, as a volume does: at 10 it is
    // 0.001. One inward piece fails the whole mesh, however large the others are.
    for (const auto& [piece, v] : volume)
        if (v < -rounding) return false;
    return true;
}

} // namespace velorama
