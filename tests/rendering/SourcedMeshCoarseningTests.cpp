// The coarse index lists far scenery is drawn with: families of finely
// turned solids (caps on stems, domes, spindles) of several sizes and
// tessellations, as plain records and as indexed payloads, against what a
// far model must keep: its place and extent within a cell, its materials
// apart, its winding, its thin parts, and no triangle twice or collapsed.

#include "rendering/SourcedMeshCoarsening.h"

#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velorama {
namespace {

using pack::SourcedVertexRecord;
using Vec3 = std::array<float, 3>;

// A solid of revolution about y through `profile` (radius, height) pairs from
// bottom to top, in `segments`, closed by fans at both ends, wound outward;
// each corner carries its surface's normal.
struct Turned {
    std::vector<SourcedVertexRecord> records;   // three a triangle
};

// `smooth` gives each corner off the axis the radial direction as its normal,
// as a lathe's smooth shading does; otherwise the face's own.
void addTriangle(Turned& out, const Vec3& a, const Vec3& b, const Vec3& c, bool smooth, const Vec3& axis)
{
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        for (float& x : n) x /= length;
    for (const Vec3& p : {a, b, c}) {
        Vec3 corner = n;
        const float rx = p[0] - axis[0], rz = p[2] - axis[2], r = std::sqrt(rx * rx + rz * rz);
        if (smooth && r > 1e-4f) corner = {rx / r, 0.0f, rz / r};
        out.records.push_back({{p[0], p[1], p[2], 0}, {corner[0], corner[1], corner[2], 0}, {1, 1, 1, 1}});
    }
}

Turned turned(const std::vector<std::array<float, 2>>& profile, int segments, Vec3 offset = {0, 0, 0},
              bool smooth = false)
{
    Turned out;
    const float pi = 3.14159265f;
    const auto at = [&](size_t ring, int segment) {
        const float a = 2.0f * pi * float(segment % segments) / float(segments);
        return Vec3{offset[0] + profile[ring][0] * std::cos(a), offset[1] + profile[ring][1],
                    offset[2] - profile[ring][0] * std::sin(a)};
    };
    for (size_t ring = 0; ring + 1 < profile.size(); ++ring)
        for (int s = 0; s < segments; ++s) {
            addTriangle(out, at(ring, s), at(ring, s + 1), at(ring + 1, s + 1), smooth, offset);
            addTriangle(out, at(ring, s), at(ring + 1, s + 1), at(ring + 1, s), smooth, offset);
        }
    const Vec3 bottom{offset[0], offset[1] + profile.front()[1], offset[2]};
    const Vec3 top{offset[0], offset[1] + profile.back()[1], offset[2]};
    for (int s = 0; s < segments; ++s) {
        addTriangle(out, bottom, at(0, s + 1), at(0, s), false, offset);
        addTriangle(out, top, at(profile.size() - 1, s), at(profile.size() - 1, s + 1), false, offset);
    }
    return out;
}

std::vector<std::array<float, 2>> cylinder(float radius, float height, int rings)
{
    std::vector<std::array<float, 2>> profile;
    for (int i = 0; i <= rings; ++i) profile.push_back({radius, height * float(i) / float(rings)});
    return profile;
}

std::vector<std::array<float, 2>> dome(float radius, float base, int rings)
{
    std::vector<std::array<float, 2>> profile;
    for (int i = 0; i <= rings; ++i) {
        const float t = 0.5f * 3.14159265f * float(i) / float(rings);
        profile.push_back({std::max(radius * std::cos(t), 1e-3f), base + radius * std::sin(t)});
    }
    return profile;
}

struct Mesh {
    SourcedMeshBlocks blocks;
    std::vector<journey::Manifest::Range> ranges;
    size_t triangles = 0;
};

// The parts one after another, each its own material range, as plain
// records or as the packer's indexed payload read back.
Mesh meshOf(const std::vector<Turned>& parts, bool indexed)
{
    std::vector<SourcedVertexRecord> all;
    Mesh mesh;
    for (size_t m = 0; m < parts.size(); ++m) {
        mesh.ranges.push_back({int64_t(all.size()), int64_t(parts[m].records.size()), int64_t(m)});
        all.insert(all.end(), parts[m].records.begin(), parts[m].records.end());
    }
    mesh.triangles = all.size() / 3;
    if (indexed) {
        mesh.blocks = readSourcedMesh(pack::writeVam1(all, 1), int64_t(all.size()), 1);
    } else {
        for (const auto& r : all) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
            mesh.blocks.vertices.insert(mesh.blocks.vertices.end(), bytes, bytes + sizeof r);
        }
    }
    return mesh;
}

