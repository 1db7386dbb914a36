// The 2-D scene backend against the recording device: cues, reset, the
// simulation-only step, the depth-and-stencil surface and the pass it records.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ParticleUniverseScene.h"
#include "visuals/worlds/Scene2DVisualBackend.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

// Holds a 2-D backend on a device that records passes, so tests can check what was encoded. `step`
// encodes straight into the backend, without the fixed-step driver, while `particles` reaches into
// the scene to see whether it moved.
class Scene2DBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<Scene2DVisualBackend>(device, VisualSystemID::stellarConduit(),
                                                       VisualQualityTier::economy, 640, 360, clock);
        world->reset(visualWorldSeed(world->systemID()));
        target = makeTarget(640, 360);
    }

    std::shared_ptr<gpu::Texture> makeTarget(uint32_t w, uint32_t h)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "scene"));
    }

    // One encode, committed; returns the command buffer for its recorded passes.
    std::shared_ptr<gpu::CommandBuffer> step(const VisualFrameInput& input, double time,
                                             const std::shared_ptr<gpu::Texture>& into)
    {
        // The caller supplies absolute times, which must rise from step to step for the scene to
        // advance; the 1/60 delta stays the same whatever the gap between them.
        auto buffer = queue->makeCommandBuffer("step");
        world->encode(input, into, *buffer, time, 1.0 / 60.0);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(5.0));
        return buffer;
    }

    // The cast is by reference, so it throws std::bad_cast if the backend holds another kind of
    // scene, instead of handing back null.
    ParticleUniverseScene& particles() { return dynamic_cast<ParticleUniverseScene&>(world->scene()); }

    // Declaration order matters: the queue's initialiser uses the device, and members are
    // destroyed in reverse, so the world and target go before the queue and device.
    ManualClock clock{100.0};
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("frames");
    std::unique_ptr<Scene2DVisualBackend> world;
    std::shared_ptr<gpu::Texture> target;
    const VisualFrameInput rest;
};

TEST_F(Scene2DBackend, CuesKickTheDrives)
{
    struct Case {
        PerformanceArcState cue;
        float pulse, build, breakdown;   // from 0.3, 0.5, 0.2
    };
    const Case cases[] = {
        {PerformanceArcState::calm, 0.3f, 0.5f, 0.2f},    {PerformanceArcState::groove, 0.3f, 0.5f, 0.2f},
        {PerformanceArcState::lift, 0.3f, 0.5f, 0.2f},    {PerformanceArcState::build, 0.3f, 0.5f, 0.2f},
        {PerformanceArcState::preDrop, 0.3f, 1.0f, 0.2f}, {PerformanceArcState::impact, 1.0f, 0.0f, 0.2f},
        {PerformanceArcState::peak, 0.3f, 0.0f, 1.0f},    {PerformanceArcState::release, 0.72f, 0.5f, 0.2f},
    };
    ReactiveVisualScene& scene = world->scene();
    for (const auto& c : cases) {
        scene.eventPulse = 0.3f;
        scene.buildDrive = 0.5f;
        scene.breakdownDrive = 0.2f;
        world->trigger(c.cue);
        EXPECT_EQ(scene.eventPulse, c.pulse) << rawValue(c.cue);
        EXPECT_EQ(scene.buildDrive, c.build) << rawValue(c.cue);
        EXPECT_EQ(scene.breakdownDrive, c.breakdown) << rawValue(c.cue);
    }
    // Release raises the pulse to at least 0.72 and never lowers it: 0.3 became 0.72 in the table,
    // but 0.9 stays 0.9.
    scene.eventPulse = 0.9f;
    world->trigger(PerformanceArcState::release);
    EXPECT_EQ(scene.eventPulse, 0.9f);
}

TEST_F(Scene2DBackend, ResetDropsOnlyTheDriver)
{
    ReactiveVisualScene& scene = world->scene();
    auto buffer = queue->makeCommandBuffer("frame");
    // Going through the fixed-step entry point is what creates the driver that the reset must then
    // drop.
    world->encodeFixedStepFrame(rest, target, *buffer, 3.0, 0.0);
    buffer->commit();
    ASSERT_NE(world->simulationDriver(), nullptr);
    // The order counts: impact sets the pulse to 1 and the build to 0, then preDrop lifts the
    // build to 1. Swapped, the build would end at 0 and the check after the reset would fail.
    world->trigger(PerformanceArcState::impact);
    world->trigger(PerformanceArcState::preDrop);
    const ScenePoint where = particles().particles()[5].node->position;

    world->reset(12345);
    EXPECT_EQ(world->simulationDriver(), nullptr);
    // Compares addresses, so a reset that rebuilt an identical scene would fail too.
    EXPECT_EQ(&world->scene(), &scene);
    EXPECT_EQ(scene.eventPulse, 1.0f);
    EXPECT_EQ(scene.buildDrive, 1.0f);
    EXPECT_EQ(scene.lastTime, 3.0);
    EXPECT_EQ(particles().particles()[5].node->position, where);
}

