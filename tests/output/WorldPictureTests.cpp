// Every world this build ships, drawn headless through the process's standard
// factory at the economy tier, as the output on a software rasteriser draws
// it: once to a synthesised track run through the real analyser and
// performance clock, once in silence, at 1280 × 720 and at an odd size, each
// size its own case. Each picture is lit, free of NaN, differs with music, and
// its statistics show the world's subject (a horizon's sky and sea differ, a
// lava sea is red-orange, a star's core outshines its rim...). The statistics
// of every picture are stored with the test's results (RecordProperty), never
// reference images.
// With VELORAMA_WORLD_PICTURES set to a folder, the frames are kept there as
// PNG files to be looked at.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/PerformanceClockController.h"
#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "platform/ResourceLocator.h"
#include "rendering/NewJourneyModelLoader.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"

#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/PngWriter.h"
#include "support/TrackSynthesizer.h"
#include "support/WorldTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace velorama::testing {
namespace {

// ---------------------------------------------------------------------------
// Music: a four-on-the-floor groove with bass, hats and chords, analysed as
// the session does, one analysis frame after another.

struct Analysed {
    double time;   // seconds into the track
    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot clock;
};

Score groove()
{
    Score score;
    score.tempo = {{0.0, 124.0}};
    const int bars = 6;
    score.lengthBeats = bars * 4.0;
    for (int bar = 0; bar < bars; ++bar) {
        const double at = bar * 4.0;
        score.addSteps(at, Instrument::kick, "x...x...x...x...");
        score.addSteps(at, Instrument::snare, "....x.......x...");
        score.addSteps(at, Instrument::closedHat, "..x...x...x...x.");
        score.addSteps(at, Instrument::bass, "x..ox..ox..ox.o.", bar % 2 ? 41 : 36, 0.2);
        score.add(at, Instrument::pad, 0.6f, 4.0, bar % 2 ? 65 : 60);
        if (bar == 3) score.add(at, Instrument::crash, 0.9f);
    }
    return score;
}

const std::vector<Analysed>& analysedGroove()
{
    static const std::vector<Analysed> frames = [] {
        const RenderedTrack track = renderScore(groove(), 7);
        constexpr double origin = 100.0;
        ManualClock clock(origin);
        auto ring = std::make_shared<PCMFloatRingBuffer>();
        AudioPCMIngress ingress(ring);
        AudioAnalyzer analyzer(ring, track.sampleRate, clock);
        PerformanceClockController performanceClock(clock);
        analyzer.configure(track.sampleRate, 1, AudioInputAnalysisProfile::direct);
        std::vector<Analysed> out;
        analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& snapshot) {
            performanceClock.ingestAudio(snapshot);
            out.push_back({clock.now() - origin, snapshot, performanceClock.snapshot()});
        });
        analyzer.runPass();
        const std::vector<int> allChannels;
        for (int64_t at = 0; at < int64_t(track.samples.size());) {
            const int64_t frames = std::min<int64_t>(480, int64_t(track.samples.size()) - at);
            const double first = origin + double(at) / track.sampleRate;
            const float* block = track.samples.data() + at;
            at += frames;
            clock.set(origin + double(at) / track.sampleRate);
            ingress.writeInterleaved(block, frames, 1, track.sampleRate, allChannels, first);
            analyzer.runAvailable();
        }
        return out;
    }();
    return frames;
}

// The frame input at `time` seconds into the track, or in silence. The drives
// the session's dynamics would smooth are taken straight from the analysis.
VisualFrameInput inputAt(double time, bool music, const VisualSystemID& world)
{
    VisualFrameInput input;
    input.systemID = world;
    input.rendering.simulation = input.rendering.particles = RenderDetail::low;
    input.rendering.atmosphere = input.rendering.geometry = RenderDetail::low;
    input.parameters = VisualSystemCatalog::defaultParameters(world);
    if (!music) return input;
    const auto& frames = analysedGroove();
    auto it = std::upper_bound(frames.begin(), frames.end(), time, [](double t, const Analysed& a) { return t < a.time; });
    const Analysed& a = it == frames.begin() ? frames.front() : *std::prev(it);
    input.audio = a.audio;
    input.clock = a.clock;
    const auto& f = a.audio;
    auto& d = input.musicalDynamics;
    d.bandDrive = {std::min(1.0f, f.bass * 1.5f), std::min(1.0f, f.mid * 1.5f), std::min(1.0f, f.treble * 1.5f),
                   std::min(1.0f, f.energy)};
    const float beatPulse = float(std::exp(-6.0 * a.clock.beatPhase)) * a.clock.confidence;
    d.rhythmDrive = {std::min(1.0f, f.kickLikelihood), std::min(1.0f, f.onsetStrength), std::min(1.0f, f.transient),
                     beatPulse};
    d.structureDrive = {std::min(1.0f, f.energy), 0.0f, 0.3f, 0.0f};
    d.timing = {float(a.clock.beatPhase), float(a.clock.barPhase), 0.0f, 0.0f};
    input.sceneMotion = 0.5f;
    return input;
}

