// The reactive scene worlds drawn by the 2-D scene backend on llvmpipe at
// 640 × 360, through the fixed-step driver as the output drives them, in
// silence and under a 120 BPM kick train. Set VELORAMA_SCENE_FRAMES to a
// folder to keep the frames as PNG pictures.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"
#include "support/PngWriter.h"
#include "support/WorldTestNames.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ReactiveScenePalette.h"
#include "visuals/worlds/Scene2DVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace velorama;

namespace {

constexpr uint32_t width = 640, height = 360;

struct Rgb {
    float r = 0, g = 0, b = 0;
    float brightness() const { return std::max({r, g, b}); }
};

// One frame of music at `time`: a kick on every beat at 120 BPM with its
// bands, energy, onset and a rippling waveform, decaying between beats.
VisualFrameInput kickTrainInput(double time, const Clock& clock)
{
    const double phase = std::fmod(time, 0.5) / 0.5;
    const float kick = float(std::exp(-phase * 6.0));
    VisualFrameInput input;
    input.intensity = 0.85f;
    input.audio.activity = AudioActivityState::active;
    input.audio.captureHostTime = clock.now();
    input.audio.bass = 0.35f + 0.9f * kick;
    input.audio.mid = 0.4f + 0.2f * kick;
    input.audio.treble = 0.3f;
    input.audio.energy = 0.45f + 0.45f * kick;
    input.audio.onsetStrength = kick;
    input.audio.kickLikelihood = kick;
    for (size_t i = 0; i < input.audio.waveform.size(); ++i)
        input.audio.waveform[i] = (0.25f + 0.5f * kick) * float(std::sin(double(i) * 0.55 + time * 9.0));
    return input;
}

class ReactiveSceneRendering : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("frames");
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "scene"));
    }
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    std::unique_ptr<Scene2DVisualBackend> makeWorld()
    {
        const VisualSystemID id{GetParam()};
        // Economy keeps the quiet figures inside this small frame, clear of its corners.
        auto world =
            std::make_unique<Scene2DVisualBackend>(*device, id, VisualQualityTier::economy, width, height, clock);
        world->reset(visualWorldSeed(id));
        return world;
    }

    // Plays `seconds` of frames at 60 Hz, music or silence, cueing an impact
    // on every fourth beat as the session would; returns the last picture.
    std::vector<uint8_t> play(Scene2DVisualBackend& world, double seconds, bool music)
    {
        double time = 10.0;
        int beat = -1;
        const int frames = int(seconds * 60.0);
        for (int frame = 0; frame <= frames; ++frame) {
            const double delta = frame == 0 ? 0.0 : 1.0 / 60.0;
            time += delta;
            VisualFrameInput input = music ? kickTrainInput(time, clock) : VisualFrameInput{};
            if (music && int(time / 0.5) != beat) {
                beat = int(time / 0.5);
                world.trigger(beat % 4 == 0 ? PerformanceArcState::impact : PerformanceArcState::release);
            }
            auto buffer = queue->makeCommandBuffer("frame");
            world.encodeFixedStepFrame(input, target, *buffer, time, delta);
            buffer->commit();
            EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        }
        return device->readPixels(*target);
    }

    // Row 0 is the top row.
    static Rgb pixel(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y)
    {
        float c[3];
        for (int i = 0; i < 3; ++i) {
            uint16_t h;
            std::memcpy(&h, bytes.data() + (size_t(y) * width + x) * 8 + size_t(i) * 2, 2);
            c[i] = velorama::testing::halfToFloat(h);
        }
        return {c[0], c[1], c[2]};
    }

    static void keep(const std::vector<uint8_t>& bytes, const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_SCENE_FRAMES");
        if (!folder || !*folder) return;
        std::vector<uint8_t> rgb;
        rgb.reserve(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const Rgb p = pixel(bytes, x, y);
                for (float v : {p.r, p.g, p.b}) rgb.push_back(uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
            }
        velorama::testing::writePng(std::filesystem::path(folder) / (name + ".png"), width, height, rgb);
    }

    static std::string slug() { return velorama::testing::worldSlug(GetParam()); }

    ManualClock clock{500.0};
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;
};

TEST_P(ReactiveSceneRendering, NightCornersLitCentreAndTheMusicShows)
{
    auto quietWorld = makeWorld();
    const auto quiet = play(*quietWorld, 1.25, false);
    auto musicWorld = makeWorld();
    const auto music = play(*musicWorld, 1.25, true);
    keep(quiet, slug() + "-silence");
    keep(music, slug() + "-music");

    // The scene's night, not the backend's clear colour, fills what nothing lights.
    const auto night = reactiveScenePalette::night;
    for (auto [x, y] : {std::pair{0u, 0u}, {width - 1, 0u}, {0u, height - 1}, {width - 1, height - 1}}) {
        const Rgb corner = pixel(quiet, x, y);
        EXPECT_NEAR(corner.r, night.red, 0.008) << x << "," << y;
        EXPECT_NEAR(corner.g, night.green, 0.008) << x << "," << y;
        EXPECT_NEAR(corner.b, night.blue, 0.008) << x << "," << y;
    }
    for (const auto& picture : {quiet, music}) {
        // Something bright within a fifth of the frame of the centre.
        float brightest = 0.0f;
        for (uint32_t y = height * 3 / 10; y < height * 7 / 10; ++y)
            for (uint32_t x = width * 3 / 10; x < width * 7 / 10; ++x)
                brightest = std::max(brightest, pixel(picture, x, y).brightness());
        EXPECT_GT(brightest, 0.3f);
    }

    size_t differing = 0;
    for (uint32_t y = 0; y < height; y += 2)
        for (uint32_t x = 0; x < width; x += 2) {
            const Rgb a = pixel(quiet, x, y), b = pixel(music, x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.05f) ++differing;
        }
    EXPECT_GT(differing, size_t(width * height / 4 / 50));   // more than 2 % of the picture
}

INSTANTIATE_TEST_SUITE_P(Worlds, ReactiveSceneRendering,
                         ::testing::Values("local.velorama.visual.stellar-conduit",
                                           "local.velorama.visual.geometry",
                                           "local.velorama.visual.laser-cathedral"),
                         [](const auto& info) { return velorama::testing::worldTestName(info.param); });

} // namespace
