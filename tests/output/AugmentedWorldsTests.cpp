// The seventeen augmented worlds through the process's standard factory:
// each is its authored base wrapped in the high-fidelity enhancement, a world
// outside the set is never wrapped, and on the software rasteriser every one
// answers kicks from the real analyser, stays free of NaN and shows more than
// its base alone.

#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numeric>

namespace velorama {
namespace {

class AugmentedWorlds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        device_ = testing::makeHeadlessDevice().release();
        shaders_ = new testing::PipelineShaderFolder();
        pipelines_ = new std::shared_ptr<GeneratedVisualPipelineLibrary>(
            std::make_shared<GeneratedVisualPipelineLibrary>(*device_, shaders_->path()));
    }
    static void TearDownTestSuite()
    {
        delete pipelines_;
        delete shaders_;
        delete device_;
    }

    std::unique_ptr<GeneratedVisualBackend> make(const VisualSystemID& world, ManualClock& clock, int width, int height)
    {
        const RenderSceneSettings settings;
        const VisualBackendRequest request{*device_, world,  VisualQualityTier::economy, settings, FluidFieldDetail::low,
                                           *pipelines_, width, height,                   clock,    nullptr};
        return VisualBackendFactory::standard().make(request);
    }

    // Twelve frames at 60 a second from a fresh reset, the last read back as linear rgb.
    std::vector<float> draw(GeneratedVisualBackend& backend, const AudioFeaturesSnapshot& audio, ManualClock& clock,
                            uint32_t width = 160, uint32_t height = 90)
    {
        backend.reset(visualWorldSeed(backend.systemID()));
        auto target = device_->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        auto queue = device_->makeCommandQueue("augmented worlds");
        for (int i = 0; i < 12; ++i) {
            VisualFrameInput input;
            input.systemID = backend.systemID();
            input.rendering.simulation = input.rendering.atmosphere = RenderDetail::low;
            input.audio = audio;
            auto& d = input.musicalDynamics;
            d.bandDrive = {std::min(1.0f, audio.bass * 1.5f), std::min(1.0f, audio.mid * 1.5f),
                           std::min(1.0f, audio.treble * 1.5f), std::min(1.0f, audio.energy)};
            d.rhythmDrive = {std::min(1.0f, audio.kickLikelihood), std::min(1.0f, audio.onsetStrength), 0.0f, 0.0f};
            auto buffer = queue->makeCommandBuffer("augmented frame");
            const double t = 3.0 + i / 60.0;
            backend.encode(input, target, *buffer, t, 1.0 / 60.0);
            buffer->commit();
            EXPECT_TRUE(buffer->waitUntilCompleted(60.0));
        }
        (void)clock;
        const auto bytes = device_->readPixels(*target);
        std::vector<float> rgb;
        rgb.reserve(size_t(width) * height * 3);
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8)
            for (size_t k = 0; k < 3; ++k) {
                uint16_t half;
                std::memcpy(&half, bytes.data() + at + k * 2, 2);
                rgb.push_back(testing::halfToFloat(half));
            }
        return rgb;
    }

    static inline gpu::Device* device_ = nullptr;
    static inline testing::PipelineShaderFolder* shaders_ = nullptr;
    static inline std::shared_ptr<GeneratedVisualPipelineLibrary>* pipelines_ = nullptr;
};

double meanDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / double(std::max<size_t>(a.size(), 1));
}

size_t nonFinite(const std::vector<float>& v)
{
    return size_t(std::count_if(v.begin(), v.end(), [](float x) { return !std::isfinite(x); }));
}

double spread(const std::vector<float>& v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return v.empty() ? 0.0 : double(*hi - *lo);
}