// ---------------------------------------------------------------------------
// Pictures and their statistics

struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb;   // top row first, each channel mapped into 0–1 (x / (1 + x))
    size_t nonFinite = 0;
    const float* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

struct Statistics {
    double meanLuma = 0, litShare = 0;            // lit: luma above 0.03
    std::array<double, 3> mean{};                 // mean of each channel
    double warmShare = 0;                         // red-orange: red leads, blue well under it
    double greenShare = 0;                        // green leads both others
    double coolShare = 0;                         // blue leads red
    double topBottomDifference = 0;               // mean colour distance of the top and bottom thirds
    double centreToRim = 0;                       // luma of the middle ninth over the outer ring's
    double bottomToTop = 0;                       // luma of the bottom third over the top third's

    std::string text() const
    {
        std::ostringstream s;
        s.precision(3);
        s << "luma " << meanLuma << " lit " << litShare << " rgb " << mean[0] << "/" << mean[1] << "/" << mean[2]
          << " warm " << warmShare << " green " << greenShare << " cool " << coolShare << " top-bottom "
          << topBottomDifference << " centre/rim " << centreToRim << " bottom/top " << bottomToTop;
        return s.str();
    }
};

double luma(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

Statistics measure(const Picture& p)
{
    Statistics s;
    const size_t n = size_t(p.width) * size_t(p.height);
    std::array<double, 3> top{}, bottom{};
    double centre = 0, rim = 0, topLuma = 0, bottomLuma = 0;
    size_t centreCount = 0, rimCount = 0, topCount = 0, bottomCount = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float* c = p.at(x, y);
            const double l = luma(c);
            s.meanLuma += l;
            for (int k = 0; k < 3; ++k) s.mean[size_t(k)] += c[k];
            if (l > 0.03) s.litShare += 1;
            if (c[0] > 0.18f && c[0] >= c[1] && c[2] < 0.7f * c[0]) s.warmShare += 1;
            if (c[1] > 0.06f && c[1] > c[0] * 1.05f && c[1] > c[2] * 1.05f) s.greenShare += 1;
            if (c[2] > 0.06f && c[2] > c[0] * 1.1f) s.coolShare += 1;
            if (y < p.height / 3) {
                for (int k = 0; k < 3; ++k) top[size_t(k)] += c[k];
                topLuma += l;
                ++topCount;
            } else if (y >= p.height * 2 / 3) {
                for (int k = 0; k < 3; ++k) bottom[size_t(k)] += c[k];
                bottomLuma += l;
                ++bottomCount;
            }
            const bool inCentre = x >= p.width / 3 && x < p.width * 2 / 3 && y >= p.height / 3 && y < p.height * 2 / 3;
            const bool inRim = x < p.width / 8 || x >= p.width * 7 / 8 || y < p.height / 8 || y >= p.height * 7 / 8;
            if (inCentre) centre += l, ++centreCount;
            if (inRim) rim += l, ++rimCount;
        }
    s.meanLuma /= double(n);
    s.litShare /= double(n);
    s.warmShare /= double(n);
    s.greenShare /= double(n);
    s.coolShare /= double(n);
    for (int k = 0; k < 3; ++k) {
        s.mean[size_t(k)] /= double(n);
        const double d = top[size_t(k)] / double(topCount) - bottom[size_t(k)] / double(bottomCount);
        s.topBottomDifference += d * d;
    }
    s.topBottomDifference = std::sqrt(s.topBottomDifference);
    s.centreToRim = (centre / double(centreCount) + 1e-3) / (rim / double(rimCount) + 1e-3);
    s.bottomToTop = (bottomLuma / double(bottomCount) + 1e-3) / (topLuma / double(topCount) + 1e-3);

    return s;
}

double meanDifference(const Picture& a, const Picture& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::fabs(a.rgb[i] - b.rgb[i]);
    return sum / double(a.rgb.size());
}

// ---------------------------------------------------------------------------
// The worlds and what their pictures must show