TEST_F(Scene2DBackend, ASimulationOnlyStepMovesTheSceneButDrawsNothing)
{
    // This first step draws: it creates the depth surface and gives the scene a previous time to
    // measure from. Clearing the device afterwards leaves only the simulation step's passes, if
    // any, to be found.
    step(rest, 4.0, target);
    device.clear();
    const auto depth = world->depthStencilTexture();
    const ScenePoint before = particles().particles()[1].node->position;
    // Sets the pulse to 1, the starting value for the decay checked below.
    world->trigger(PerformanceArcState::impact);

    VisualFrameInput input;
    input.simulationOnly = true;
    input.sceneMotion = 1.0f;
    input.motionSurge = 0.5f;
    input.intensity = 0.3f;
    auto buffer = step(input, 4.05, target);

    EXPECT_TRUE(buffer->passes().empty());
    EXPECT_TRUE(device.passes().empty());
    EXPECT_EQ(world->depthStencilTexture(), depth);
    EXPECT_NE(particles().particles()[1].node->position, before);
    // The pulse falls by 1.8 per second over the time between the steps, 4.05 - 4.0 = 0.05 s,
    // giving 0.91. The 1/60 delta passed to encode would give 0.97 instead.
    EXPECT_NEAR(world->scene().eventPulse, 1.0f - 1.8f * 0.05f, 1e-5);
    EXPECT_EQ(world->scene().input.intensity, 0.3f);
    EXPECT_FLOAT_EQ(float(world->scene().speed), input.motionSpeedMultiplier());
    // The check above only shows that the scene uses the input's multiplier; this one pins its
    // value at 9 for this motion and surge, so a change to the formula is noticed.
    EXPECT_FLOAT_EQ(float(world->scene().speed), 3.0f * 3.0f);
}

TEST_F(Scene2DBackend, ADrawnStepClearsAndRendersOneScenePass)
{
    auto buffer = step(rest, 5.0, target);
    ASSERT_EQ(buffer->passes().size(), 1u);
    const auto& pass = buffer->passes()[0].renderPass;
    EXPECT_EQ(pass.colorAttachments[0].texture, target);
    EXPECT_EQ(pass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    EXPECT_EQ(pass.colorAttachments[0].storeAction, gpu::StoreAction::store);
    EXPECT_EQ(pass.colorAttachments[0].clearColor.red, 0.0015);
    EXPECT_EQ(pass.colorAttachments[0].clearColor.green, 0.001);
    EXPECT_EQ(pass.colorAttachments[0].clearColor.blue, 0.006);
    EXPECT_EQ(pass.colorAttachments[0].clearColor.alpha, 1.0);
    EXPECT_EQ(pass.depthAttachment.texture, world->depthStencilTexture());
    EXPECT_EQ(pass.depthAttachment.loadAction, gpu::LoadAction::clear);
    // Depth is cleared at the start of each pass and not kept after it, so nothing may rely on
    // reading it later.
    EXPECT_EQ(pass.depthAttachment.storeAction, gpu::StoreAction::dontCare);
    EXPECT_EQ(pass.depthAttachment.clearDepth, 1.0);

    const auto recorded = device.passes();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].label, "2-D scene");
    EXPECT_EQ(recorded[0].depthTarget, "2-D scene visual depth and stencil");
    // The background over the "over" state, then every node with "add".
    EXPECT_EQ(recorded[0].pipelines, (std::vector<std::string>{"2-D scene (over)", "2-D scene (add)"}));
    // Two draws mean that all nodes go out in one batch after the background; a draw per node
    // would raise this count.
    EXPECT_EQ(recorded[0].draws, 2u);
    // The scene took the target's size.
    EXPECT_EQ(world->scene().scaleMode, SceneScaleMode::resizeFill);
    EXPECT_EQ(world->scene().width(), 640.0);
}

TEST_F(Scene2DBackend, TheDepthSurfaceFollowsTheTargetSize)
{
    step(rest, 6.0, target);
    const auto first = world->depthStencilTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixelFormat(), gpu::PixelFormat::depth32Float_stencil8);
    EXPECT_EQ(first->width(), 640u);
    EXPECT_EQ(first->height(), 360u);
    EXPECT_EQ(first->descriptor().storageMode, gpu::StorageMode::private_);
    EXPECT_EQ(first->descriptor().usage, uint32_t(gpu::textureUsageRenderTarget));
    EXPECT_EQ(first->descriptor().mipmapLevelCount, 1u);

    // A different texture of the same size must not cause a new surface: the size decides, not the
    // target's identity.
    step(rest, 6.1, makeTarget(640, 360));
    EXPECT_EQ(world->depthStencilTexture(), first);

    auto smaller = makeTarget(320, 180);
    // A smaller target also replaces the surface, so it matches the target exactly instead of only
    // growing, and the scene is resized with it.
    step(rest, 6.2, smaller);
    ASSERT_NE(world->depthStencilTexture(), first);
    EXPECT_EQ(world->depthStencilTexture()->width(), 320u);
    EXPECT_EQ(world->scene().width(), 320.0);
}

// The surface must be obtained before the old one is let go and before a pass is begun, so that a
// failure leaves the backend as it was and the command buffer empty.
TEST_F(Scene2DBackend, AFailedSurfaceIsReportedAndTheOldOneKept)
{
    step(rest, 7.0, target);
    const auto kept = world->depthStencilTexture();
    auto buffer = queue->makeCommandBuffer("frame");
    try {
        // A target wider than the device allows (made by hand: the device would refuse it).
        auto wide = std::make_shared<gpu::Texture>(nullptr, 0,
                                                   gpu::TextureDescriptor::texture2D(
                                                       gpu::PixelFormat::rgba16Float, device.limits().maxTextureSize + 1,
                                                       16, gpu::textureUsageRenderTarget, "wide"));
        world->encode(rest, wide, *buffer, 7.1, 1.0 / 60.0);
        // FAIL records the failure and returns without throwing, so the catch below cannot swallow
        // it.
        FAIL() << "a surface wider than the device allows was made";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "2-D scene depth and stencil surface");
        // The payload is the bare resource name, and the message sets it into a full sentence, so
        // changing the name changes both expectations.
        EXPECT_STREQ(error.what(), "The GPU could not allocate 2-D scene depth and stencil surface.");
    }
    EXPECT_EQ(world->depthStencilTexture(), kept);
    EXPECT_TRUE(buffer->passes().empty());
}

} // namespace
