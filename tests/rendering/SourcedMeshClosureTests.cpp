// Which meshes are closed surfaces facing outward, whose inward faces a
// rasteriser may skip: families of generated solids, open, turned inside
// out, split by normals, in pieces, as plain records and as indexed payloads.

#include "rendering/SourcedMeshClosure.h"

#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace velorama {
namespace {

using pack::SourcedVertexRecord;
using Triangle = std::array<std::array<float, 3>, 3>;

// A box of the given half sizes about `centre`, its faces wound outward
// (counter-clockwise seen from outside, in right-handed terms); each face's
// corners carry that face's normal, so corners meet by position only.
std::vector<Triangle> box(std::array<float, 3> centre, std::array<float, 3> half)
{
    std::vector<Triangle> out;
    for (int axis = 0; axis < 3; ++axis)
        for (const float side : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            auto corner = [&](float a, float b) {
                std::array<float, 3> p = centre;
                p[size_t(axis)] += side * half[size_t(axis)];
                p[size_t(u)] += a * half[size_t(u)];
                p[size_t(v)] += b * half[size_t(v)];
                return p;
            };
            // (u, v, axis) is right-handed, so u then v runs counter-clockwise about +axis.
            std::array<std::array<float, 3>, 4> q{corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
            if (side > 0) {
                out.push_back({q[0], q[1], q[2]});
                out.push_back({q[0], q[2], q[3]});
            } else {
                out.push_back({q[0], q[2], q[1]});
                out.push_back({q[0], q[3], q[2]});
            }
        }
    return out;
}

// A cylinder-like prism of `sides` about the y axis, capped, wound outward.
std::vector<Triangle> prism(int sides, float radius, float height)
{
    std::vector<Triangle> out;
    const float pi = 3.14159265f;
    for (int i = 0; i < sides; ++i) {
        // The last side closes on the first corner exactly.
        const float a = 2.0f * pi * float(i) / float(sides), b = 2.0f * pi * float((i + 1) % sides) / float(sides);
        const std::array<float, 3> p0{radius * std::cos(a), 0, radius * std::sin(a)};
        const std::array<float, 3> p1{radius * std::cos(b), 0, radius * std::sin(b)};
        const std::array<float, 3> q0{p0[0], height, p0[2]}, q1{p1[0], height, p1[2]};
        const std::array<float, 3> bottom{0, 0, 0}, top{0, height, 0};
        out.push_back({p0, q1, p1});
        out.push_back({p0, q0, q1});
        out.push_back({top, q1, q0});
        out.push_back({bottom, p0, p1});
    }
    return out;
}

std::vector<Triangle> flipped(std::vector<Triangle> triangles)
{
    for (auto& t : triangles) std::swap(t[1], t[2]);
    return triangles;
}

std::vector<Triangle> joined(std::vector<Triangle> a, const std::vector<Triangle>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

SourcedMeshBlocks plainBlocks(const std::vector<Triangle>& triangles)
{
    SourcedMeshBlocks blocks;
    for (const auto& t : triangles)
        for (const auto& p : t) {
            const SourcedVertexRecord r{{p[0], p[1], p[2], 1}, {0, 1, 0, 0}, {1, 1, 1, 1}};
            const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
            blocks.vertices.insert(blocks.vertices.end(), bytes, bytes + sizeof r);
        }
    return blocks;
}

bool closed(const std::vector<Triangle>& triangles)
{
    return isClosedOutwardSurface(plainBlocks(triangles), int64_t(triangles.size() * 3), 1);
}

TEST(SourcedMeshClosure, SolidsFacingOutwardAreClosed)
{
    struct Case {
        const char* name;
        std::vector<Triangle> triangles;
        bool closed;
    };
    const auto cube = box({0, 0, 0}, {1, 1, 1});
    auto open = cube;
    open.pop_back();
    auto oneFlipped = cube;
    std::swap(oneFlipped[3][1], oneFlipped[3][2]);
    // Two sheets back to back: a wing or a page, seen from either side.
    const std::vector<Triangle> sheet{{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}}};
    const Case cases[] = {
        {"cube", cube, true},
        {"long box away from the origin", box({40, -3, 7}, {0.2f, 9, 3}), true},
        {"prism of 7 sides", prism(7, 1.5f, 4), true},
        {"prism of 64 sides", prism(64, 0.3f, 0.1f), true},
        {"two separate solids", joined(cube, box({5, 0, 0}, {1, 2, 1})), true},
        {"double-sided sheet", sheet, true},
        {"open box", open, false},
        {"cube inside out", flipped(cube), false},
        {"one face turned", oneFlipped, false},
        {"a solid beside one inside out", joined(cube, flipped(box({5, 0, 0}, {1, 1, 1}))), false},
        {"one-sided triangle", {sheet[0]}, false},
        {"an edge run three times", joined(cube, {cube[0]}), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(closed(c.triangles), c.closed) << c.name;
}

TEST(SourcedMeshClosure, IndexedPayloadsAndBrokenRecords)
{
    // The packer's single-frame payload, de-duplicated into indices by the reader.
    const auto cube = box({0, 0, 0}, {1, 1, 1});
    std::vector<SourcedVertexRecord> records;
    for (const auto& t : cube)
        for (const auto& p : t) records.push_back({{p[0], p[1], p[2], 1}, {0, 1, 0, 0}, {1, 1, 1, 1}});
    const auto payload = pack::writeVam1(records, 1);
    const auto blocks = readSourcedMesh(payload, int64_t(records.size()), 1);
    ASSERT_TRUE(blocks.indices.has_value());
    EXPECT_TRUE(isClosedOutwardSurface(blocks, int64_t(records.size()), 1));

    auto broken = blocks;
    std::array<uint32_t, 1> outside{uint32_t(broken.vertices.size() / 48 + 3)};
    std::memcpy(broken.indices->data(), outside.data(), 4);   // an index past the records
    EXPECT_FALSE(isClosedOutwardSurface(broken, int64_t(records.size()), 1));

    auto notANumber = plainBlocks(cube);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(notANumber.vertices.data(), &nan, 4);
    EXPECT_FALSE(isClosedOutwardSurface(notANumber, int64_t(cube.size() * 3), 1));
}

} // namespace
} // namespace velorama