Vec3 positionOf(const SourcedMeshBlocks& blocks, uint32_t record)
{
    Vec3 p;
    std::memcpy(p.data(), blocks.vertices.data() + size_t(record) * sourcedVertexRecordSize, sizeof p);
    return p;
}

uint32_t indexOf(const SourcedMeshBlocks& blocks, int64_t i)
{
    if (!blocks.indices) return uint32_t(i);
    uint32_t index;
    std::memcpy(&index, blocks.indices->data() + 4 * size_t(i), 4);
    return index;
}

Vec3 normalOf(const SourcedMeshBlocks& blocks, uint32_t record)
{
    Vec3 n;
    std::memcpy(n.data(), blocks.vertices.data() + size_t(record) * sourcedVertexRecordSize + 16, sizeof n);
    return n;
}

// The share of the triangles' area that faces the way their corners' normals
// say the surface faces: outward for an outward solid.
double areaFacingItsNormals(const SourcedMeshBlocks& blocks, const std::vector<uint32_t>& corners)
{
    double facing = 0.0, total = 0.0;
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        const Vec3 a = positionOf(blocks, corners[t]), b = positionOf(blocks, corners[t + 1]),
                   c = positionOf(blocks, corners[t + 2]);
        const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double along = 0.0;
        for (size_t k = 0; k < 3; ++k) {
            const Vec3 stored = normalOf(blocks, corners[t + k]);
            along += double(n[0]) * stored[0] + double(n[1]) * stored[1] + double(n[2]) * stored[2];
        }
        const double area = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
        total += area;
        if (along > 0.0) facing += area;
    }
    return total > 0.0 ? facing / total : 0.0;
}

std::vector<uint32_t> originalCorners(const Mesh& mesh)
{
    std::vector<uint32_t> corners;
    for (const auto& range : mesh.ranges)
        for (int64_t i = range.start; i < range.start + range.count; ++i) corners.push_back(indexOf(mesh.blocks, i));
    return corners;
}