using Check = std::function<void(const Statistics& music, const Statistics& silence)>;

// Every world of the kinds this build installs, in the factory's table.
bool journeyModelsShipped(const VisualSystemID& world)
{
    const auto style = NewJourneyCatalog::index(world);
    if (!style) return false;
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    for (const std::string& name : journey::journeyModelNames()[size_t(*style)])
        if (!std::filesystem::exists(folder / (name + ".vamesh"))) return false;
    return true;
}

std::vector<VisualSystemID> landedWorlds()
{
    std::vector<VisualSystemID> worlds;
    const auto& factory = VisualBackendFactory::standard();
    for (size_t k = 0; k + 1 < visualBackendKindCount; ++k) {
        const auto kind = VisualBackendKind(k);
        if (!factory.isInstalled(kind)) continue;
        for (const auto& world : VisualBackendFactory::worldsOf(kind)) {
            if (kind == VisualBackendKind::sceneAugmented) {
                const auto base = [&](VisualBackendKind b) {
                    const auto list = VisualBackendFactory::worldsOf(b);
                    return factory.isInstalled(b) && std::find(list.begin(), list.end(), world) != list.end();
                };
                if (!base(VisualBackendKind::particle) && !base(VisualBackendKind::fragment)) continue;
            }
            if (VisualBackendFactory::kindOf(world) != kind) continue;   // a world is drawn by its first row
            // Journeys whose models are not shipped yet cannot be built.
            if (kind == VisualBackendKind::journey && !journeyModelsShipped(world)) continue;
            // Procedural styles the catalogue does not publish cannot be played
            // by a session; all 25 are drawn small by the spatial suite.
            if (kind == VisualBackendKind::procedural && !VisualSystemCatalog::descriptor(world)) continue;
            if (std::find(worlds.begin(), worlds.end(), world) == worlds.end()) worlds.push_back(world);
        }
    }
    return worlds;
}

// A world at one size. The output's own size, and an odd size whose halves and
// quarters do not divide evenly, so the worlds' reduced targets round.
struct PictureCase {
    VisualSystemID world;
    int width = 0, height = 0;
};

std::vector<PictureCase> landedPictures()
{
    std::vector<PictureCase> cases;
    for (const auto& world : landedWorlds()) {
        cases.push_back({world, 1280, 720});
        // The procedural worlds are the slowest on a software rasteriser; the
        // spatial suite draws every style at an odd small size, so here they
        // are drawn at 1280 × 720 only.
        if (VisualBackendFactory::kindOf(world) != VisualBackendKind::procedural) cases.push_back({world, 481, 271});
    }
    return cases;
}

// Test listings and failures show a case by its world's identifier and size.
void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.world.rawValue() << " at " << c.width << "x" << c.height;
}

class WorldPicture : public ::testing::TestWithParam<PictureCase> {
protected:
    static void SetUpTestSuite()
    {
        device_ = makeHeadlessDevice().release();
        shaders_ = new PipelineShaderFolder();
    }
    static void TearDownTestSuite()
    {
        delete shaders_;
        delete device_;
    }

    // `frames` frames at 30 a second, the last read back.
    Picture draw(const VisualSystemID& world, int width, int height, bool music, int frames = 36)
    {
        if (!pipelines_) pipelines_ = std::make_shared<GeneratedVisualPipelineLibrary>(*device_, shaders_->path());
        const auto& pipelines = pipelines_;
        ManualClock clock(100.0);
        const RenderSceneSettings settings;
        const VisualBackendRequest request{*device_, world,     VisualQualityTier::economy, settings, FluidFieldDetail::low,
                                           pipelines, width,     height,                     clock,    nullptr};
        auto backend = VisualBackendFactory::standard().make(request);
        EXPECT_TRUE(backend);
        if (!backend) return {};
        backend->reset(visualWorldSeed(world));
        auto target = device_->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        auto queue = device_->makeCommandQueue("world pictures");
        const double start = 4.0;   // seconds into the track: the clock has locked by then
        for (int i = 0; i < frames; ++i) {
            const double t = start + i / 30.0;
            clock.set(100.0 + t);
            auto buffer = queue->makeCommandBuffer("world picture");
            backend->encodeFixedStepFrame(inputAt(t, music, world), target, *buffer, t, 1.0 / 30.0);
            buffer->commit();
            EXPECT_TRUE(buffer->waitUntilCompleted(60.0));
        }
        const auto bytes = device_->readPixels(*target);
        Picture p;
        p.width = width;
        p.height = height;
        p.rgb.resize(size_t(width) * size_t(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t from = (size_t(y) * size_t(width) + size_t(x)) * 8;
                for (int k = 0; k < 3; ++k) {
                    uint16_t half;
                    std::memcpy(&half, bytes.data() + from + size_t(k) * 2, 2);
                    float v = halfToFloat(half);
                    if (!std::isfinite(v)) {
                        ++p.nonFinite;
                        v = 0;
                    }
                    v = std::max(v, 0.0f);
                    p.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] = v / (1.0f + v);
                }
            }
        keep(p, world, std::to_string(width) + (music ? "-music" : "-silence"));
        return p;
    }

