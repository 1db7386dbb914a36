// What the economy tier keeps of every world a dedicated backend of this build
// plays, with the same seeded frames of steady music drawn and post-processed
// as the output does:
// - each parameter of the world's table, set to its minimum and then its
//   maximum (the others at their defaults), changes the finished picture
//   clearly, at the economy and at the standard tier, within a few frames
//   or, for a parameter that acts through time (a pace, a current, a
//   trail), within 1.6 s of music; a parameter that the world's journey lets
//   act only from a later chapter is watched from there (watchedLater);
// - the economy picture reads as the standard one: its mean colour is close,
//   and no part of it is blank or flat where the standard picture has
//   something to see.
// Each world is a test of its own, and its parameters at each tier another. The worlds and parameters listed in
// notYetReaching below do not meet these yet; they are left out of the checks
// by name, so every other world and parameter (and every new one) is held to
// them. Set VELORAMA_REACH_ALL=1 to check the listed ones too.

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
#include "support/WorldTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace velorama;

namespace velorama {
// Test names and failures show a world by its identifier.
inline void PrintTo(const VisualSystemID& id, std::ostream* os) { *os << id.rawValue(); }
} // namespace velorama

namespace {

constexpr int width = 96, height = 54;
// Mean absolute difference over the colour channels, in units of full scale:
// 0.01 is 2.5 codes of 255 on average over the whole picture.
constexpr double visibleDifference = 0.01;
// The longer watch: 1.6 s of music at the longest step the worlds take.
constexpr int longWatchFrames = 24;
constexpr double longWatchStep = 1.0 / 15.0;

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

