// Built-in worlds embedded in Craft slots, drawn by a real 2-D scene world at
// 64 × 36 on the headless device: when a world is built, kept, rebuilt with
// its motion, retried after a failure, and how its encode is driven.

#include "CraftMediaRig.h"
#include "craft/compiler/CraftGPURecords.h"
#include "craft/renderer/CraftMediaSlots.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/worlds/Scene2DVisualBackend.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

using testing::CraftMediaRig;

// A 2-D scene world that also hands out and takes back a motion snapshot and
// counts its steps.
class ProbeWorld final : public GeneratedVisualBackend {
public:
    ProbeWorld(const CraftBuiltInWorldRequest& request, const Clock& clock)
        : GeneratedVisualBackend(request.device, request.world, request.tier, clock),
          scene_(std::make_unique<Scene2DVisualBackend>(request.device, request.world, request.tier, request.width,
                                                        request.height, clock))
    {
    }
    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override
    {
        return std::make_shared<VisualMotionSnapshot>();
    }
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override
    {
        ++steps;
        if (failEncode) throw GeneratedVisualBackendError::encoderCreation("the probe world");
        scene_->encode(input, target, commandBuffer, time, deltaTime);
    }
    uint64_t seed = 0;
    bool restored = false;
    int steps = 0;
    bool failEncode = false;

protected:
    void resetState(uint64_t s) override { seed = s; }
    void restoreState(const VisualMotionSnapshot&) override { restored = true; }

private:
    std::unique_ptr<Scene2DVisualBackend> scene_;
};

struct WorldLog {
    std::vector<CraftBuiltInWorldRequest> requests;
    std::vector<ProbeWorld*> worlds;
    std::optional<std::string> failWith;
};

struct BuiltInRig : CraftMediaRig {
    WorldLog log;
    std::unique_ptr<CraftMediaTextureProvider> slot = provider([this](const CraftBuiltInWorldRequest& request) {
        if (log.failWith) throw std::runtime_error(*log.failWith);
        log.requests.push_back(request);
        auto world = std::make_unique<ProbeWorld>(request, clock);
        log.worlds.push_back(world.get());
        return world;
    });
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("built-in test");
    CraftNode node = [] {
        CraftNode n = CraftNode::make(CraftNodeKind::builtInVisual);
        n.id = Uuid::nameBased("built-in node");
        n.visualSystemRawID = VisualSystemID::geometry().rawValue();
        return n;
    }();
    CraftBuiltInRenderContext context = [] {
        CraftBuiltInRenderContext c;
        c.width = 64, c.height = 36;
        c.deltaTime = 1.0 / 60.0;
        c.alreadyStepped = true;
        return c;
    }();

    std::shared_ptr<gpu::Texture> frame()
    {
        auto commands = queue->makeCommandBuffer("built-in frame");
        context.commandBuffer = commands.get();
        context.elapsedTime += context.deltaTime;
        auto texture = slot->builtInVisualTexture(node, &context);
        commands->commit();
        EXPECT_TRUE(commands->waitUntilCompleted(60.0));
        context.commandBuffer = nullptr;
        return texture;
    }
};

TEST(CraftBuiltInVisual, DrawsAKeptWorldIntoItsOwnHalfFloatTexture)
{
    BuiltInRig rig;
    // No context, or no world named: nothing is built or drawn.
    EXPECT_EQ(rig.slot->builtInVisualTexture(rig.node, nullptr), nullptr);
    CraftNode unnamed = rig.node;
    unnamed.visualSystemRawID.reset();
    {
        auto commands = rig.queue->makeCommandBuffer("unnamed");
        rig.context.commandBuffer = commands.get();
        EXPECT_EQ(rig.slot->builtInVisualTexture(unnamed, &rig.context), nullptr);
        rig.context.commandBuffer = nullptr;
    }
    EXPECT_TRUE(rig.log.requests.empty());

    const auto texture = rig.frame();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba16Float);
    EXPECT_EQ(texture->width(), 64u);
    EXPECT_EQ(texture->height(), 36u);
    const auto pixels = rig.device->readPixels(*texture);
    bool drawn = false;
    for (size_t i = 0; i + 7 < pixels.size(); i += 8) drawn |= testing::halfToFloat(uint16_t(pixels[i + 6] | pixels[i + 7] << 8)) > 0.5f;
    EXPECT_TRUE(drawn);

    // The seed folds the world id, then the node id in upper case.
    ASSERT_EQ(rig.log.worlds.size(), 1u);
    EXPECT_EQ(rig.log.worlds[0]->seed,
              fnv1a64(fnv1a64(0x14650fb0739d0383ull, VisualSystemID::geometry().rawValue()), rig.node.id.toString()));
    EXPECT_EQ(rig.log.worlds[0]->quality(), rig.context.quality);
    EXPECT_EQ(rig.log.requests[0].width, 64);

    // A missing world id afterwards leaves the texture as it is.
    EXPECT_EQ(rig.slot->builtInVisualTexture(unnamed, &rig.context), texture);
}

