#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"
#include "visuals/framework/AudioLanesVisualBackend.h"
#include "visuals/framework/VisualSimulationDriver.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

// The audio-lanes world on llvmpipe, rendering into an rgba16Float scene texture.
class AudioLanesWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("frames");
        world = std::make_unique<AudioLanesVisualBackend>(*device, id, VisualQualityTier::standard, clock);
        world->reset(visualWorldSeed(id));
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "scene"));
        silent.sceneMotion = 0.25f;
        loud.sceneMotion = 0.25f;
        loud.audio.activity = AudioActivityState::active;
        loud.audio.energy = 1.0f;
        loud.audio.captureHostTime = clock.now();
        loud.musicalDynamics.bandDrive = {1.0f, 0.6f, 0.4f, 0.9f};
        loud.musicalDynamics.rhythmDrive = {0.9f, 0.5f, 0.3f, 0.7f};
    }

    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    void frame(const VisualFrameInput& input, double delta)
    {
        if (delta > 0) time += delta;
        auto buffer = queue->makeCommandBuffer("frame");
        world->encodeFixedStepFrame(input, target, *buffer, time, delta);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
    }

    std::vector<uint8_t> pixels() { return device->readPixels(*target); }

    // Red, green or blue (channel 0, 1, 2) of a pixel, row 0 at the top.
    float channel(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y, int c)
    {
        uint16_t h;
        std::memcpy(&h, bytes.data() + (size_t(y) * width + x) * 8 + size_t(c) * 2, 2);
        return velorama::testing::halfToFloat(h);
    }

    static constexpr uint32_t width = 96, height = 64;
    const VisualSystemID id{"local.tolvik.velorama.visual.audio-lanes"};
    ManualClock clock{2000.0};
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<AudioLanesVisualBackend> world;
    std::shared_ptr<gpu::Texture> target;
    VisualFrameInput silent, loud;
    double time = 5.0;
};

TEST_F(AudioLanesWorld, RetainedFrameIsShownAgainUnchanged)
{
    frame(loud, 0.0);
    const auto drawn = pixels();
    const uint64_t steps = world->simulatedSteps();

    // Scribble over the target, so only a real copy can bring the picture back.
    {
        auto buffer = queue->makeCommandBuffer("scribble");
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {1, 0, 1, 1};
        buffer->makeRenderCommandEncoder(pass, "scribble").endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
    }
    ASSERT_NE(pixels(), drawn);

    // Half a step at 120 Hz: no step is due, and silence would draw differently.
    frame(silent, 1.0 / 120.0);
    EXPECT_EQ(pixels(), drawn);
    EXPECT_EQ(world->simulatedSteps(), steps);

    // The next frame owes a step: the silent world is drawn and retained.
    frame(silent, 1.0 / 120.0);
    EXPECT_EQ(world->simulatedSteps(), steps + 1);
    const auto silentPicture = pixels();
    EXPECT_NE(silentPicture, drawn);
    frame(loud, 1.0 / 120.0);
    EXPECT_EQ(pixels(), silentPicture);
}

TEST_F(AudioLanesWorld, MetersFollowTheAudioLanes)
{
    // The bass meter is the first of nine columns in the lower part; this pixel
    // lies low in it, lit by any bass lane above about 0.3.
    const uint32_t x = width / 18, y = height - 4;
    frame(silent, 0.0);
    const auto quiet = pixels();
    frame(loud, 1.0 / 60.0);
    const auto driven = pixels();
    EXPECT_LT(channel(quiet, x, y, 0), 0.1f);
    EXPECT_GT(channel(driven, x, y, 0), 0.3f);
    EXPECT_GT(channel(driven, x, y, 0), channel(driven, x, y, 2));   // bass is drawn warm

    for (const auto& bytes : {quiet, driven})
        for (uint32_t py = 0; py < height; py += 7)
            for (uint32_t px = 0; px < width; px += 5)
                for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(channel(bytes, px, py, c)));
}

TEST_F(AudioLanesWorld, EachRhythmEventPulsesOnce)
{
    frame(loud, 0.0);
    AudioRhythmEvent kick;
    kick.sequence = 11;
    kick.strength = 0.9f;
    kick.captureHostTime = clock.now();
    loud.audio.recentRhythmEvents = {kick};
    frame(loud, 1.0 / 60.0);
    EXPECT_NEAR(world->rhythmPulse(), 0.9f, 1e-6);

    // The same event in later snapshots is not taken again: the ring decays.
    for (int i = 0; i < 30; ++i) frame(loud, 1.0 / 60.0);
    EXPECT_LT(world->rhythmPulse(), 0.9f * std::exp(-29.0 / 60.0 / 0.35) + 1e-3);
    EXPECT_EQ(world->simulatedSteps(), 31u);
}

} // namespace