TEST_F(AugmentedWorlds, EachIsItsBaseWrappedAndAnswersKicks)
{
    ManualClock kickClock(300.0), silentClock(300.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(kickClock, true);
    const AudioFeaturesSnapshot silence = testing::analysedSnapshot(silentClock, false);

    for (const auto& world : HighFidelitySceneAugmentedBackend::supportedSystems()) {
        SCOPED_TRACE(world.rawValue());
        ASSERT_EQ(VisualBackendFactory::kindOf(world), VisualBackendKind::sceneAugmented);
        auto loud = make(world, kickClock, 160, 90);
        auto* augmented = dynamic_cast<HighFidelitySceneAugmentedBackend*>(loud.get());
        ASSERT_NE(augmented, nullptr);
        EXPECT_EQ(augmented->base().systemID(), world);
        EXPECT_EQ(augmented->materialFieldBytes(), 96u * 54u * 48u);

        const auto music = draw(*loud, kicks, kickClock);
        auto quietBackend = make(world, silentClock, 160, 90);
        const auto quiet = draw(*quietBackend, silence, silentClock);
        // The base alone, under the same kicks.
        auto alone = make(world, kickClock, 160, 90);
        auto& base = const_cast<GeneratedVisualBackend&>(dynamic_cast<HighFidelitySceneAugmentedBackend&>(*alone).base());
        const auto baseOnly = draw(base, kicks, kickClock);

        EXPECT_EQ(nonFinite(music) + nonFinite(quiet), 0u);
        EXPECT_GT(spread(music), 0.02);
        EXPECT_GT(spread(quiet), 0.02);
        const double musicVsSilence = meanDifference(music, quiet), musicVsBase = meanDifference(music, baseOnly);
        RecordProperty(world.rawValue(), std::to_string(musicVsSilence) + " / " + std::to_string(musicVsBase));
        EXPECT_GT(musicVsSilence, 0.005);
        EXPECT_GT(musicVsBase, 0.003);
    }
}

// Tidal Horizon's foam and glitter and Primordial Caldera's glowing crust
// cracks belong on their seas: over the sky the enhancement adds only its
// smooth light, so against the base picture no column of the sky stands out
// from its neighbours.
TEST_F(AugmentedWorlds, TheSeaWorldsKeepTheirAccentsOnTheSea)
{
    // The sky: the rows well above each world's horizon, which lies a little
    // under the middle. The Caldera's embers fall differently in the two
    // drawings, so its columns are not compared one by one.
    struct Sea {
        const char* world;
        int skyRows;
        bool columns;
    };
    for (const Sea sea : {Sea{"local.tolvik.velorama.visual.tidal-horizon", 34, true},
                          Sea{"local.tolvik.velorama.visual.molten-overhang", 40, false}}) {
        SCOPED_TRACE(sea.world);
        const VisualSystemID world(sea.world);
        ManualClock clock(300.0);
        const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(clock, true);
        auto augmented = make(world, clock, 160, 90);
        const auto music = draw(*augmented, kicks, clock);
        auto alone = make(world, clock, 160, 90);
        auto& base = const_cast<GeneratedVisualBackend&>(dynamic_cast<HighFidelitySceneAugmentedBackend&>(*alone).base());
        const auto baseOnly = draw(base, kicks, clock);
        ASSERT_EQ(music.size(), baseOnly.size());

        std::vector<double> columns(160, 0.0);
        for (int y = 0; y < sea.skyRows; ++y)
            for (int x = 0; x < 160; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t at = (size_t(y) * 160 + size_t(x)) * 3 + size_t(k);
                    columns[size_t(x)] += (double(music[at]) - double(baseOnly[at])) / (3.0 * sea.skyRows);
                }
        const double meanAdded = std::accumulate(columns.begin(), columns.end(), 0.0) / 160.0;
        // The smooth light adds about 0.02 to these skies; the Caldera's
        // cracks glowing over its sky added twice that.
        EXPECT_LT(meanAdded, 0.025) << "the sea's accents light the sky";
        if (!sea.columns) continue;
        // The light's own glow may rise and fall smoothly across the sky; a
        // stamped column shows as a step between neighbouring columns.
        double steepest = 0.0;
        int at = 0;
        for (int x = 0; x + 1 < 160; ++x)
            if (std::fabs(columns[size_t(x) + 1] - columns[size_t(x)]) > steepest) {
                steepest = std::fabs(columns[size_t(x) + 1] - columns[size_t(x)]);
                at = x;
            }
        EXPECT_LT(steepest, 0.02) << "the sky steps by " << steepest << " between columns " << at << " and " << at + 1;
    }
}

// Primordial Caldera's crust cracks glow from the augmentation's material
// field, a grid far coarser than the picture (96 x 54 cells at full detail:
// 5 x 5 pixels here). Blended between cells, what the augmentation adds to the
// base steps no more across the cells' edges than within them; read cell by
// cell, every cell was a block with hard edges.
TEST_F(AugmentedWorlds, TheCalderasCracksShowNoMaterialCells)
{
    const VisualSystemID world("local.tolvik.velorama.visual.molten-overhang");
    constexpr uint32_t width = 480, height = 270, cell = 5;
    ManualClock clock(300.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(clock, true);
    auto augmented = make(world, clock, int(width), int(height));
    const auto music = draw(*augmented, kicks, clock, width, height);
    auto alone = make(world, clock, int(width), int(height));
    auto& base = const_cast<GeneratedVisualBackend&>(dynamic_cast<HighFidelitySceneAugmentedBackend&>(*alone).base());
    const auto baseOnly = draw(base, kicks, clock, width, height);
    ASSERT_EQ(music.size(), baseOnly.size());

    auto added = [&](uint32_t x, uint32_t y) {
        const size_t at = (size_t(y) * width + x) * 3;
        double sum = 0;
        for (size_t k = 0; k < 3; ++k) sum += double(music[at + k]) - double(baseOnly[at + k]);
        return sum / 3.0;
    };
    // Steps between neighbouring columns and rows, on the cells' edges and mid-cell.
    double onEdges = 0, within = 0;
    size_t edges = 0, middles = 0;
    for (uint32_t y = 1; y < height; ++y)
        for (uint32_t x = 1; x < width; ++x) {
            const double across = std::fabs(added(x, y) - added(x - 1, y)), down = std::fabs(added(x, y) - added(x, y - 1));
            if (x % cell == 0) onEdges += across, ++edges;
            if (x % cell == 3) within += across, ++middles;
            if (y % cell == 0) onEdges += down, ++edges;
            if (y % cell == 3) within += down, ++middles;
        }
    onEdges /= double(edges);
    within /= double(middles);
    std::cout << "steps: " << onEdges << " on the cells' edges, " << within << " within\n";
    EXPECT_LT(onEdges, 1.5 * within + 1e-4) << onEdges << " on the cells' edges, " << within << " within";
}

TEST_F(AugmentedWorlds, OthersAreNeverWrapped)
{
    ManualClock clock(300.0);
    for (const auto& world : {VisualSystemID("local.velorama.visual.hyperdrive"),
                              VisualSystemID("local.tolvik.velorama.visual.geometry"),
                              VisualSystemID("local.tolvik.velorama.visual.black-mercury")}) {
        auto backend = make(world, clock, 64, 36);
        ASSERT_TRUE(backend) << world.rawValue();
        EXPECT_EQ(dynamic_cast<HighFidelitySceneAugmentedBackend*>(backend.get()), nullptr) << world.rawValue();
        EXPECT_FALSE(HighFidelitySceneAugmentedBackend::supportedSystems().count(world));
    }
}

} // namespace
} // namespace velorama
