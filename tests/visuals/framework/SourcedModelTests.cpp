// Sourced model parts read from a manifest and an indexed payload: the
// crease rule on hard and smooth shapes, texture coordinates from the
// records' colour, draw ranges as submeshes, and the parts a caller skips.

#include "support/TempDir.h"
#include "velorama-pack/JourneyModelWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"
#include "visuals/framework/SourcedModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace velorama;

namespace {

constexpr float pi = 3.14159265f;

struct Shape {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

MeshVertex record(float x, float y, float z, float u = 0.0f, float v = 0.0f)
{
    // The stored normals are wrong on purpose: the reader works them out again.
    return {{x, y, z, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {u, v, 0.0f, 1.0f}};
}

// A unit cube of eight shared corners: every corner touches three faces at right angles.
Shape cube()
{
    Shape s;
    for (int i = 0; i < 8; ++i) s.vertices.push_back(record(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) s.indices.insert(s.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return s;
}

// A fine sphere: 48 segments, 24 rings, neighbouring faces a few degrees apart.
// Its seam repeats the first column's positions with u = 1.
Shape sphere()
{
    Shape s;
    const int segments = 48, rings = 24;
    for (int r = 0; r <= rings; ++r)
        for (int k = 0; k <= segments; ++k) {
            const float theta = pi * float(r) / float(rings), phi = 2.0f * pi * float(k % segments) / float(segments);
            s.vertices.push_back(record(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi),
                                        float(k) / float(segments), float(r) / float(rings)));
        }
    for (int r = 0; r < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            const uint32_t a = uint32_t(r * (segments + 1) + k), b = a + 1, c = a + uint32_t(segments + 1), d = c + 1;
            if (r > 0) s.indices.insert(s.indices.end(), {a, b, c});
            if (r + 1 < rings) s.indices.insert(s.indices.end(), {b, d, c});
        }
    return s;
}

// Writes the shape as "<folder>/<name>.json" and ".vamesh", cut into the given ranges (index counts).
void writeModel(const std::filesystem::path& folder, const std::string& name, const Shape& shape,
                std::vector<int64_t> ranges = {})
{
    if (ranges.empty()) ranges = {int64_t(shape.indices.size())};
    journey::Manifest m;
    m.vertices = int64_t(shape.indices.size());
    m.frames = 1;
    m.uniqueVertices = int64_t(shape.vertices.size());
    m.materials.push_back({});
    m.materials.back().color = {1, 1, 1, 1};
    int64_t start = 0;
    for (const int64_t count : ranges) {
        m.ranges.push_back({start, count, 0});
        start += count;
    }
    pack::writeJourneyModel(folder, name, m, pack::writeVam2(shape.vertices, shape.indices), pack::PayloadWrapping::raw);
}

Float3 normalOf(const SourcedModelVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

} // namespace

TEST(SourcedModel, ACubeKeepsHardEdgesAndAFineSphereIsSmooth)
{
    velorama::testing::TempDir folder;
    writeModel(folder.path(), "cube", cube());
    writeModel(folder.path(), "sphere", sphere());

    const auto box = SourcedModel::read(folder / "cube");
    ASSERT_EQ(box.outcome, SourcedModel::ReadOutcome::loaded);
    // Each of the eight corners splits into its three faces' normals, each along an axis.
    EXPECT_EQ(box.model->vertices.size(), 24u);
    for (const SourcedModelVertex& v : box.model->vertices) {
        const Float3 n = normalOf(v);
        EXPECT_NEAR(std::abs(n.x) + std::abs(n.y) + std::abs(n.z), 1.0f, 1e-5f);
        EXPECT_NEAR(std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)}), 1.0f, 1e-5f);
    }
    EXPECT_EQ(box.model->boundsMin, (Float3{0, 0, 0}));
    EXPECT_EQ(box.model->boundsMax, (Float3{1, 1, 1}));

    // Every face averaged: the threshold is the caller's.
    const auto rounded = SourcedModel::read(folder / "cube", -1.0f);
    EXPECT_EQ(rounded.model->vertices.size(), 8u);
    for (const SourcedModelVertex& v : rounded.model->vertices)
        for (const float lane : v.normal) EXPECT_GT(std::abs(lane), 0.3f);   // a corner leans out along all three axes

    const auto ball = SourcedModel::read(folder / "sphere");
    ASSERT_EQ(ball.outcome, SourcedModel::ReadOutcome::loaded);
    for (const SourcedModelVertex& v : ball.model->vertices) {
        const Float3 p{v.position[0], v.position[1], v.position[2]}, n = normalOf(v);
        const float radial = (p.x * n.x + p.y * n.y + p.z * n.z) / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        EXPECT_GT(radial, 0.995f) << "at " << p.x << ", " << p.y << ", " << p.z;
    }
    // The seam keeps both texture coordinates but one smooth normal across it.
    std::set<std::pair<float, float>> seam;
    for (const SourcedModelVertex& v : ball.model->vertices)
        if (std::abs(v.position[2]) < 1e-6f && v.position[0] > 0.5f) seam.insert({v.textureCoordinate[0], v.normal[0]});
    EXPECT_TRUE(seam.count({0.0f, seam.begin()->second}) && seam.count({1.0f, seam.begin()->second}));
}

TEST(SourcedModel, RangesBecomeSubmeshesAndColourCarriesTheTextureCoordinate)
{
    velorama::testing::TempDir folder;
    Shape quad;
    quad.vertices = {record(0, 0, 0, 0.0f, 0.0f), record(1, 0, 0, 1.0f, 0.0f), record(1, 1, 0, 1.0f, 1.0f),
                     record(0, 1, 0, 0.0f, 0.25f)};
    quad.indices = {0, 1, 2, 0, 2, 3};
    writeModel(folder.path(), "quad", quad, {3, 3});

    const auto read = SourcedModel::read(folder / "quad");
    ASSERT_EQ(read.outcome, SourcedModel::ReadOutcome::loaded);
    ASSERT_EQ(read.model->submeshes.size(), 2u);
    EXPECT_EQ(read.model->submeshes[0].indices.size(), 3u);
    EXPECT_EQ(read.model->submeshes[1].indices.size(), 3u);
    const SourcedModelVertex& last = read.model->vertices[read.model->submeshes[1].indices[2]];
    EXPECT_EQ(last.textureCoordinate[0], 0.0f);
    EXPECT_EQ(last.textureCoordinate[1], 0.25f);
    EXPECT_EQ(normalOf(last), (Float3{0, 0, 1}));   // worked out from the faces, wound counter-clockwise
}

TEST(SourcedModel, AMissingModelAndBadGeometryAreReportedNotThrown)
{
    velorama::testing::TempDir folder;
    EXPECT_EQ(SourcedModel::read(folder / "absent").outcome, SourcedModel::ReadOutcome::missing);

    Shape broken = cube();
    broken.vertices[3].position.y = std::numeric_limits<float>::quiet_NaN();
    writeModel(folder.path(), "nan", broken);
    EXPECT_EQ(SourcedModel::read(folder / "nan").outcome, SourcedModel::ReadOutcome::invalidGeometry);

    Shape past = cube();
    past.indices[5] = 8;   // one past the eight records
    writeModel(folder.path(), "past", past);
    EXPECT_EQ(SourcedModel::read(folder / "past").outcome, SourcedModel::ReadOutcome::invalidGeometry);

    // A manifest without its payload is a broken file, not a missing part.
    writeModel(folder.path(), "orphan", cube());
    std::filesystem::remove(folder / "orphan.vamesh");
    EXPECT_THROW(SourcedModel::read(folder / "orphan"), std::exception);
}
