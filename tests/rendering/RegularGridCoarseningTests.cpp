// The coarse form of heightfield tiles laid out as regular grids: families
// of tiles of several sizes, extents and surfaces, against what tiles laid
// edge to edge need (their own corners, their edges' ends and shared
// columns, whole tiles' corners along their first and last edges, their
// extent and winding), and the lists it must refuse.

#include "rendering/RegularGridCoarsening.h"

#include "rendering/SourcedMesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace velorama {
namespace {

struct Tile {
    std::vector<uint8_t> records;
    std::vector<uint32_t> indices;
};

using Position = std::array<float, 3>;

// n x n squares over x0..x0+width by z0..z0+depth, rows along x, each square
// (a, d, c) and (c, d, e) as the dune tile is made.
Tile grid(int n, float x0, float z0, float width, float depth, const std::function<float(float, float)>& height)
{
    Tile tile;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / float(n), v = float(j) / float(n);
            const std::array<float, 12> record{x0 + width * u, height(u, v), z0 + depth * v, 1, 0, 1, 0, 0,
                                               u, v, 0.5f, 1};
            const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
            tile.records.insert(tile.records.end(), bytes, bytes + sizeof record);
        }
    const auto at = [n](int j, int i) { return uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            tile.indices.insert(tile.indices.end(),
                                {at(j, i), at(j + 1, i), at(j, i + 1), at(j, i + 1), at(j + 1, i), at(j + 1, i + 1)});
    return tile;
}

Position positionOf(const std::vector<uint8_t>& records, uint32_t i)
{
    Position p{};
    std::memcpy(p.data(), records.data() + size_t(i) * sourcedVertexRecordSize, sizeof p);
    return p;
}

// Twice the signed area of a triangle's shadow on the ground, seen from above.
float groundArea(const Position& a, const Position& b, const Position& c)
{
    return (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
}

TEST(RegularGridCoarsening, KeepsTheTilesOwnCornersAndEdgesSoTilesStillMeet)
{
    const std::vector<std::function<float(float, float)>> surfaces{
        [](float u, float v) { return 1.4f * std::pow(std::sin(3.14159265f * u), 2.0f) * (0.6f + 0.4f * std::sin(6.2831853f * v)); },
        [](float u, float v) { return 0.15f * std::sin(6.2831853f * (3.0f * u + 2.0f * v)); },
        [](float, float) { return 0.0f; },
    };
    struct Case {
        int n, step;
        float x0, z0, width, depth;
    };
    for (const Case& c : {Case{24, 2, -0.5f, -0.5f, 1, 1}, Case{24, 3, -0.5f, -0.5f, 1, 1}, Case{24, 12, 0, 0, 256, 128},
                          Case{12, 4, 3, -7, 2.5f, 40}, Case{6, 2, -10, 10, 0.1f, 0.3f}})
        for (size_t s = 0; s < surfaces.size(); ++s) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " step " + std::to_string(c.step) + " surface " + std::to_string(s));
            const Tile fine = grid(c.n, c.x0, c.z0, c.width, c.depth, surfaces[s]);
            const auto coarse = coarsenRegularGrid(fine.records, fine.indices, c.step);
            ASSERT_TRUE(coarse.has_value());
            const int m = c.n / c.step, side = m + 1;
            const size_t records = size_t(2 * (c.n + 1) + (m - 1) * side);
            ASSERT_EQ(coarse->records.size(), records * sourcedVertexRecordSize);
            ASSERT_EQ(coarse->indices.size(), size_t(3 * (2 * m * (c.step + 1) + 2 * m * (m - 2))));

            // Every kept record is the fine tile's own, whole: the first and
            // last rows' every one, and the rows and columns between at the step.
            std::vector<size_t> expected;
            for (int j = 0; j <= c.n; ++j)
                for (int i = 0; i <= c.n; ++i)
                    if (j == 0 || j == c.n || (j % c.step == 0 && i % c.step == 0)) expected.push_back(size_t(j * (c.n + 1) + i));
            ASSERT_EQ(expected.size(), records);
            for (size_t k = 0; k < records; ++k)
                EXPECT_EQ(std::memcmp(coarse->records.data() + k * sourcedVertexRecordSize,
                                      fine.records.data() + expected[k] * sourcedVertexRecordSize, sourcedVertexRecordSize),
                          0)
                    << "record " << k;

            // The side edges keep the same rows' ends, and the first and last
            // edges every corner of a whole tile's, so the next tile's edge,
            // in this form or whole, meets this one's at every corner.
            std::set<float> left, right, near, far;
            for (uint32_t i = 0; i < uint32_t(records); ++i) {
                const Position p = positionOf(coarse->records, i);
                if (p[0] == c.x0) left.insert(p[2]);
                if (p[0] == c.x0 + c.width) right.insert(p[2]);
                if (p[2] == c.z0) near.insert(p[0]);
                if (p[2] == c.z0 + c.depth) far.insert(p[0]);
            }
            EXPECT_EQ(left.size(), size_t(side));
            EXPECT_EQ(left, right);
            EXPECT_EQ(near.size(), size_t(c.n + 1));
            EXPECT_EQ(near, far);

            // The same ground, wound the same way: every triangle faces as
            // the tile's do and together they cover it once.
            const float fineSign = std::copysign(1.0f, groundArea(positionOf(fine.records, fine.indices[0]),
                                                                  positionOf(fine.records, fine.indices[1]),
                                                                  positionOf(fine.records, fine.indices[2])));
            double covered = 0.0;
            for (size_t t = 0; t + 2 < coarse->indices.size(); t += 3) {
                for (size_t k = 0; k < 3; ++k) ASSERT_LT(coarse->indices[t + k], uint32_t(records));
                const float area = groundArea(positionOf(coarse->records, coarse->indices[t]),
                                              positionOf(coarse->records, coarse->indices[t + 1]),
                                              positionOf(coarse->records, coarse->indices[t + 2]));
                EXPECT_GT(area * fineSign, 0.0f) << "triangle " << t / 3;
                covered += 0.5 * std::abs(double(area));
            }
            EXPECT_NEAR(covered, double(c.width) * c.depth, 1e-4 * c.width * c.depth);
        }
}