    // The picture as the SDR output would show it, roughly: the linear value clamped and gamma-encoded.
    static void keep(const Picture& p, const VisualSystemID& world, const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_WORLD_PICTURES");
        if (!folder || !*folder) return;
        std::vector<uint8_t> rgb(p.rgb.size());
        for (size_t i = 0; i < rgb.size(); ++i) {
            const float m = std::min(p.rgb[i], 0.999f);
            rgb[i] = uint8_t(std::lround(255.0 * std::pow(std::clamp(m / (1.0f - m), 0.0f, 1.0f), 1.0 / 2.2)));
        }
        const std::string slug = world.rawValue().substr(world.rawValue().rfind('.') + 1);
        writePng(std::filesystem::path(folder) / (slug + "-" + name + ".png"), uint32_t(p.width), uint32_t(p.height), rgb);
    }

    static gpu::GlDevice* device_;
    static PipelineShaderFolder* shaders_;
    std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines_;   // one per case: its two pictures share it
};

gpu::GlDevice* WorldPicture::device_ = nullptr;
PipelineShaderFolder* WorldPicture::shaders_ = nullptr;

// What each world's picture must show, from its description. Worlds not
// listed are held to the common checks only.
const std::map<std::string, Check>& subjects()
{
    static const std::map<std::string, Check> table = [] {
        using S = const Statistics&;
        std::map<std::string, Check> t;
        // Rolling grassland under a stormy sky.
        t["particle-weather-god"] = [](S m, S s) {
            EXPECT_GT(m.greenShare, 0.25) << "no grassland";
            EXPECT_GT(s.greenShare, 0.25) << "no grassland in silence";
            EXPECT_GT(m.topBottomDifference, 0.12) << "sky and field look alike";
        };
        // A lava sea beneath a volcanic sky.
        t["molten-overhang"] = [](S m, S s) {
            EXPECT_GT(m.warmShare, 0.2) << "too little red-orange lava";
            EXPECT_GT(s.warmShare, 0.05);
            EXPECT_GT(m.topBottomDifference, 0.05) << "sea and sky look alike";
        };
        // An ocean crossing from daylight into night: sky and sea differ.
        t["tidal-horizon"] = [](S m, S s) {
            EXPECT_GT(m.topBottomDifference, 0.15);
            EXPECT_GT(s.topBottomDifference, 0.15);
            EXPECT_GT(m.coolShare, 0.4);
        };
        t["black-mercury"] = [](S m, S) { EXPECT_LT(m.meanLuma, 0.2) << "the chrome ocean is dark"; };
        // Dunes of black glass under a dusk sky, running on to the horizon:
        // pale sand, or the sky showing through gaps between the crests, lifts
        // the lower third to the sky's brightness (0.81 of it in silence when
        // both did, 1.05 with music).
        t["obsidian-dunes"] = [](S m, S s) {
            EXPECT_LT(s.bottomToTop, 0.6) << "the glass is no darker than the dusk";
            EXPECT_LT(m.bottomToTop, 0.9) << "the glass is no darker than the dusk with music";
        };
        // The Earth seen through its weather: the music brightens the matter
        // about the globe without whiting it out (mean luma 0.37 when it did).
        t["worldheart"] = [](S m, S) { EXPECT_LT(m.meanLuma, 0.28) << "the matter hides the Earth"; };
        // Bright cores: a star, a bloom round a core, a reactor, a bloom of light.
        for (const char* core : {"helios-dynamo", "singularity-bloom", "bass-reactor", "feedback-bloom"})
            t[core] = [](S m, S) { EXPECT_GT(m.centreToRim, 3.0) << "the centre should outshine the rim"; };
        t["helios-dynamo"] = [](S m, S) {
            EXPECT_GT(m.centreToRim, 3.0);
            EXPECT_GT(m.warmShare, 0.15) << "the star is not hot";
        };
        t["summitfall"] = [](S m, S s) {
            EXPECT_GT(m.meanLuma, 0.2) << "snow is bright";
            EXPECT_GT(m.meanLuma, s.meanLuma * 1.1) << "the music barely lights the mountain";
        };
        // Blue ice canyons under a polar dawn: sky and ice differ.
        t["glacier-run"] = [](S m, S s) {
            EXPECT_GT(m.coolShare, 0.3) << "the ice is not blue";
            EXPECT_GT(s.topBottomDifference, 0.03) << "sky and ice look alike";
        };
        t["roche-run"] = [](S m, S) { EXPECT_GT(m.topBottomDifference, 0.1) << "ground and sky look alike"; };
        for (const char* warm : {"ember-celebration", "impossible-machine", "billowing-smoke", "photon-murmuration"})
            t[warm] = [](S m, S) { EXPECT_GT(m.warmShare, 0.2); };
        for (const char* cool : {"electric-veins", "abyssal-crown", "winter-wonderland", "laser-cathedral"})
            t[cool] = [](S m, S) { EXPECT_GT(m.coolShare, 0.5); };
        t["chromatic-salute"] = [](S m, S) { EXPECT_LT(m.meanLuma, 0.12) << "fireworks over a night harbour"; };
        return t;
    }();
    return table;
}

