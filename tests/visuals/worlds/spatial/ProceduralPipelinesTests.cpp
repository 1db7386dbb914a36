// The shared scene meshes: one per device, style and detail while a backend
// holds it, the four most recent keys remembered, released meshes rebuilt.

#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include "platform/gpu/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

using namespace velorama;

namespace {

std::string keyOf(const gpu::Device& device, int64_t style, bool high)
{
    return std::to_string(device.registryID()) + ":" + std::to_string(style) + ":" + (high ? "1" : "0");
}

TEST(ProceduralPipelines, BackendsOfOneStyleShareItsMesh)
{
    gpu::RecordingDevice device, other;
    const auto first = ProceduralPipelines::sharedSceneMesh(device, 14, false);
    const auto second = ProceduralPipelines::sharedSceneMesh(device, 14, false);
    EXPECT_EQ(first, second);
    // Each detail and each device has its own mesh.
    const auto high = ProceduralPipelines::sharedSceneMesh(device, 14, true);
    EXPECT_NE(high, first);
    EXPECT_GT(high->vertices()->length(), first->vertices()->length());
    EXPECT_NE(ProceduralPipelines::sharedSceneMesh(other, 14, false), first);
    const auto recency = ProceduralPipelines::sceneMeshRecency();
    ASSERT_GE(recency.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(recency.end() - 3, recency.end()),
              (std::vector<std::string>{keyOf(device, 14, false), keyOf(device, 14, true), keyOf(other, 14, false)}));
    // A request moves its key to the end.
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 14, false), first);
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency().back(), keyOf(device, 14, false));
}

TEST(ProceduralPipelines, RemembersTheFourLatestKeys)
{
    gpu::RecordingDevice device;
    std::vector<std::shared_ptr<PWSceneMesh>> held;
    for (const int64_t style : {3, 4, 10, 14, 24}) held.push_back(ProceduralPipelines::sharedSceneMesh(device, style, false));
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency(),
              (std::vector<std::string>{keyOf(device, 4, false), keyOf(device, 10, false), keyOf(device, 14, false),
                                        keyOf(device, 24, false)}));
    // The first key fell out of the cache: asking again builds it anew, even
    // though a backend still holds the old mesh, and pushes out the next oldest.
    const auto rebuilt = ProceduralPipelines::sharedSceneMesh(device, 3, false);
    EXPECT_NE(rebuilt, held[0]);
    EXPECT_EQ(ProceduralPipelines::sceneMeshRecency().front(), keyOf(device, 10, false));
    // A remembered key whose mesh is held is found again.
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 24, false), held[4]);
}

TEST(ProceduralPipelines, ReleasedMeshesAreBuiltAgain)
{
    gpu::RecordingDevice device;
    std::weak_ptr<PWSceneMesh> released = ProceduralPipelines::sharedSceneMesh(device, 17, false);
    // The cache keeps no mesh alive.
    EXPECT_TRUE(released.expired());
    const auto fresh = ProceduralPipelines::sharedSceneMesh(device, 17, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ProceduralPipelines::sharedSceneMesh(device, 17, false), fresh);
    const auto recency = ProceduralPipelines::sceneMeshRecency();
    EXPECT_EQ(recency.back(), keyOf(device, 17, false));
    EXPECT_EQ(std::count(recency.begin(), recency.end(), keyOf(device, 17, false)), 1);
}

TEST(ProceduralPipelines, ConcurrentRequestsBuildOneMesh)
{
    gpu::RecordingDevice device;
    std::vector<std::future<std::shared_ptr<PWSceneMesh>>> requests;
    for (int n = 0; n < 4; ++n)
        requests.push_back(std::async(std::launch::async,
                                      [&] { return ProceduralPipelines::sharedSceneMesh(device, 23, true); }));
    std::vector<std::shared_ptr<PWSceneMesh>> meshes;
    for (auto& request : requests) {
        ASSERT_EQ(request.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        meshes.push_back(request.get());
    }
    for (const auto& mesh : meshes) EXPECT_EQ(mesh, meshes.front());
}

} // namespace