    // The finished picture after the same seeded frames with these parameters,
    // as colours in 0…1: `frames` frames `step` seconds apart, from `bars`
    // into the world's journey when given (else from where a reset leaves it).
    std::vector<float> picture(const VisualParameterValues& parameters, int frames = 5, double step = 1.0 / 60.0,
                               std::optional<double> bars = std::nullopt)
    {
        world->reset(visualWorldSeed(world->systemID()));
        if (bars) {
            const auto kept = world->motionSnapshot();
            if (!kept) return {};
            VisualMotionSnapshot later = *kept;
            later.journeyState.bars = *bars;
            world->restore(later);
        }
        VisualPostProcessHistory history(device, width, height, tier);
        double time = 0;
        for (int frame = 0; frame < frames; ++frame) {
            clock.advance(step);
            time += step;
            VisualFrameInput input = musicAt(time);
            input.systemID = world->systemID();
            input.rendering = settings;
            input.parameters = parameters;
            auto buffer = queue->makeCommandBuffer("frame");
            world->encodeFixedStepFrame(input, scene, *buffer, time, step);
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

std::string slugOf(const VisualSystemID& id) { return velorama::testing::worldSlug(id.rawValue()); }

bool checkingAll() { return std::getenv("VELORAMA_REACH_ALL") != nullptr; }

// Parameters whose minimum and maximum still look alike at one tier or both,
// by world, each with its reason (none at present: the run worlds' currents
// lift blowing snow and tidal dust of their own, and black mercury's glow and
// trails halo and smear its highlights above their defaults).
const std::map<std::string, std::set<std::string>>& notYetReaching()
{
    static const std::map<std::string, std::set<std::string>> table{};
    return table;
}

// Parameters that a world's journey lets act only from a later chapter, by
// world, each with the bar of the journey its frames start from.
const std::map<std::string, std::map<std::string, double>>& watchedLater()
{
    static const std::map<std::string, std::map<std::string, double>> table{
        // The tree world's solar bloom weighs the chapters' bloom, which is
        // nothing in the first chapter, little before "Spring Growth" and
        // fullest in "Solar Dance" (bars 30 to 44); its seasonal colour turns the leaves and the air as far
        // as the chapters' autumn goes, which the night of the first chapter
        // hides and the sunset of "Sunset and Wilting" (bars 52 to 60) shows;
        // and the first chapter's night has too little light above the
        // glow's threshold, or moving, for the glow and the trails to show.
        {"ruviraz-oviviz", {{"bloomResponse", 37.0}, {"chromaticLife", 56.0}, {"glow", 37.0}, {"trails", 37.0}}},
    };
    return table;
}

// Worlds whose economy picture does not read as their standard one yet
// (none at present: the thinner particle and point fields are drawn brighter
// by the share they leave out).
const std::set<std::string>& economyNotYetMatching()
{
    static const std::set<std::string> worlds{};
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

// One parameter table checked at one tier: the two tiers of a world are
// separate cases, so the heaviest worlds spread over two processes.
struct ReachCase {
    VisualSystemID id;
    VisualQualityTier tier;
};
inline void PrintTo(const ReachCase& c, std::ostream* os)
{
    *os << c.id.rawValue() << (c.tier == VisualQualityTier::economy ? " at economy" : " at standard");
}

// The GPU device and the compiled pipelines are shared by every case of a suite.
template <typename Case>
class ReachSuite : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        device_ = velorama::testing::makeHeadlessDevice().release();
        shaders_ = new velorama::testing::PipelineShaderFolder;
        pipelines_ = new std::shared_ptr<GeneratedVisualPipelineLibrary>(
            std::make_shared<GeneratedVisualPipelineLibrary>(*device_, shaders_->path()));
    }
    static void TearDownTestSuite()
    {
        delete pipelines_;
        delete shaders_;
        delete device_;
        pipelines_ = nullptr;
        shaders_ = nullptr;
        device_ = nullptr;
    }

    static inline gpu::Device* device_ = nullptr;
    static inline velorama::testing::PipelineShaderFolder* shaders_ = nullptr;
    static inline std::shared_ptr<GeneratedVisualPipelineLibrary>* pipelines_ = nullptr;
};

using WorldParameterReach = ReachSuite<VisualSystemID>;
using WorldParameterReachAtTier = ReachSuite<ReachCase>;

TEST_P(WorldParameterReach, TheEconomyPictureReadsAsTheStandardOne)
{
    const VisualSystemID id = GetParam();
    if (!checkingAll() && economyNotYetMatching().contains(slugOf(id)))
        GTEST_SKIP() << slugOf(id) << " is listed as not yet matching at economy";
    std::vector<float> pictures[2];
    for (int t = 0; t < 2; ++t) {
        WorldAtTier world(*device_, *pipelines_, id, t == 0 ? VisualQualityTier::economy : VisualQualityTier::standard);
        pictures[t] = world.picture(VisualSystemCatalog::defaultParameters(id));
        ASSERT_FALSE(pictures[t].empty()) << "a frame did not complete";
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    std::ostringstream unlike;
    // Mean colour per channel within 0.06 of full scale (15 codes of 255).
    for (size_t channel = 0; channel < 3; ++channel) {
        double a = 0, b = 0;
        for (size_t i = channel; i < pictures[0].size(); i += 3) {
            a += pictures[0][i];
            b += pictures[1][i];
        }
        const double n = double(pictures[0].size() / 3);
        if (std::abs(a - b) / n > 0.06)
            unlike << "\n  mean of channel " << channel << " economy " << a / n << ", standard " << b / n;
    }
    // A region the standard picture fills (some light or some structure) is
    // not left blank (dark and flat) at economy.
    const auto economy = regions(pictures[0]), standard = regions(pictures[1]);
    for (size_t c = 0; c < economy.size(); ++c) {
        const bool standardShows = standard[c].mean > 0.04 || standard[c].spread > 0.02;
        const bool economyBlank = economy[c].mean < standard[c].mean * 0.35 && economy[c].spread < 0.01;
        if (standardShows && economyBlank)
            unlike << "\n  region " << c << " blank at economy (mean " << economy[c].mean << " against "
                   << standard[c].mean << ")";
    }
    EXPECT_TRUE(unlike.str().empty()) << slugOf(id) << ": the economy picture is unlike the standard one:" << unlike.str();
}

TEST_P(WorldParameterReachAtTier, EveryParameterMakesAVisibleDifference)
{
    const VisualSystemID id = GetParam().id;
    const VisualQualityTier tier = GetParam().tier;
    const auto& table = VisualSystemCatalog::parameterDescriptors(id);
    if (table.empty()) GTEST_SKIP() << slugOf(id) << " has no parameters";
    const auto listed = notYetReaching().find(slugOf(id));
    const auto excused = [&](const std::string& parameter) {
        return !checkingAll() && listed != notYetReaching().end() &&
               (listed->second.contains(parameter) || listed->second.contains("*"));
    };
    std::ostringstream weak;
    WorldAtTier world(*device_, *pipelines_, id, tier);
    for (const auto& parameter : table) {
        if (excused(parameter.id)) continue;
        VisualParameterValues low = VisualSystemCatalog::defaultParameters(id);
        VisualParameterValues high = low;
        low[parameter.id] = 0.0;
        high[parameter.id] = 1.0;
        std::optional<double> bars;
        if (const auto later = watchedLater().find(slugOf(id)); later != watchedLater().end())
            if (const auto at = later->second.find(parameter.id); at != later->second.end()) bars = at->second;
        const auto lowPicture = world.picture(low, 5, 1.0 / 60.0, bars);
        const auto highPicture = world.picture(high, 5, 1.0 / 60.0, bars);
        ASSERT_FALSE(lowPicture.empty() || highPicture.empty()) << "a frame did not complete";
        double difference = meanDifference(lowPicture, highPicture);
        if (difference < visibleDifference) {
            // A pace, a current or a trail acts through time: what a few
            // frames cannot show yet is watched over longer music.
            const auto lowLater = world.picture(low, longWatchFrames, longWatchStep, bars);
            const auto highLater = world.picture(high, longWatchFrames, longWatchStep, bars);
            ASSERT_FALSE(lowLater.empty() || highLater.empty()) << "a frame did not complete";
            difference = std::max(difference, meanDifference(lowLater, highLater));
        }
        if (difference < visibleDifference) weak << "\n  " << parameter.id << ": " << difference;
    }
    EXPECT_TRUE(weak.str().empty()) << slugOf(id) << " at " << (tier == VisualQualityTier::economy ? "economy" : "standard")
                                    << ": parameters whose minimum and maximum look alike (mean difference < "
                                    << visibleDifference << "):" << weak.str();
}

namespace {

std::vector<ReachCase> dedicatedWorldsAtBothTiers()
{
    std::vector<ReachCase> cases;
    for (const auto& id : dedicatedWorlds())
        for (auto tier : {VisualQualityTier::economy, VisualQualityTier::standard}) cases.push_back({id, tier});
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Dedicated, WorldParameterReach, ::testing::ValuesIn(dedicatedWorlds()),
                         [](const ::testing::TestParamInfo<VisualSystemID>& info) { return velorama::testing::worldTestName(info.param.rawValue()); });
INSTANTIATE_TEST_SUITE_P(Dedicated, WorldParameterReachAtTier, ::testing::ValuesIn(dedicatedWorldsAtBothTiers()),
                         [](const ::testing::TestParamInfo<ReachCase>& info) {
                             return velorama::testing::worldTestName(info.param.id.rawValue()) +
                                    (info.param.tier == VisualQualityTier::economy ? "_economy" : "_standard");
                         });
