// The finished mesh: what goes into the two GPU buffers and the ranges that
// describe them.

#include "visuals/worlds/spatial/PWSceneMesh.h"

#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace velorama;

namespace {

PWSceneMeshBuilder mixedBuild(uint32_t seed, bool silk)
{
    // Primitives of random materials and sizes, solid and translucent interleaved.
    std::mt19937 rng(seed);
    PWSceneMeshBuilder b(silk ? 11 : 3, 0);
    const float materials[] = {0, 2, 2.9f, 3, 4, 4.5f, 6, 8, 9, 11, 12, 17};
    for (int k = 0; k < 14; ++k) {
        const auto columns = int64_t(1 + rng() % 9), rows = int64_t(1 + rng() % 7);
        const float material = materials[rng() % std::size(materials)];
        b.appendDisc(columns, rows, 1.0f + float(k), 0.2f, {float(k), 1, 2}, 0.3f, {{1, 1, 1}, 0, material, 0, 0, 0});
        if (k % 4 == 0) b.botanicalCenters.push_back({float(k), 0, 1, float(k)});
    }
    return b;
}

std::vector<uint32_t> indicesOf(const PWSceneMesh& mesh)
{
    std::vector<uint32_t> out(mesh.indices()->length() / 4);
    std::memcpy(out.data(), mesh.indices()->contents(), mesh.indices()->length());
    return out;
}

TEST(PWSceneMesh, JoinsSolidBeforeTranslucentAndShiftsParts)
{
    gpu::RecordingDevice device;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const PWSceneMeshBuilder b = mixedBuild(seed, seed % 3 == 0);
        const PWSceneMesh mesh(device, b);
        SCOPED_TRACE(seed);
        EXPECT_EQ(mesh.vertices()->label(), "Procedural world surfaces");
        EXPECT_EQ(mesh.indices()->label(), "Procedural world topology");
        ASSERT_EQ(mesh.vertices()->length(), b.vertices.size() * 64);
        EXPECT_EQ(std::memcmp(mesh.vertices()->contents(), b.vertices.data(), mesh.vertices()->length()), 0);

        const auto indices = indicesOf(mesh);
        const auto solid = int64_t(b.solidIndices.size());
        EXPECT_EQ(mesh.solid(), (PWMeshRange{0, solid, {}, 0}));
        EXPECT_EQ(mesh.translucent(), (PWMeshRange{solid, int64_t(b.translucentIndices.size()), {}, 0}));
        ASSERT_EQ(int64_t(indices.size()), mesh.translucent().start + mesh.translucent().count);
        EXPECT_TRUE(std::equal(b.solidIndices.begin(), b.solidIndices.end(), indices.begin()));
        EXPECT_TRUE(std::equal(b.translucentIndices.begin(), b.translucentIndices.end(), indices.begin() + solid));

        ASSERT_EQ(mesh.translucentParts().size(), b.translucentParts.size());
        if (!mesh.translucentParts().empty()) { EXPECT_EQ(mesh.translucentParts().front().start, solid); }
        for (size_t k = 0; k < b.translucentParts.size(); ++k) {
            const PWMeshRange& part = mesh.translucentParts()[k];
            EXPECT_EQ(part.start, b.translucentParts[k].start + solid);
            EXPECT_EQ(part.count, b.translucentParts[k].count);
            EXPECT_EQ(part.center, b.translucentParts[k].center);
            EXPECT_LE(part.start + part.count, int64_t(indices.size()));
            // The part's indices are its own: every vertex they name carries its material.
            for (int64_t i = part.start; i < part.start + part.count; ++i)
                ASSERT_EQ(int64_t(b.vertices[indices[size_t(i)]].position.w), part.material);
        }
        EXPECT_EQ(mesh.botanicalCenters(), b.botanicalCenters);

        // The same primitives build the same bytes.
        const PWSceneMesh again(device, mixedBuild(seed, seed % 3 == 0));
        EXPECT_EQ(indicesOf(again), indices);
        EXPECT_EQ(std::memcmp(again.vertices()->contents(), mesh.vertices()->contents(), mesh.vertices()->length()), 0);
    }
}

TEST(PWSceneMesh, AllSolidHasAnEmptyTranslucentRangeAtTheEnd)
{
    gpu::RecordingDevice device;
    PWSceneMeshBuilder b(11, 0);
    b.appendCeilingPlane(3, 2, {{1, 1, 1}, 0, 4.0f, 0, 0, 0});   // material 4 is solid in silk
    b.appendFarPlane(2, 2, {{1, 1, 1}, 0, 12.0f, 0, 0, 0});
    const PWSceneMesh mesh(device, b);
    EXPECT_EQ(mesh.translucent(), (PWMeshRange{60, 0, {}, 0}));
    EXPECT_TRUE(mesh.translucentParts().empty());
    EXPECT_EQ(mesh.indices()->length(), 60u * 4);
}

TEST(PWSceneMesh, AnEmptyBuildIsRefused)
{
    gpu::RecordingDevice device;
    PWSceneMeshBuilder empty(0, 1);
    empty.botanicalCenters.push_back({1, 2, 3, 4});   // centres alone are no mesh
    try {
        const PWSceneMesh mesh(device, empty);
        ADD_FAILURE() << "an empty mesh was built";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "procedural world mesh");
    }
}

} // namespace
