// The upward faces of low scenery: families of boxes of several sizes and
// turns, drawn plain and indexed, in one range or several, against what a
// far form made of their tops must hold (exactly the faces that look up,
// each corner a record of the mesh, the ranges' materials and order), and the
// meshes it must refuse.

#include "rendering/UpwardFaces.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace velorama {
namespace {

constexpr size_t stride = 48;

struct Mesh {
    std::vector<uint8_t> records;
    std::vector<uint32_t> indices;   // a record's four corners of each face, twice three corners
    std::vector<journey::Manifest::Range> ranges;
    size_t tops = 0;                 // faces looking up, among all the boxes
};

void addRecord(Mesh& mesh, const std::array<float, 3>& p, const std::array<float, 3>& n)
{
    const std::array<float, 12> record{p[0], p[1], p[2], 1, n[0], n[1], n[2], 0, 0, 0, 0.5f, 1};
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    mesh.records.insert(mesh.records.end(), bytes, bytes + sizeof record);
}

// A box about `centre` of half sizes `half`, turned `turn` about the vertical
// and tipped `tip` about x (so its top leans), its six faces four records each.
void addBox(Mesh& mesh, std::array<float, 3> centre, std::array<float, 3> half, float turn, float tip)
{
    const auto place = [&](std::array<float, 3> v) {
        const float y = v[1] * std::cos(tip) - v[2] * std::sin(tip), z = v[1] * std::sin(tip) + v[2] * std::cos(tip);
        return std::array<float, 3>{v[0] * std::cos(turn) + z * std::sin(turn), y, -v[0] * std::sin(turn) + z * std::cos(turn)};
    };
    for (int axis = 0; axis < 3; ++axis)
        for (const float side : {-1.0f, 1.0f}) {
            std::array<float, 3> n{};
            n[size_t(axis)] = side;
            const auto normal = place(n);
            mesh.tops += normal[1] >= 0.7f;
            const uint32_t first = uint32_t(mesh.records.size() / stride);
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
                std::array<float, 3> p{};
                p[size_t(axis)] = side * half[size_t(axis)];
                p[size_t(u)] = a * half[size_t(u)];
                p[size_t(v)] = b * half[size_t(v)];
                const auto q = place(p);
                addRecord(mesh, {centre[0] + q[0], centre[1] + q[1], centre[2] + q[2]}, normal);
            }
            mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
}

// The same triangles with every corner its own record, in index order.
Mesh unindexed(const Mesh& mesh)
{
    Mesh plain;
    plain.tops = mesh.tops;
    for (const uint32_t i : mesh.indices)
        plain.records.insert(plain.records.end(), mesh.records.begin() + std::ptrdiff_t(i * stride),
                             mesh.records.begin() + std::ptrdiff_t((i + 1) * stride));
    plain.ranges = mesh.ranges;
    return plain;
}

bool isRecordOf(const Mesh& mesh, const uint8_t* record)
{
    for (size_t at = 0; at + stride <= mesh.records.size(); at += stride)
        if (std::memcmp(mesh.records.data() + at, record, stride) == 0) return true;
    return false;
}

TEST(UpwardFaces, KeepsExactlyTheTopsOfLowBoxesAsTheirOwnCorners)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int family = 0; family < 12; ++family) {
        SCOPED_TRACE(family);
        Mesh mesh;
        // Sleepers in one range, rails (and, in odd families, boxes tipped
        // past the threshold, whose tops no longer look up) in another.
        const int sleepers = 2 + family % 5;
        for (int i = 0; i < sleepers; ++i)
            addBox(mesh, {0.0f, 0.01f, -0.5f + float(i) / float(sleepers)},
                   {0.05f + 0.2f * unit(random), 0.002f + 0.02f * unit(random), 0.01f + 0.05f * unit(random)},
                   0.3f * (unit(random) - 0.5f), 0.0f);
        mesh.ranges.push_back({0, int64_t(mesh.indices.size()), 0});
        const int64_t second = int64_t(mesh.indices.size());
        for (const float x : {-0.07f, 0.07f}) addBox(mesh, {x, 0.02f, 0.0f}, {0.005f, 0.006f, 0.5f}, 0.0f, 0.0f);
        if (family % 2 == 1) addBox(mesh, {0.3f, 0.1f, 0.0f}, {0.05f, 0.05f, 0.05f}, 1.0f, 1.2f);
        mesh.ranges.push_back({second, int64_t(mesh.indices.size()) - second, 1});

        for (const bool indexed : {true, false}) {
            SCOPED_TRACE(indexed ? "indexed" : "plain");
            const Mesh source = indexed ? mesh : unindexed(mesh);
            const auto upward = upwardFaces(source.records, stride,
                                            indexed ? std::optional<std::span<const uint32_t>>(source.indices) : std::nullopt,
                                            source.ranges, 0.7f);
            ASSERT_TRUE(upward);
            ASSERT_EQ(upward->ranges.size(), 2u);
            EXPECT_EQ(upward->ranges[0].material, 0);
            EXPECT_EQ(upward->ranges[1].material, 1);
            EXPECT_EQ(upward->ranges[0].start, 0);
            EXPECT_EQ(upward->ranges[1].start, upward->ranges[0].count);
            EXPECT_EQ(upward->ranges[0].count, int64_t(6 * sleepers));   // a top a sleeper, two triangles
            EXPECT_EQ(upward->ranges[0].count + upward->ranges[1].count, int64_t(6 * mesh.tops));
            ASSERT_EQ(upward->records.size(), size_t(6 * mesh.tops) * stride);
            for (size_t at = 0; at < upward->records.size(); at += stride) {
                float n[3];
                std::memcpy(n, upward->records.data() + at + 16, sizeof n);
                EXPECT_GE(n[1], 0.7f);
                EXPECT_TRUE(isRecordOf(mesh, upward->records.data() + at));
            }
        }
    }
}

TEST(UpwardFaces, RefusesMeshesAFarFormWouldBreak)
{
    Mesh wall;
    addBox(wall, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0.0f, 0.0f);
    wall.ranges.push_back({0, 6, 0});    // its first face alone: the side facing -x
    EXPECT_FALSE(upwardFaces(wall.records, stride, std::span<const uint32_t>(wall.indices), wall.ranges, 0.7f))
        << "a range with no top would vanish";

    Mesh box;
    addBox(box, {0, 0, 0}, {0.5f, 0.1f, 0.5f}, 0.0f, 0.0f);
    box.ranges.push_back({0, int64_t(box.indices.size()), 0});
    auto outside = box.indices;
    for (uint32_t& i : outside) i += 1000;
    EXPECT_FALSE(upwardFaces(box.records, stride, std::span<const uint32_t>(outside), box.ranges, 0.7f));
    EXPECT_FALSE(upwardFaces({}, stride, std::nullopt, box.ranges, 0.7f));
    EXPECT_FALSE(upwardFaces(box.records, stride, std::span<const uint32_t>(box.indices), {}, 0.7f));
    EXPECT_TRUE(upwardFaces(box.records, stride, std::span<const uint32_t>(box.indices), box.ranges, 0.7f));
}

} // namespace
} // namespace velorama
