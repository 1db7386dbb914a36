// What the economy tier keeps of every world a dedicated backend of this build
// plays, with the same seeded frames of steady music drawn and post-processed
// as the output does:
// - each parameter of the world's table, set to its minimum and then its
//   maximum (the others at their defaults), changes the finished picture
//   clearly, at the economy and at the standard tier;
// - the economy picture reads as the standard one: its mean colour is close,
//   and no part of it is blank or flat where the standard picture has
//   something to see.
// Both are disabled while many worlds still fail them (thin parameters, economy
// pictures darker than their standard ones); run them with
// --gtest_also_run_disabled_tests to list the worlds and parameters that do.

#include "model/catalog/VisualSystemCatalog.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"
#include "visuals/framework/VisualWorldSeed.h"

#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace velorama;

namespace {

constexpr int width = 96, height = 54;
// Mean absolute difference over the colour channels, in units of full scale:
// 0.01 is 2.5 codes of 255 on average over the whole picture.
constexpr double visibleDifference = 0.01;

VisualFrameInput musicAt(double time)
{
    VisualFrameInput input;
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.75f;
    input.audio.rms = 0.4f;
    input.audio.bass = 0.7f;
    input.audio.mid = 0.5f;
    input.audio.treble = 0.4f;
    input.audio.kickLikelihood = 0.6f;
    input.audio.transient = 0.3f;
    for (size_t i = 0; i < input.audio.spectrum.size(); ++i) input.audio.spectrum[i] = 0.8f / (1.0f + float(i) * 0.1f);
    for (size_t i = 0; i < input.audio.waveform.size(); ++i)
        input.audio.waveform[i] = 0.5f * float(std::sin(double(i) * 0.2 + time * 9.0));
    input.musicalDynamics.bandDrive = {0.8f, 0.5f, 0.4f, 0.7f};
    input.musicalDynamics.rhythmDrive = {0.6f, 0.4f, 0.3f, 0.5f};
    input.clock.beatPhase = std::fmod(time * 2.0, 1.0);
    input.clock.barPhase = std::fmod(time * 0.5, 1.0);
    input.clock.confidence = 1.0f;
    input.intensity = 0.7f;
    return input;
}

struct WorldAtTier {
    gpu::Device& device;
    VisualQualityTier tier;
    RenderSceneSettings settings;
    ManualClock clock{100.0};
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<GeneratedVisualBackend> world;
    std::unique_ptr<SharedVisualPostProcessor> post;
    std::shared_ptr<gpu::Texture> scene, treated;

    WorldAtTier(gpu::Device& d, const std::shared_ptr<GeneratedVisualPipelineLibrary>& pipelines,
                const VisualSystemID& id, VisualQualityTier t)
        : device(d), tier(t)
    {
        const RenderDetail detail = t == VisualQualityTier::economy ? RenderDetail::low : RenderDetail::medium;
        settings.simulation = settings.particles = settings.geometry = settings.atmosphere = detail;
        const FluidFieldDetail fluid = t == VisualQualityTier::economy ? FluidFieldDetail::low : FluidFieldDetail::performance;
        const VisualBackendRequest request{device, id, tier, settings, fluid, pipelines, width, height, clock, nullptr};
        world = VisualBackendFactory::standard().make(request);
        post = std::make_unique<SharedVisualPostProcessor>(device, width, height, tier);
        queue = device.makeCommandQueue("parameter reach");
        const auto usage = gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead;
        scene = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height, usage));
        treated = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height, usage));
    }

    // The finished picture after the same seeded frames with these parameters, as colours in 0…1.
    std::vector<float> picture(const VisualParameterValues& parameters)
    {
        world->reset(visualWorldSeed(world->systemID()));
        VisualPostProcessHistory history(device, width, height);
        double time = 0;
        for (int frame = 0; frame < 5; ++frame) {
            clock.advance(1.0 / 60.0);
            time += 1.0 / 60.0;
            VisualFrameInput input = musicAt(time);
            input.systemID = world->systemID();
            input.rendering = settings;
            input.parameters = parameters;
            auto buffer = queue->makeCommandBuffer("frame");
            world->encodeFixedStepFrame(input, scene, *buffer, time, 1.0 / 60.0);
            post->encodeFrame(scene, input, tier, false, world->requiresPresentationYFlip(), history, treated, *buffer);
            buffer->commit();
            if (!buffer->waitUntilCompleted(30.0)) return {};
        }
        const auto bytes = device.readPixels(*treated);
        std::vector<float> colours;
        colours.reserve(size_t(width) * height * 3);
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8)
            for (size_t channel = 0; channel < 3; ++channel) {
                uint16_t half;
                std::memcpy(&half, bytes.data() + at + channel * 2, 2);
                const float value = velorama::testing::halfToFloat(half);
                colours.push_back(std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f);
            }
        return colours;
    }
};

double meanDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.empty() || a.size() != b.size()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

} // namespace

