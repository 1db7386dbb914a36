/*
 * Checks the per-device mesh cache, the mesh resource it hands out and the joint store of
 * articulated rigs. The cache keeps only weak references, so the tests hold the shared pointers
 * themselves and drop them to see what a lookup, and then a prune, reports. The resource test
 * rebuilds a good mesh with bad arguments and expects the constructor to throw. The rig test fills
 * the fixed joint array to its limit and then starts a new frame over the old data.
 */
#include "platform/gpu/Buffer.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/ArticulatedRigFrame.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

// A still triangle whose buffers hold exactly its records.
std::shared_ptr<GeneratedVisualMeshResource> triangle(gpu::Device& device, int64_t frames = 1)
{
    ProceduralMesh mesh;
    mesh.vertices = {MeshVertex{{0, 0, 0, 1}, {0, 0, 1, 0}, {1, 1, 1, 1}}, MeshVertex{{1, 0, 0, 1}, {0, 0, 1, 0}, {1, 1, 1, 1}},
                     MeshVertex{{0, 1, 0, 1}, {0, 0, 1, 0}, {1, 1, 1, 1}}};
    mesh.indices = {0, 1, 2};
    // No contents are passed for the vertices, since the tests look only at the length: one frame
    // takes 3 vertices of 48 bytes, 144 in all. The indices take 12 bytes.
    auto vertices = device.makeBuffer(size_t(frames) * 3 * sizeof(MeshVertex), gpu::StorageMode::shared);
    auto indices = device.makeBuffer(3 * sizeof(uint32_t), gpu::StorageMode::shared, mesh.indices.data());
    return std::make_shared<GeneratedVisualMeshResource>(mesh, vertices, indices, frames, 2.0f);
}

} // namespace

TEST(GeneratedVisualMeshLibrary, OneLibraryPerDeviceWithItsOwnCaches)
{
    gpu::RecordingDevice first, second;
    auto& a = GeneratedVisualMeshLibrary::shared(first);
    EXPECT_EQ(&GeneratedVisualMeshLibrary::shared(first), &a);
    auto& b = GeneratedVisualMeshLibrary::shared(second);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(&b.device(), &second);

    auto jelly = triangle(first);
    a.storeMesh(VisualSystemID::abyssalCrown(), jelly);
    EXPECT_EQ(a.cachedMesh(VisualSystemID::abyssalCrown()), jelly);
    EXPECT_EQ(b.cachedMesh(VisualSystemID::abyssalCrown()), nullptr);
}

TEST(GeneratedVisualMeshLibrary, PruneKeepsHeldResourcesAndDropsReleasedOnes)
{
    gpu::RecordingDevice device;
    auto& library = GeneratedVisualMeshLibrary::shared(device);

    library.prune();   // nothing cached: nothing changes
    EXPECT_EQ(library.cachedMeshCount(), 0u);
    EXPECT_FALSE(library.hasReefCache());

    auto held = triangle(device);
    library.storeMesh(VisualSystemID::abyssalCrown(), held);
    library.storeMesh(VisualSystemID::tidalHorizon(), triangle(device));   // released at once
    EXPECT_EQ(library.cachedMesh(VisualSystemID::tidalHorizon()), nullptr) << "the library holds nothing strongly";
    library.prune();
    // The remaining entry is the one `held` keeps alive; the other resource died with its
    // temporary at the end of the store call.
    EXPECT_EQ(library.cachedMeshCount(), 1u);
    EXPECT_EQ(library.cachedMesh(VisualSystemID::abyssalCrown()), held);

    // This vector owns the pieces, so resetting one of its elements below destroys that resource
    // while the cache still has its entry.
    std::vector<GeneratedVisualMeshLibrary::ReefAsset> reef = {{triangle(device), 0, 12}, {triangle(device), 3, 4}};
    library.storeReefAssets(reef);
    library.prune();
    ASSERT_TRUE(library.cachedReefAssets());
    EXPECT_EQ(library.cachedReefAssets()->at(1).kind, 3u);
    EXPECT_EQ(library.cachedReefAssets()->at(1).instances, 4);

    // One dead piece: the reef is not reused in part, and the prune forgets it whole.
    reef[1].resource.reset();
    // The lookup refuses the whole set but does not erase it, which is why hasReefCache stays true
    // until the prune.
    EXPECT_FALSE(library.cachedReefAssets());
    EXPECT_TRUE(library.hasReefCache());
    library.prune();
    EXPECT_FALSE(library.hasReefCache());
    EXPECT_TRUE(reef[0].resource) << "the live piece is still the world's";
}