TEST_P(WorldPicture, LitWithMusicAndInSilenceAndShowsItsSubject)
{
    const auto& [world, width, height] = GetParam();
    const Picture music = draw(world, width, height, true);
    const Picture silence = draw(world, width, height, false);
    ASSERT_EQ(music.rgb.size(), silence.rgb.size());
    ASSERT_FALSE(music.rgb.empty());
    const Statistics m = measure(music), s = measure(silence);
    const double difference = meanDifference(music, silence);
    RecordProperty("music", m.text());
    RecordProperty("silence", s.text());
    RecordProperty("difference", std::to_string(difference));
    std::cout << world.rawValue() << " " << width << "x" << height << "\n  music   " << m.text() << "\n  silence "
              << s.text() << "\n  difference " << difference << "\n";

    EXPECT_EQ(music.nonFinite, 0u);
    EXPECT_EQ(silence.nonFinite, 0u);
    EXPECT_GT(m.litShare, 0.05) << "the picture with music is blank";
    EXPECT_GT(s.litShare, 0.02) << "the picture in silence is blank";
    EXPECT_GT(difference, 0.01) << "music changes nothing visible";
    const auto it = subjects().find(worldSlug(world.rawValue()));
    if (it != subjects().end()) it->second(m, s);
}

// Ridges narrower than a terrain's lattice come out as saw teeth where the
// lattice cuts them: the crest's shaded edge turns back and forth every few
// pixels instead of running on. Over the lower half of the picture, where the
// terrain is near, each strong edge's direction (of the luminance's gradient,
// single bright pixels filtered out) is held against the edges' common
// direction about it: 1 - the coherence of the gradients within a small
// window, averaged over the strong edges. Smooth crests, drifts and shadows
// keep it low; teeth as long as the window raise it.
double edgeScatterBelowTheHorizon(const Picture& p)
{
    const int w = p.width, h = p.height;
    std::vector<double> l(size_t(w) * size_t(h)), m(l.size());
    auto at = [&](std::vector<double>& v, int x, int y) -> double& { return v[size_t(y) * size_t(w) + size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(l, x, y) = luma(p.at(x, y));
    m = l;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            std::array<double, 9> n;
            for (int k = 0; k < 9; ++k) n[size_t(k)] = at(l, x + k % 3 - 1, y + k / 3 - 1);
            std::nth_element(n.begin(), n.begin() + 4, n.end());
            at(m, x, y) = n[4];
        }
    // Summed tables of the gradients' doubled-angle vectors and energy.
    const size_t stride = size_t(w) + 1;
    std::vector<std::array<double, 3>> sums(stride * size_t(h + 1));
    std::vector<double> energy(l.size());
    for (int y = 0; y < h; ++y) {
        std::array<double, 3> row{};
        for (int x = 0; x < w; ++x) {
            double gx = 0, gy = 0;
            if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
                gx = at(m, x + 1, y - 1) + 2 * at(m, x + 1, y) + at(m, x + 1, y + 1) - at(m, x - 1, y - 1) -
                     2 * at(m, x - 1, y) - at(m, x - 1, y + 1);
                gy = at(m, x - 1, y + 1) + 2 * at(m, x, y + 1) + at(m, x + 1, y + 1) - at(m, x - 1, y - 1) -
                     2 * at(m, x, y - 1) - at(m, x + 1, y - 1);
            }
            at(energy, x, y) = gx * gx + gy * gy;
            row[0] += gx * gx - gy * gy;
            row[1] += 2 * gx * gy;
            row[2] += gx * gx + gy * gy;
            for (size_t k = 0; k < 3; ++k)
                sums[size_t(y + 1) * stride + size_t(x + 1)][k] = sums[size_t(y) * stride + size_t(x + 1)][k] + row[k];
        }
    }
    const int r = std::max(2, int(std::lround(w * 0.005)));
    constexpr double strong = 0.03;
    double scatter = 0;
    size_t edges = 0;
    for (int y = h / 2; y + r < h; ++y)
        for (int x = r; x + r < w; ++x) {
            if (at(energy, x, y) < strong * strong) continue;
            std::array<double, 3> box{};
            for (size_t k = 0; k < 3; ++k)
                box[k] = sums[size_t(y + r + 1) * stride + size_t(x + r + 1)][k] - sums[size_t(y - r) * stride + size_t(x + r + 1)][k] -
                         sums[size_t(y + r + 1) * stride + size_t(x - r)][k] + sums[size_t(y - r) * stride + size_t(x - r)][k];
            scatter += 1.0 - std::hypot(box[0], box[1]) / std::max(box[2], 1e-12);
            ++edges;
        }
    return edges ? scatter / double(edges) : 0.0;
}