TEST(CraftBuiltInVisual, KeptAcrossFramesOfDifferingTiersAndRebuiltWithMotionOnResize)
{
    BuiltInRig rig;
    // The settings name the full simulation detail (ultra) while the renderer
    // runs at standard: the world is built with the renderer's tier and kept.
    rig.context.frame.rendering.simulation = RenderDetail::full;
    rig.context.quality = VisualQualityTier::standard;
    for (int i = 0; i < 100; ++i) rig.frame();
    EXPECT_EQ(rig.slot->builtInBuildCount(), 1u);
    EXPECT_EQ(rig.log.worlds.back()->steps, 100);

    const uint64_t seed = rig.log.worlds[0]->seed;
    rig.context.width = 80;
    const auto resized = rig.frame();   // the first world is released here
    EXPECT_EQ(resized->width(), 80u);
    ASSERT_EQ(rig.log.worlds.size(), 2u);
    EXPECT_TRUE(rig.log.worlds[1]->restored);
    EXPECT_EQ(rig.log.worlds[1]->seed, seed);

    // Another world starts fresh, with its own seed; the retired id reads as the depth point cloud.
    rig.node.visualSystemRawID = std::string(craftBuiltInWorld::retiredID);
    rig.frame();
    ASSERT_EQ(rig.log.requests.size(), 3u);
    EXPECT_EQ(rig.log.requests[2].world.rawValue(), craftBuiltInWorld::successorID);
    EXPECT_FALSE(rig.log.worlds[2]->restored);
    EXPECT_NE(rig.log.worlds[2]->seed, seed);
}

TEST(CraftBuiltInVisual, FailedBuildsRetryAfterTwoSecondsAndEncodeErrorsKeepTheTexture)
{
    BuiltInRig rig;
    const auto first = rig.frame();
    ASSERT_TRUE(first);

    // Switching to a world the factory cannot build: its message, the old texture, no retry for 2 s.
    rig.log.failWith = "missing authored backend for a high-fidelity scene augmentation";
    rig.node.visualSystemRawID = "local.tolvik.velorama.visual.fiber-nebula";
    EXPECT_EQ(rig.frame(), first);
    EXPECT_EQ(rig.slot->playbackIssue(), *rig.log.failWith);
    rig.log.failWith = "built again too soon";
    rig.clock.advance(1.9);
    EXPECT_EQ(rig.frame(), first);
    EXPECT_EQ(rig.slot->playbackIssue(), "missing authored backend for a high-fidelity scene augmentation");
    rig.log.failWith.reset();
    rig.clock.advance(0.2);
    const auto rebuilt = rig.frame();
    EXPECT_NE(rebuilt, first);
    EXPECT_FALSE(rig.slot->playbackIssue());

    // An encode error sets the issue, yet the texture is returned; the next good frame clears it.
    rig.log.worlds.back()->failEncode = true;
    EXPECT_EQ(rig.frame(), rebuilt);
    ASSERT_TRUE(rig.slot->playbackIssue());
    EXPECT_NE(rig.slot->playbackIssue()->find("probe world"), std::string::npos);
    rig.log.worlds.back()->failEncode = false;
    EXPECT_EQ(rig.frame(), rebuilt);
    EXPECT_FALSE(rig.slot->playbackIssue());
}

TEST(CraftBuiltInVisual, StepsDirectlyOrThroughTheFixedStepDriver)
{
    BuiltInRig rig;
    rig.context.deltaTime = 1.0 / 30.0;
    rig.context.alreadyStepped = true;
    rig.frame();
    EXPECT_EQ(rig.log.worlds[0]->steps, 1);
    // Through the driver a 1/30 s frame runs its 1/60 s steps.
    rig.context.alreadyStepped = false;
    for (int i = 0; i < 10; ++i) rig.frame();
    EXPECT_GE(rig.log.worlds[0]->steps, 1 + 15);
}

} // namespace
} // namespace velorama
