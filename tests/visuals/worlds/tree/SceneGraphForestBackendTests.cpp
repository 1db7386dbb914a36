// The scene-graph forest: its frame on a recording device (day cycle, tree,
// undergrowth and leaf counts, wind, phase, envelope, simulation-only frames,
// restore) and its pictures on llvmpipe under silence and a kick train. Set
// VELORAMA_SCENE_FRAMES to a folder to keep the pictures.

#include "model/catalog/MusicalJourneyChapter.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "support/PictureStatistics.h"
#include "support/PngWriter.h"
#include "visuals/worlds/tree/SceneGraphForestBackend.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace velorama {
namespace {

// Journey progress as the motion controller keeps it: bars over the total.
VisualMotionSnapshot atProgress(const SceneGraphForestBackend& backend, float progress)
{
    // Starting from the backend's own snapshot leaves its phase, seed and envelope as they are, so
    // restoring the result moves the journey alone. Bars and progress are set together and must
    // agree: progress 0.25 goes with a quarter of the total bars.
    VisualMotionSnapshot snapshot = *backend.motionSnapshot();
    const double total = musicalJourneyTotalBars(musicalJourneyChapters(VisualSystemID::ridovevGarden()));
    snapshot.journeyState.bars = double(progress) * total;
    snapshot.journeyState.progress = progress;
    return snapshot;
}

// Runs the backend against a device that records passes instead of drawing them, so lights,
// instance counts and draw calls can be read back exactly. SetUp gives each test a fresh backend,
// which the test then moves on with frame() or at().
class SceneGraphForestFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        kicks = testing::analysedSnapshot(clock, true);
        make(ForestRenderingSettings{});
    }

    // Replaces the backend, so phase and envelope start over between runs that must not influence
    // each other. The seed 7 is what the restore test later expects to find in the snapshot.
    void make(std::optional<ForestRenderingSettings> settings)
    {
        backend = std::make_unique<SceneGraphForestBackend>(device, VisualQualityTier::economy, settings, clock);
        backend->reset(7);
    }

    VisualFrameInput input(bool music) const
    {
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        in.audio = music ? kicks : AudioFeaturesSnapshot::silent();
        return in;
    }

    void frame(const VisualFrameInput& in, double dt = 1.0 / 60.0, bool withTarget = true)
    {
        auto buffer = queue->makeCommandBuffer("forest frame");
        backend->encode(in, withTarget ? target : nullptr, *buffer, 0.0, dt);
        buffer->commit();
    }

    // Jumps to a journey position, then encodes a frame with a zero time step: the frame brings
    // lights, camera and sky up to date while the journey stays at the value just restored.
    void at(float progress)
    {
        backend->restore(atProgress(*backend, progress));
        frame(input(false), 0.0);
    }

    // Members are destroyed from the bottom up, so the backend goes before the target, queue,
    // device and clock it was built with. Keep it declared last.
    ManualClock clock{500.0};
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("forest");
    std::shared_ptr<gpu::Texture> target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget, "forest target"));
    AudioFeaturesSnapshot kicks = AudioFeaturesSnapshot::silent();
    std::unique_ptr<SceneGraphForestBackend> backend;
};