TEST(GeneratedVisualMeshLibrary, ResourcesRefuseBuffersThatDoNotMatchTheirMesh)
{
    gpu::RecordingDevice device;
    const auto good = triangle(device, 4);
    EXPECT_EQ(good->animationFrames(), 4);
    EXPECT_EQ(good->vertexBuffer()->length(), 4u * 3u * 48u);

    // Passing means the constructor throws before ADD_FAILURE is reached. An exception of another
    // type is not caught here and fails the test.
    auto check = [&](std::shared_ptr<gpu::Buffer> vertices, std::shared_ptr<gpu::Buffer> indices, int64_t frames,
                     float duration) {
        try {
            GeneratedVisualMeshResource(good->mesh(), std::move(vertices), std::move(indices), frames, duration);
            ADD_FAILURE() << "a mismatched resource was made";
        } catch (const GeneratedVisualBackendError& e) {
            EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        }
    };
    // The buffer holds 4 frames, 576 bytes, and 3 frames need 432. A buffer that is too long is
    // refused as well, so the length must match exactly.
    check(good->vertexBuffer(), good->indexBuffer(), 3, 1.0f);            // one frame short
    // Three 32-bit indices need 12 bytes, not 8.
    check(good->vertexBuffer(), device.makeBuffer(8, gpu::StorageMode::shared), 4, 1.0f);
    check(good->vertexBuffer(), good->indexBuffer(), 0, 1.0f);
    // Comparisons with NaN are false, so a plain "duration <= 0" test would let this value
    // through.
    check(good->vertexBuffer(), good->indexBuffer(), 4, std::nanf(""));
    check(good->vertexBuffer(), good->indexBuffer(), INT64_MAX / 2, 1.0f);  // must not wrap to a small size
    check(nullptr, good->indexBuffer(), 4, 1.0f);
}

TEST(ArticulatedRigFrame, StartsZeroedAndRefusesTheJointPastItsCapacity)
{
    ArticulatedRigFrame frame;
    EXPECT_EQ(frame.jointCount, 0);
    EXPECT_EQ(frame.uniforms, ArticulatedRigUniforms{});
    for (const auto& joint : frame.joints) EXPECT_EQ(joint, ArticulatedRigJoint{});
    EXPECT_TRUE(frame.jointBytes().empty());

    const ArticulatedRigJoint joint{{1, 2, 3, 0.5f}, {4, 5, 6, 1}};
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(frame.append(joint)) << i;
    const ArticulatedRigJoint extra{{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_FALSE(frame.append(extra));
    EXPECT_EQ(frame.jointCount, 256);
    // The refused joint must not overwrite the last slot: 256 joints of 32 bytes give the 8192
    // bytes checked next.
    EXPECT_EQ(frame.joints.back(), joint);
    EXPECT_EQ(frame.jointBytes().size(), 8192u);

    // A new frame rewrites in place: stale joints stay but are not uploaded.
    frame.beginFrame();
    // After beginFrame the next append lands in slot 0, so one joint is uploaded while slot 1
    // still holds its old value.
    ASSERT_TRUE(frame.append(extra));
    EXPECT_EQ(frame.jointBytes().size(), 32u);
    EXPECT_EQ(frame.joints[1], joint);
}