// Summitfall at both sizes, with music (the brighter light shows more edges)
// and in silence: its wind-carved ridges run beside the run, and its far range
// reads as rock and snow.
class CrestPicture : public WorldPicture {
protected:
    // The mean of a measure of the picture with music and in silence.
    double withMusicAndInSilence(const char* name, double (*measure)(const Picture&))
    {
        const auto& [world, width, height] = GetParam();
        double mean = 0;
        for (const bool music : {true, false}) {
            const double picture = measure(draw(world, width, height, music));
            std::cout << world.rawValue() << " " << width << "x" << height << (music ? " music" : " silence") << ": "
                      << name << " " << picture << "\n";
            mean += picture / 2;
        }
        return mean;
    }
};

TEST_P(CrestPicture, TheWindCarvedCrestsRunWithoutSawTeeth)
{
    const int width = GetParam().width;
    const double scatter = withMusicAndInSilence("edge scatter below the horizon", edgeScatterBelowTheHorizon);
    // 0.26 and 0.12 with the teeth, 0.13 and 0.06 without; the larger picture
    // resolves the snow's glints and drifts, which scatter on their own.
    EXPECT_LT(scatter, width > 640 ? 0.19 : 0.09);
}

// A range far off reads as faces of rock and snow when its light follows
// its relief; a shade thresholded from noise breaks it into warm and cool
// patches with hard edges, as many across the picture whatever its size.
// Over the upper half (the far faces, the sky, the near slopes' tops), once
// single-pixel glints are filtered out: how many times a row's (and a
// column's) warmth, blue less red, steps by more than 0.03 between
// neighbouring pixels, on average per row and column of the width.
double hardWarmthStepsAboveTheMiddle(const Picture& p)
{
    const int w = p.width, h = p.height / 2;
    std::vector<double> warmth(size_t(w) * size_t(h)), filtered(warmth.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) warmth[size_t(y) * size_t(w) + size_t(x)] = p.at(x, y)[2] - p.at(x, y)[0];
    filtered = warmth;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            std::array<double, 9> n;
            for (int k = 0; k < 9; ++k) n[size_t(k)] = warmth[size_t(y + k / 3 - 1) * size_t(w) + size_t(x + k % 3 - 1)];
            std::nth_element(n.begin(), n.begin() + 4, n.end());
            filtered[size_t(y) * size_t(w) + size_t(x)] = n[4];
        }
    size_t steps = 0, pairs = 0;
    for (int y = 1; y + 2 < h; ++y)
        for (int x = 1; x + 2 < w; ++x) {
            const double here = filtered[size_t(y) * size_t(w) + size_t(x)];
            steps += std::fabs(filtered[size_t(y) * size_t(w) + size_t(x + 1)] - here) > 0.03;
            steps += std::fabs(filtered[size_t(y + 1) * size_t(w) + size_t(x)] - here) > 0.03;
            pairs += 2;
        }
    return pairs ? double(steps) / double(pairs) * double(w) : 0.0;
}