TEST_F(SceneGraphForestFrames, TheDayFollowsTheJourney)
{
    // day and glow are factors for the formulas below, not values the backend reports. With day 0
    // and glow 0.5 the red of the clear colour is 0.025 + 0.015 = 0.04; with day 1 and glow 0 it
    // is 0.16 + 0.025 = 0.185.
    struct Case {
        float progress;
        float day;
        float glow;
    };
    const float dawnEnd = 0.21875f;
    for (const Case& c : {Case{0.0f, 0.0f, 0.5f}, Case{0.1f, 0.0f, 0.5f}, Case{dawnEnd, 0.0f, 0.5f},
                          Case{0.578125f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(c.progress);
        at(c.progress);
        ASSERT_NEAR(backend->journeyState()->progress, c.progress, 1e-5f);
        // Each light keeps a floor at night: the sun runs from 0.18 to 3.58, the environment from
        // 0.1 to 0.85, the fill from 0.25 to 0.8 and the rim from 0.5 to 1.9.
        EXPECT_NEAR(backend->sun().intensity, 3.4f * c.day + 0.18f, 1e-5f);
        EXPECT_NEAR(backend->scene().environmentIntensity, 0.75f * c.day + 0.1f, 1e-5f);
        EXPECT_NEAR(backend->fill().intensity, 0.55f * c.day + 0.25f, 1e-5f);
        EXPECT_NEAR(backend->rim().intensity, 1.4f * c.day + 0.5f, 1e-5f);
        EXPECT_NEAR(backend->renderer().clearColor.x, 0.16f * c.day + 0.025f + 0.03f * c.glow, 1e-5f);
        EXPECT_NEAR(backend->renderer().clearColor.z, 0.29f * c.day + 0.075f, 1e-5f);
        EXPECT_NEAR(backend->skyMaterial().color.x, 0.55f + 0.45f * c.day, 1e-5f);
    }
    // At f = 0 the sun stands 0.08 rad below the horizon, at 20 units.
    at(0.0f);
    // About -1.60 here and -9.19 for x in the next line: the height needs the elevation alone, x
    // also the heading of -2.05 rad.
    EXPECT_NEAR(backend->sun().position.y, 20.0f * std::sin(-0.08f), 1e-4f);
    EXPECT_NEAR(backend->sun().position.x, 20.0f * std::cos(-2.05f) * std::cos(-0.08f), 1e-4f);
    // The camera circles with the progress and the sky dome follows it.
    at(0.25f);
    EXPECT_NEAR(backend->camera().position.x, 0.38f, 1e-5f);
    EXPECT_NEAR(backend->camera().position.z, 7.2f, 1e-5f);
    EXPECT_EQ(backend->sky().position(), backend->camera().position);
    EXPECT_EQ(backend->camera().fieldOfViewDegrees, 50.0f);
    EXPECT_NEAR(backend->camera().aspect, 160.0f / 90.0f, 1e-6f);
}

TEST_F(SceneGraphForestFrames, GrowthDensityPicksTheTreesAndBadValuesCountAsAbsent)
{
    struct Case {
        std::optional<double> density;
        size_t trees;
    };
    // Between 0 and 1 the count runs from 4 to 10, so 0.5 gives 4 + 3 = 7. Finite values outside
    // are clamped, -3 to 4 trees and 40 to 10, whereas NaN and the infinities fall back to the 8
    // trees of a missing parameter.
    for (const Case& c : {Case{0.0, 4}, Case{1.0, 10}, Case{std::nullopt, 8}, Case{0.5, 7}, Case{-3.0, 4},
                          Case{40.0, 10}, Case{NAN, 8}, Case{INFINITY, 8}, Case{-INFINITY, 8}}) {
        VisualFrameInput in = input(false);
        if (c.density) in.parameters["growthDensity"] = *c.density;
        frame(in);
        for (const auto& part : backend->treeParts()) {
            EXPECT_EQ(part->drawCount(), c.trees) << (c.density ? *c.density : -99.0);
        }
    }
    // Undergrowth follows the particle detail: trunc(30 s).
    for (auto [detail, count] : {std::pair{RenderDetail::full, size_t(30)}, std::pair{RenderDetail::low, size_t(16)}}) {
        VisualFrameInput in = input(false);
        in.rendering.particles = detail;
        frame(in);
        for (const auto& mesh : backend->undergrowth()) {
            EXPECT_EQ(mesh->drawCount(), std::min<size_t>(count, size_t(30.0f * renderDetailScale(detail))));
            EXPECT_EQ(mesh->drawCount(), size_t(std::trunc(30.0f * renderDetailScale(detail))));
        }
    }
}

TEST_F(SceneGraphForestFrames, WindOffStillsTheTreesAndLeavesOffDropsTheLeaves)
{
    const auto treesStandStill = [this] {
        // Rebuilds each tree's matrix with a lean of zero and compares it exactly. That holds only
        // while the expected matrix is composed like the backend's: the turn of 1.2 rad per index
        // about y first (tree 3 gets 3.6), then the lean about z.
        for (size_t i = 0; i < SceneGraphForestBackend::treeInstanceCount; ++i) {
            const auto& placement = TreeWorldGenerator::placements()[i];
            const float k = placement.scale;
            const Matrix4 upright = composeInstanceMatrix(
                {placement.position.x, -0.015f, placement.position.z}, {k, k, k},
                Quaternion::fromAxisAngle({0, 0, 1}, 0.0f) * Quaternion::fromAxisAngle({0, 1, 0}, 1.2f * float(i)));
            if (!(backend->treeParts()[0]->instanceMatrix(i) == upright)) return false;
        }
        return true;
    };

    ForestRenderingSettings calm;
    calm.wind = false;
    calm.fallingLeaves = false;
    // The frame reads the input's settings; the backend's own are only kept.
    VisualFrameInput still = input(true);
    still.rendering.sourcedForest = calm;
    for (int i = 0; i < 40; ++i) frame(still);
    EXPECT_GT(backend->phase(), 0.0f);  // the music runs, the forest stands still
    EXPECT_TRUE(treesStandStill());
    EXPECT_EQ(backend->leaves().drawCount(), 0u);

    // A new backend, as the phase and envelope built up in the calm run would otherwise carry over
    // into this one.
    make(ForestRenderingSettings{});
    for (int i = 0; i < 40; ++i) frame(input(true));
    EXPECT_FALSE(treesStandStill());
    // trunc(24 · 1 · (0.65 · 0.48 + 0.35 · 0.68 · 0 + 0.35) · 0.48) at chapter 0.
    EXPECT_EQ(backend->leaves().drawCount(), size_t(std::trunc(24.0f * (0.65f * 0.48f + 0.35f) * 0.48f)));

    // Absent settings: wind and leaves on.
    make(std::nullopt);
    VisualFrameInput none = input(true);
    // The backend was built without settings, but the frame reads the input's, so clearing them
    // here is what puts the fallback to the test.
    none.rendering.sourcedForest.reset();
    for (int i = 0; i < 40; ++i) frame(none);
    EXPECT_FALSE(treesStandStill());
    EXPECT_GT(backend->leaves().drawCount(), 0u);

    // A pollen or sway that is not a number counts as absent.
    VisualFrameInput odd = input(true);
    odd.parameters["pollen"] = NAN;
    odd.parameters["fieldSway"] = INFINITY;
    odd.parameters["bloomResponse"] = NAN;
    frame(odd);
    EXPECT_EQ(backend->leaves().drawCount(), size_t(std::trunc(24.0f * (0.65f * 0.48f + 0.35f) * 0.48f)));
    for (const auto& mesh : backend->undergrowth()) {
        // A sway that is not finite would spread through the transforms, so each matrix element is
        // looked at.
        for (const Matrix4& m : mesh->instanceMatrices()) {
            for (float v : m.m) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST_F(SceneGraphForestFrames, SilenceFreezesThePhaseAndAStillFrameKeepsTheEnvelope)
{
    for (int i = 0; i < 30; ++i) frame(input(false));
    EXPECT_EQ(backend->phase(), 0.0f);
    const Matrix4 frozenLeaf = backend->leaves().instanceMatrix(3);

    for (int i = 0; i < 30; ++i) frame(input(true));
    const float phase = backend->phase();
    EXPECT_GT(phase, 0.0f);
    EXPECT_FALSE(backend->leaves().instanceMatrix(3) == frozenLeaf);
    const Float4 envelope = backend->audioEnvelope().value;
    EXPECT_GT(envelope.x, 0.0f);

    // Music still plays in this frame and the next dt is negative. Either way the envelope must
    // stay exactly equal, so a zero step does not smooth it and a negative one does not wind it
    // back.
    frame(input(true), 0.0);
    EXPECT_EQ(backend->audioEnvelope().value, envelope);
    EXPECT_EQ(backend->phase(), phase);
    frame(input(true), -0.5);
    EXPECT_EQ(backend->audioEnvelope().value, envelope);
}

TEST_F(SceneGraphForestFrames, SimulationOnlyUpdatesEverythingButDrawsNothing)
{
    device.clear();
    VisualFrameInput in = input(true);
    in.simulationOnly = true;
    for (int i = 0; i < 5; ++i) frame(in);
    EXPECT_TRUE(device.passes().empty());
    EXPECT_GT(backend->phase(), 0.0f);
    // The size is taken over although nothing was drawn, so the renderer already fits the target
    // when drawing resumes.
    EXPECT_EQ(backend->renderer().width(), 160u);
    EXPECT_EQ(backend->renderer().height(), 90u);

    in.simulationOnly = false;
    frame(in);
    ASSERT_EQ(device.passes().size(), 1u);
    const auto pass = device.passes().front();
    EXPECT_EQ(pass.label, "3-D scene");
    ASSERT_EQ(pass.colorTargets.size(), 1u);
    EXPECT_EQ(pass.colorTargets.front(), "forest target");
    // Sky, floor, two tree parts, two undergrowth meshes and the leaves.
    EXPECT_EQ(pass.draws, 7u);

    // No target: nothing drawn, nothing thrown.
    device.clear();
    EXPECT_NO_THROW(frame(in, 1.0 / 60.0, false));
    EXPECT_TRUE(device.passes().empty());
}

TEST_F(SceneGraphForestFrames, RestoreTakesTheForestSlotsOrTheirDefaults)
{
    for (int i = 0; i < 20; ++i) frame(input(true));
    const auto kept = backend->motionSnapshot();
    ASSERT_TRUE(kept->forestPhase && kept->forestSeed && kept->sourcedAudio);
    EXPECT_EQ(*kept->forestPhase, backend->phase());
    EXPECT_EQ(*kept->forestSeed, 7u);
    EXPECT_EQ(*kept->sourcedAudio, backend->audioEnvelope().value);

    make(ForestRenderingSettings{});
    backend->restore(*kept);
    EXPECT_EQ(backend->phase(), *kept->forestPhase);
    EXPECT_EQ(backend->seed(), 7u);
    EXPECT_EQ(backend->audioEnvelope().value, *kept->sourcedAudio);

    VisualMotionSnapshot bare = *kept;
    bare.forestPhase.reset();
    bare.forestSeed.reset();
    bare.sourcedAudio.reset();
    // Empty slots overwrite what the backend held instead of leaving it: the phase falls to 0, the
    // seed goes from 7 to 1 and the envelope to zero.
    backend->restore(bare);
    EXPECT_EQ(backend->phase(), 0.0f);
    EXPECT_EQ(backend->seed(), 1u);
    EXPECT_EQ(backend->audioEnvelope().value, Float4{});

    backend->reset(99);
    EXPECT_EQ(backend->seed(), 99u);
    EXPECT_EQ(backend->phase(), 0.0f);
}

// The forest on llvmpipe at 160 × 90.
class SceneGraphForestPictures : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // Builds a new backend and target per call, with the same seed, clock start and frame count,
    // so two pictures differ through the audio and the progress alone. The backend is local, so
    // the queue has to be idle before the function returns.
    std::vector<float> picture(bool music, float progress)
    {
        ManualClock clock{800.0};
        const AudioFeaturesSnapshot audio =
            music ? testing::analysedSnapshot(clock, true) : AudioFeaturesSnapshot::silent();
        SceneGraphForestBackend backend(*device, VisualQualityTier::economy, ForestRenderingSettings{}, clock);
        backend.reset(5);
        backend.restore(atProgress(backend, progress));
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        in.audio = audio;
        for (int i = 0; i < 45; ++i) {
            auto buffer = queue->makeCommandBuffer("forest");
            // Just the last of the 45 frames draws (i = 44 gives 45 < 45, false). The 44 before it
            // let envelope and phase build up over about 1.5 s of simulated time without the cost
            // of rendering.
            in.simulationOnly = i + 1 < 45;
            backend.encode(in, target, *buffer, 0.0, 1.0 / 30.0);
            buffer->commit();
        }
        queue->waitUntilIdle(20.0);
        const auto bytes = device->readPixels(*target);
        return testing::rgbOfHalfPixels(bytes, size_t(160) * 90);
    }

    static void keep(const std::vector<float>& rgb, const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_SCENE_FRAMES");
        if (!folder || !*folder) return;
        std::vector<uint8_t> bytes;
        // Negative values go to 0 before the root, which would otherwise give NaN. The root
        // brightens the linear colour for viewing and the clamp keeps the byte in range: 0.25
        // becomes 0.5 and is stored as 127.
        for (float v : rgb) bytes.push_back(uint8_t(std::clamp(std::sqrt(std::max(v, 0.0f)), 0.0f, 1.0f) * 255.0f));
        testing::writePng(std::filesystem::path(folder) / (name + ".png"), 160, 90, bytes);
    }

    static void expectLively(const std::vector<float>& rgb)
    {
        // Starting at opposite infinities lets the first value set both bounds. An empty picture
        // leaves hi - lo at minus infinity and fails the spread check below.
        float lo = INFINITY, hi = -INFINITY;
        for (float v : rgb) {
            ASSERT_FALSE(std::isnan(v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GT(hi - lo, 0.1f);
    }

    std::unique_ptr<gpu::GlDevice> device = testing::makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("forest pictures");
};

TEST_F(SceneGraphForestPictures, MusicAndTheTimeOfDayChangeThePicture)
{
    const std::vector<float> silent = picture(false, 0.4f);
    const std::vector<float> kicked = picture(true, 0.4f);
    expectLively(silent);
    expectLively(kicked);
    EXPECT_GT(testing::meanAbsoluteDifference(silent, kicked), 0.002);

    const std::vector<float> dawn = picture(false, 0.1f);
    // The recording test pins the day factor to 0 at progress 0.1 and to 1 at 0.578125, so these
    // two pictures are the extremes of the daylight.
    const std::vector<float> midday = picture(false, 0.578125f);
    expectLively(dawn);
    expectLively(midday);
    keep(silent, "forest-silent");
    keep(kicked, "forest-kicks");
    keep(dawn, "forest-dawn");
    keep(midday, "forest-midday");
    EXPECT_GT(testing::meanAbsoluteDifference(dawn, midday), 0.05);
}

} // namespace
} // namespace velorama