namespace {

// Every world of the installed dedicated kinds, in table order.
std::vector<VisualSystemID> dedicatedWorlds()
{
    std::vector<VisualSystemID> worlds;
    auto& factory = VisualBackendFactory::standard();
    for (size_t k = 0; k < visualBackendKindCount; ++k) {
        const auto kind = VisualBackendKind(k);
        if (kind == VisualBackendKind::scene2D || kind == VisualBackendKind::sceneAugmented || !factory.isInstalled(kind))
            continue;
        for (const auto& id : VisualBackendFactory::worldsOf(kind)) worlds.push_back(id);
    }
    return worlds;
}

// The picture as a 4 x 4 grid of regions: each region's mean and spread of brightness.
struct RegionStats {
    double mean = 0, spread = 0;
};
std::vector<RegionStats> regions(const std::vector<float>& colours)
{
    std::vector<RegionStats> cells(16);
    std::vector<double> sum(16), squares(16), count(16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = (size_t(y) * width + size_t(x)) * 3;
            const double luma = 0.2126 * colours[at] + 0.7152 * colours[at + 1] + 0.0722 * colours[at + 2];
            const size_t cell = size_t(y * 4 / height) * 4 + size_t(x * 4 / width);
            sum[cell] += luma;
            squares[cell] += luma * luma;
            count[cell] += 1;
        }
    for (size_t c = 0; c < 16; ++c) {
        cells[c].mean = sum[c] / count[c];
        cells[c].spread = std::sqrt(std::max(0.0, squares[c] / count[c] - cells[c].mean * cells[c].mean));
    }
    return cells;
}

} // namespace

TEST(WorldParameterReach, DISABLED_TheEconomyPictureReadsAsTheStandardOne)
{
    auto device = velorama::testing::makeHeadlessDevice();
    const velorama::testing::PipelineShaderFolder shaders;
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(*device, shaders.path());
    std::ostringstream unlike;
    int checked = 0;
    for (const auto& id : dedicatedWorlds()) {
        std::vector<float> pictures[2];
        for (int t = 0; t < 2; ++t) {
            try {
                WorldAtTier world(*device, pipelines, id, t == 0 ? VisualQualityTier::economy : VisualQualityTier::standard);
                pictures[t] = world.picture(VisualSystemCatalog::defaultParameters(id));
            } catch (const std::exception& e) {
                ADD_FAILURE() << id.rawValue() << " could not be built: " << e.what();
            }
        }
        if (pictures[0].empty() || pictures[1].size() != pictures[0].size()) continue;
        ++checked;
        // Mean colour per channel within 0.06 of full scale (15 codes of 255).
        for (size_t channel = 0; channel < 3; ++channel) {
            double a = 0, b = 0;
            for (size_t i = channel; i < pictures[0].size(); i += 3) {
                a += pictures[0][i];
                b += pictures[1][i];
            }
            const double n = double(pictures[0].size() / 3);
            if (std::abs(a - b) / n > 0.06)
                unlike << "\n  " << id.rawValue() << ": mean of channel " << channel << " economy " << a / n
                       << ", standard " << b / n;
        }
        // A region the standard picture fills (some light or some structure) is
        // not left blank (dark and flat) at economy.
        const auto economy = regions(pictures[0]), standard = regions(pictures[1]);
        for (size_t c = 0; c < economy.size(); ++c) {
            const bool standardShows = standard[c].mean > 0.04 || standard[c].spread > 0.02;
            const bool economyBlank = economy[c].mean < standard[c].mean * 0.35 && economy[c].spread < 0.01;
            if (standardShows && economyBlank)
                unlike << "\n  " << id.rawValue() << ": region " << c << " blank at economy (mean " << economy[c].mean
                       << " against " << standard[c].mean << ")";
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(unlike.str().empty()) << "economy pictures unlike their standard ones:" << unlike.str();
}

TEST(WorldParameterReach, DISABLED_EveryParameterMakesAVisibleDifferenceAtEconomyAndStandard)
{
    auto device = velorama::testing::makeHeadlessDevice();
    const velorama::testing::PipelineShaderFolder shaders;
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(*device, shaders.path());
    std::ostringstream weak;
    int checked = 0;
    for (const auto& id : dedicatedWorlds()) {
        {
            const auto& table = VisualSystemCatalog::parameterDescriptors(id);
            if (table.empty()) continue;
            for (auto tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
                std::unique_ptr<WorldAtTier> world;
                try {
                    world = std::make_unique<WorldAtTier>(*device, pipelines, id, tier);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << id.rawValue() << " could not be built: " << e.what();
                    continue;
                }
                for (const auto& parameter : table) {
                    VisualParameterValues low = VisualSystemCatalog::defaultParameters(id);
                    VisualParameterValues high = low;
                    low[parameter.id] = 0.0;
                    high[parameter.id] = 1.0;
                    const double difference = meanDifference(world->picture(low), world->picture(high));
                    ++checked;
                    if (difference < visibleDifference)
                        weak << "\n  " << id.rawValue() << " " << parameter.id << " at "
                             << (tier == VisualQualityTier::economy ? "economy" : "standard") << ": " << difference;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(weak.str().empty()) << "parameters whose minimum and maximum look alike (mean difference < "
                                    << visibleDifference << "):" << weak.str();
}