TEST_P(CrestPicture, TheFarRangeShadesWithoutPatches)
{
    const double steps = withMusicAndInSilence("hard warmth steps above the middle", hardWarmthStepsAboveTheMiddle);
    // 15 and 14 steps a row with the patches (1280 and 481 wide), 5 without.
    EXPECT_LT(steps, 9.0);
}

INSTANTIATE_TEST_SUITE_P(Summitfall, CrestPicture,
                         ::testing::Values(PictureCase{VisualSystemID("local.tolvik.velorama.visual.summitfall"), 1280, 720},
                                           PictureCase{VisualSystemID("local.tolvik.velorama.visual.summitfall"), 481, 271}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Named by the world's identifier and the size: ".../roche_run_1280x720".
INSTANTIATE_TEST_SUITE_P(Landed, WorldPicture, ::testing::ValuesIn(landedPictures()),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return worldTestName(info.param.world.rawValue()) + "_" +
                                    std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// At the economy tier a flow-field world reads its flow from the points of a
// 16 x 9 grid of cells, blended across each cell as a smooth curve through the
// sixteen points about it. A world that lights its surface from the screen
// steps of coordinates the flow bends takes those steps per quad of 2 x 2
// pixels: any step of the flow's gradient at the grid's lines would light each
// cell apart. The luminance step across the grid's lines is held to the steps
// across the lines of pixel quads beside them.
struct GridSteps {
    double onLines = 0, beside = 0;
};

// A measure of the picture across each of the grid's lines (at(v, k): the
// line between pixels k - 1 and k of column or row v), averaged over the
// grid's lines and over the lines 4 and 8 pixels beside them.
template <typename Measure>
GridSteps onAndBesideTheGridLines(const Picture& p, Measure at)
{
    const int cellWidth = p.width / 16, cellHeight = p.height / 9;
    auto across = [&](int column) {   // down the whole height
        double sum = 0;
        for (int y = 0; y < p.height; ++y) sum += at([&](int x) { return luma(p.at(x, y)); }, column);
        return sum / p.height;
    };
    auto down = [&](int row) {   // along the whole width
        double sum = 0;
        for (int x = 0; x < p.width; ++x) sum += at([&](int y) { return luma(p.at(x, y)); }, row);
        return sum / p.width;
    };
    GridSteps steps;
    int lines = 0, others = 0;
    for (int k = 1; k < 16; ++k, ++lines) {
        steps.onLines += across(k * cellWidth);
        for (int offset : {-8, -4, 4, 8}) {
            steps.beside += across(k * cellWidth + offset);
            ++others;
        }
    }
    for (int k = 1; k < 9; ++k, ++lines) {
        steps.onLines += down(k * cellHeight);
        for (int offset : {-8, -4, 4, 8}) {
            steps.beside += down(k * cellHeight + offset);
            ++others;
        }
    }
    steps.onLines /= lines;
    steps.beside /= others;
    return steps;
}

// The luminance's step across the line.
GridSteps cornerGridSteps(const Picture& p)
{
    return onAndBesideTheGridLines(p, [](auto v, int k) { return std::fabs(v(k) - v(k - 1)); });
}

// How sharply the luminance's slope turns across the grid's lines, against
// the lines beside them: (right slope - left slope) over the three pixels
// about the line. A flow blended only linearly across each cell keeps its
// value but turns its gradient at every cell's edge, and whatever the world
// lights or bends with it turns there too: smoke and folds drawn as polygons
// whose corners sit on the grid's points.
GridSteps cornerGridCreases(const Picture& p)
{
    return onAndBesideTheGridLines(p, [](auto v, int k) { return std::fabs(v(k + 1) - v(k) - v(k - 1) + v(k - 2)); });
}

// The same along the cells' diagonals, where each cell's two triangles meet:
// a quad of pixels there straddles both, and a value read in only some of its
// pixels draws a line one pixel wide; a flow interpolated over each triangle
// creases there. Each diagonal's spikes (a pixel above
// or below both its left and right neighbours, by the smaller step: the
// triangles' own crease, where the slope changes, is no spike) are held to
// those of the diagonals 4 and 8 pixels beside it; both directions are
// measured, as the picture's rows may run either way.
GridSteps cornerGridDiagonals(const Picture& p)
{
    const int cellWidth = p.width / 16, cellHeight = p.height / 9, span = std::min(cellWidth, cellHeight);
    auto sharpness = [&](int x0, int y0, bool rising, int offset) {
        double sum = 0;
        int count = 0;
        for (int i = 1; i + 1 < span; ++i) {
            const int x = x0 + i + offset, y = rising ? y0 + span - 1 - i : y0 + i;
            if (x < 1 || x + 1 >= p.width) continue;
            const double left = luma(p.at(x, y)) - luma(p.at(x - 1, y)), right = luma(p.at(x, y)) - luma(p.at(x + 1, y));
            sum += std::max(0.0, std::min(left, right)) + std::max(0.0, std::min(-left, -right));
            ++count;
        }
        return count ? sum / count : 0.0;
    };
    GridSteps steps;
    int lines = 0, others = 0;
    for (int cy = 0; cy < 9; ++cy)
        for (int cx = 0; cx < 16; ++cx)
            for (const bool rising : {true, false}) {
                steps.onLines += sharpness(cx * cellWidth, cy * cellHeight, rising, 0);
                ++lines;
                for (int offset : {-8, -4, 4, 8}) {
                    steps.beside += sharpness(cx * cellWidth, cy * cellHeight, rising, offset);
                    ++others;
                }
            }
    steps.onLines /= lines;
    steps.beside /= others;
    return steps;
}

// The flow-field worlds that light their economy surface from screen steps,
// and the one whose folds the flow draws.
std::vector<PictureCase> screenSlopeWorlds()
{
    std::vector<PictureCase> cases;
    for (const char* world :
         {"local.tolvik.velorama.visual.black-mercury", "local.velorama.visual.liquid-spectrum",
          "local.tolvik.velorama.visual.luminous-silk", "local.tolvik.velorama.visual.billowing-smoke",
          "local.velorama.visual.glass-waves", "local.velorama.visual.analog-nightmare",
          "local.tolvik.velorama.visual.genesis-engine"})
        cases.push_back({VisualSystemID(world), 1280, 720});
    return cases;
}

class FlowGridPicture : public WorldPicture {};

TEST_P(FlowGridPicture, TheFlowsCornerGridLeavesNoSeams)
{
    const auto& [world, width, height] = GetParam();
    for (const bool music : {true, false}) {
        const Picture picture = draw(world, width, height, music);
        const GridSteps steps = cornerGridSteps(picture);
        const GridSteps diagonals = cornerGridDiagonals(picture);
        const GridSteps creases = cornerGridCreases(picture);
        std::cout << world.rawValue() << (music ? " music" : " silence") << ": step on the grid's lines "
                  << steps.onLines << ", beside them " << steps.beside << "; spikes on the diagonals "
                  << diagonals.onLines << ", beside them " << diagonals.beside << "; creases on the lines "
                  << creases.onLines << ", beside them " << creases.beside << "\n";
        EXPECT_LT(steps.onLines, 1.5 * steps.beside + 1e-4) << (music ? "with music" : "in silence");
        EXPECT_LT(diagonals.onLines, 1.5 * diagonals.beside + 1e-4) << (music ? "with music" : "in silence");
        EXPECT_LT(creases.onLines, 1.5 * creases.beside + 1e-4) << (music ? "with music" : "in silence");
    }
}

// Topographic Body's outer contours waver with the waveform. Read sample by
// sample, the waveform stepped every few pixels across the picture and broke
// the contours into vertical smears: straight vertical edges many rows long,
// of which the curved contour lines beside the figure make only a few.
class ContourPicture : public WorldPicture {};

TEST_F(ContourPicture, TheWaveformWaversTheContoursWithoutBreakingThem)
{
    const Picture p = draw(VisualSystemID("local.velorama.visual.topographic-body"), 1280, 720, true);
    constexpr int run = 24;
    size_t straight = 0;
    for (int x = 1; x < p.width; ++x)
        for (int y = 0; y + run <= p.height; ++y) {
            if (x > p.width / 4 && x < p.width * 3 / 4) continue;   // the figure: its contours run tall and close
            bool edge = true;
            for (int k = 0; k < run && edge; ++k) {
                const double step = luma(p.at(x, y + k)) - luma(p.at(x - 1, y + k));
                const double first = luma(p.at(x, y)) - luma(p.at(x - 1, y));
                edge = std::fabs(step) > 0.04 && step * first > 0.0;
            }
            straight += edge;
        }
    std::cout << "vertical edges " << run << " rows long: " << straight << "\n";
    EXPECT_LT(straight, 1200u);   // about 650 with the waveform read between its samples, 2,100 sample by sample
}

INSTANTIATE_TEST_SUITE_P(Economy, FlowGridPicture, ::testing::ValuesIn(screenSlopeWorlds()),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return worldTestName(info.param.world.rawValue());
                         });

} // namespace
} // namespace velorama::testing