TEST(SourcedMeshCoarsening, FineTurnedSolidsKeepTheirPlaceExtentWindingAndMaterials)
{
    struct Case {
        std::string name;
        std::vector<Turned> parts;   // each a material
        float cell;
    };
    std::vector<Case> cases;
    for (const int segments : {12, 16, 24})
        for (const float scale : {0.3f, 1.0f, 4.0f}) {
            // A cap on a thin stem, as the forest's mushrooms: the stem far thinner than a cell.
            const float stemHeight = 0.6f * scale, capRadius = 0.4f * scale;
            for (const bool smooth : {false, true})
                cases.push_back({std::string(smooth ? "smooth " : "") + "mushroom " + std::to_string(segments) + " x" +
                                     std::to_string(scale),
                                 {turned(cylinder(0.04f * scale, stemHeight, 6), segments, {0, 0, 0}, smooth),
                                  turned(dome(capRadius, stemHeight, 8), segments, {0, 0, 0}, smooth)},
                                 (stemHeight + capRadius) / 6.0f});
            cases.push_back({"dome away from the origin " + std::to_string(2 * segments),
                             {turned(dome(0.5f * scale, 0.0f, 12), 2 * segments, {7.0f, -2.0f, 3.0f})},
                             0.15f * scale});
        }

    for (const bool indexed : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (indexed ? ", indexed" : ", plain"));
            const Mesh mesh = meshOf(c.parts, indexed);
            const auto coarse = coarsenSourcedMesh(mesh.blocks, mesh.ranges, c.cell);
            ASSERT_TRUE(coarse.has_value());
            const size_t records = mesh.blocks.vertices.size() / sourcedVertexRecordSize;
            EXPECT_LE(coarse->indices.size() / 3, mesh.triangles * 6 / 10);
            ASSERT_EQ(coarse->ranges.size(), mesh.ranges.size());

            // The ranges follow one another through the list, each with its
            // own material and only its own part's records.
            int64_t next = 0;
            std::set<std::array<uint32_t, 3>> seen;
            for (size_t r = 0; r < mesh.ranges.size(); ++r) {
                const auto& range = coarse->ranges[r];
                EXPECT_EQ(range.start, next);
                EXPECT_EQ(range.material, mesh.ranges[r].material);
                EXPECT_EQ(range.count % 3, 0);
                EXPECT_GT(range.count, 0) << "part " << r << " vanished";
                next = range.start + range.count;
                std::set<uint32_t> own;
                for (int64_t i = mesh.ranges[r].start; i < mesh.ranges[r].start + mesh.ranges[r].count; ++i)
                    own.insert(indexOf(mesh.blocks, i));
                for (int64_t i = range.start; i < range.start + range.count; i += 3) {
                    std::array<uint32_t, 3> t{coarse->indices[size_t(i)], coarse->indices[size_t(i + 1)],
                                              coarse->indices[size_t(i + 2)]};
                    for (const uint32_t k : t) {
                        ASSERT_LT(k, records);
                        EXPECT_TRUE(own.count(k)) << "a corner from another material";
                    }
                    EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << "a collapsed triangle";
                    EXPECT_TRUE(seen.insert(t).second) << "a triangle twice";
                }
            }
            EXPECT_EQ(size_t(next), coarse->indices.size());

            // Every corner is one of the model's own, so the far model stands
            // where it stood; it still reaches as far each way, within a cell.
            const auto whole = originalCorners(mesh);
            for (int axis = 0; axis < 3; ++axis) {
                float lowest = std::numeric_limits<float>::max(), highest = -lowest, coarseLow = lowest,
                      coarseHigh = -lowest;
                for (const uint32_t k : whole) {
                    lowest = std::min(lowest, positionOf(mesh.blocks, k)[size_t(axis)]);
                    highest = std::max(highest, positionOf(mesh.blocks, k)[size_t(axis)]);
                }
                for (const uint32_t k : coarse->indices) {
                    coarseLow = std::min(coarseLow, positionOf(mesh.blocks, k)[size_t(axis)]);
                    coarseHigh = std::max(coarseHigh, positionOf(mesh.blocks, k)[size_t(axis)]);
                }
                EXPECT_NEAR(coarseLow, lowest, c.cell * 1.01f) << "axis " << axis;
                EXPECT_NEAR(coarseHigh, highest, c.cell * 1.01f) << "axis " << axis;
            }
            // Outward still: the faces keep their winding.
            EXPECT_GT(areaFacingItsNormals(mesh.blocks, coarse->indices), 0.95);
        }
}