TEST(RegularGridCoarsening, RefusesWhatIsNotAWholeRegularGrid)
{
    const auto flat = [](float, float) { return 0.0f; };
    const Tile tile = grid(24, -0.5f, -0.5f, 1, 1, flat);
    ASSERT_TRUE(coarsenRegularGrid(tile.records, tile.indices, 2).has_value());

    // Steps that keep every line, keep only the ends or leave a part row.
    for (const int step : {-2, 0, 1, 5, 7, 24, 48}) EXPECT_FALSE(coarsenRegularGrid(tile.records, tile.indices, step)) << step;

    // A count of records that is no square, or a part record.
    Tile shorter = tile;
    shorter.records.resize(shorter.records.size() - sourcedVertexRecordSize);
    EXPECT_FALSE(coarsenRegularGrid(shorter.records, tile.indices, 2));
    shorter.records.resize(tile.records.size() - 4);
    EXPECT_FALSE(coarsenRegularGrid(shorter.records, tile.indices, 2));

    // Not the whole grid's list: one square missing, one triangle wound the
    // other way, one corner of another square.
    Tile missing = tile;
    missing.indices.resize(missing.indices.size() - 6);
    EXPECT_FALSE(coarsenRegularGrid(missing.records, missing.indices, 2));
    Tile turned = tile;
    std::swap(turned.indices[6], turned.indices[7]);
    EXPECT_FALSE(coarsenRegularGrid(turned.records, turned.indices, 2));
    Tile elsewhere = tile;
    elsewhere.indices[100] = 0;
    EXPECT_FALSE(coarsenRegularGrid(elsewhere.records, elsewhere.indices, 2));

    // Records off the grid: a corner moved across its row or column, or not finite.
    for (const size_t axis : {size_t(0), size_t(2)})
        for (const float value : {0.013f, std::numeric_limits<float>::quiet_NaN()}) {
            Tile moved = tile;
            std::memcpy(moved.records.data() + size_t(7 * 25 + 9) * sourcedVertexRecordSize + axis * sizeof(float), &value,
                        sizeof value);
            EXPECT_FALSE(coarsenRegularGrid(moved.records, moved.indices, 2)) << axis << " " << value;
        }

    EXPECT_FALSE(coarsenRegularGrid({}, {}, 2));
}

} // namespace
} // namespace velorama