TEST(SourcedMeshCoarsening, NoListWhereItWouldKeepMostOrTheMeshCannotTakeOne)
{
    // A coarse cylinder of six sides has nothing finer than the cell to drop.
    const Mesh plain = meshOf({turned(cylinder(1.0f, 2.0f, 1), 6)}, false);
    EXPECT_FALSE(coarsenSourcedMesh(plain.blocks, plain.ranges, 0.05f).has_value());
    // A fine one does, and keeps all it may when told to keep everything.
    const Mesh fine = meshOf({turned(dome(1.0f, 0.0f, 16), 32)}, true);
    EXPECT_TRUE(coarsenSourcedMesh(fine.blocks, fine.ranges, 0.25f).has_value());
    EXPECT_FALSE(coarsenSourcedMesh(fine.blocks, fine.ranges, 0.25f, 0.0f).has_value());

    // A long strand thinner than a cell every way would vanish whole.
    const Mesh strand = meshOf({turned(dome(1.0f, 0.0f, 16), 32), turned(cylinder(0.01f, 10.0f, 40), 12, {0.1f, 0.0f, 0.1f})}, true);
    EXPECT_FALSE(coarsenSourcedMesh(strand.blocks, strand.ranges, 0.25f).has_value());

    for (const float cell : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(coarsenSourcedMesh(fine.blocks, fine.ranges, cell).has_value()) << cell;
    EXPECT_FALSE(coarsenSourcedMesh(SourcedMeshBlocks{}, {}, 0.25f).has_value());

    auto notANumber = fine.blocks;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(notANumber.vertices.data(), &nan, 4);
    EXPECT_FALSE(coarsenSourcedMesh(notANumber, fine.ranges, 0.25f).has_value());
}

// Records of another layout (position w and a value of their own told apart):
// a fine rippled sheet whose strips each carry their own value, as the plants
// of a meadow each carry their spring. Corners of different strips never meet,
// so no coarse triangle spans two of them, and each strip keeps a coarse form.
TEST(SourcedMeshCoarsening, CornersToldApartByTheirValuesNeverShareATriangle)
{
    struct Record {
        float position[4];
        float normal[4];
        float own[4];
    };
    for (const int strips : {2, 5, 9}) {
        SCOPED_TRACE(strips);
        std::vector<Record> records;
        std::vector<uint32_t> indices;
        constexpr int across = 40;
        const float step = 0.02f;
        for (int s = 0; s < strips; ++s) {
            const auto base = uint32_t(records.size());
            for (int j = 0; j <= across; ++j)
                for (int i = 0; i <= 4; ++i) {
                    const float x = float(j) * step, z = float(s * 4 + i) * step;
                    records.push_back({{x, 0.01f * std::sin(37.0f * x + 11.0f * z), z, float(s % 2)},
                                       {0, 1, 0, 0},
                                       {0, 0, 0, float(s)}});
                }
            for (int j = 0; j < across; ++j)
                for (int i = 0; i < 4; ++i) {
                    const uint32_t a = base + uint32_t(j * 5 + i), b = a + 5;
                    indices.insert(indices.end(), {a, a + 1, b, b, a + 1, b + 1});
                }
        }
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof(Record));
        const journey::Manifest::Range all{0, int64_t(indices.size()), 0};
        constexpr size_t apart[] = {12, 44};
        const auto coarse = coarsenTriangles(bytes, sizeof(Record), std::span<const uint32_t>(indices),
                                             std::span(&all, 1), 0.1f, 0.6f, apart);
        ASSERT_TRUE(coarse.has_value());
        std::set<float> kept;
        for (size_t t = 0; t + 3 <= coarse->indices.size(); t += 3) {
            const float own = records[coarse->indices[t]].own[3];
            for (size_t c = 1; c < 3; ++c) EXPECT_EQ(records[coarse->indices[t + c]].own[3], own);
            kept.insert(own);
        }
        EXPECT_EQ(kept.size(), size_t(strips));
        // Told nothing apart, the strips (each a cell wide or less) run together.
        const auto joined = coarsenTriangles(bytes, sizeof(Record), std::span<const uint32_t>(indices),
                                             std::span(&all, 1), 0.1f, 0.6f);
        ASSERT_TRUE(joined.has_value());
        bool spans = false;
        for (size_t t = 0; t + 3 <= joined->indices.size(); t += 3) {
            const float own = records[joined->indices[t]].own[3];
            spans = spans || records[joined->indices[t + 1]].own[3] != own ||
                     records[joined->indices[t + 2]].own[3] != own;
        }
        EXPECT_TRUE(spans);
        // Offsets past the record are refused, not read.
        constexpr size_t beyond[] = {sizeof(Record) - 2};
        EXPECT_FALSE(coarsenTriangles(bytes, sizeof(Record), std::span<const uint32_t>(indices), std::span(&all, 1),
                                      0.1f, 0.6f, beyond)
                         .has_value());
    }
}

} // namespace
} // namespace velorama
