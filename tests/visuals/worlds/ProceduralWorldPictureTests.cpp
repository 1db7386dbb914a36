/*
 * Renders procedural worlds on a headless device, reads the last frame back as floats and compares
 * whole pictures. Most tests run a world twice for half a second with one thing changed, such as
 * the sound, the beat phase, a parameter or the quality tier, and require the mean difference to
 * be large or small enough. A fresh backend with a fixed seed is built for each run, so the
 * difference comes from that one change. Two further suites follow one world each: one checks that
 * a parameter change causes no jump, the other looks for a bright bolt just above the ground.
 */
#include "ProceduralWorldFixture.h"
#include "visuals/worlds/ProceduralWorldTable.h"

#include "support/WorldTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace velorama;
using velorama::testing::ProceduralWorldFixture;

namespace {

// The size of the pictures that keep() writes, as its header uses these two numbers. The bolt test
// has a larger size of its own.
constexpr uint32_t width = 160, height = 90;

// A frame read back from the target: three floats per pixel, rows from the top, not limited to
// 0..1.
struct Picture {
    std::vector<float> rgb;

    // The Rec. 709 weights, which add up to 1, so a grey pixel's luminance equals its channel
    // value.
    float luminance(size_t i) const { return 0.2126f * rgb[3 * i] + 0.7152f * rgb[3 * i + 1] + 0.0722f * rgb[3 * i + 2]; }
    size_t pixels() const { return rgb.size() / 3; }
    // Asserted ahead of the comparisons because one infinite value makes the mean difference
    // infinite, and that would pass a "greater than" check.
    bool finite() const
    {
        for (float v : rgb)
            if (!std::isfinite(v)) return false;
        return true;
    }
    // Standard deviation of the luminance, near 0 for a flat picture. Half the pixels at 0 and
    // half at 1 give a mean of 0.5, a mean square of 0.5 and so a spread of 0.5.
    float spread() const
    {
        double sum = 0, squares = 0;
        for (size_t i = 0; i < pixels(); ++i) {
            sum += luminance(i);
            squares += double(luminance(i)) * luminance(i);
        }
        const double mean = sum / double(pixels());
        // Rounding can bring the variance of a flat picture slightly below zero; without the max
        // the square root would then be NaN.
        return float(std::sqrt(std::max(0.0, squares / double(pixels()) - mean * mean)));
    }
    // Mean absolute difference of the colour channels.
    float differenceTo(const Picture& other) const
    {
        // Both pictures must have the same size, as the loop runs over this one's values. The mean
        // is over channels, not pixels: a change of 0.03 in one channel of every pixel gives 0.01.
        double sum = 0;
        for (size_t i = 0; i < rgb.size(); ++i) sum += std::fabs(double(rgb[i]) - other.rgb[i]);
        return float(sum / double(rgb.size()));
    }
};

// Writes the picture as a PPM (a soft curve into 8 bits) when VELORAMA_WORLD_PICTURES names a folder.
void keep(const Picture& picture, const std::string& name)
{
    // The pictures are an aid for looking at results. With no folder named, or a file that cannot
    // be opened, the function returns and the test goes on.
    const char* folder = std::getenv("VELORAMA_WORLD_PICTURES");
    if (!folder) return;
    std::filesystem::create_directories(folder);
    FILE* file = std::fopen((std::filesystem::path(folder) / (name + ".ppm")).c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%u %u\n255\n", width, height);
    for (float v : picture.rgb) {
        // A value of 1 becomes 0.5, then 0.7, then about 0.85 after the gamma, and is written as
        // 217; 2.5 and above come out white. The clamp stands before pow because a negative base
        // with a fractional exponent gives NaN.
        const float mapped = std::pow(std::clamp(v / (1.0f + v) * 1.4f, 0.0f, 1.0f), 1.0f / 2.2f);
        std::fputc(int(mapped * 255.0f + 0.5f), file);
    }
    std::fclose(file);
}

// The parameter is the world's identifier as a string. Device, library and clock come from the
// fixture base, and a new set is built for each test.
class ProceduralWorldPicture : public ::testing::TestWithParam<const char*>, public ProceduralWorldFixture {
protected:
    // A fresh world, fixed seed, run for half a second of 1/60 s frames on `input`.
    Picture render(const VisualFrameInput& input, VisualQualityTier quality = VisualQualityTier::economy)
    {
        const VisualSystemID world(GetParam());
        auto backend = make(world, width, height, quality);
        auto target = makeTarget(width, height);
        // Time moves on before each frame, so the first is at 12 s plus a sixtieth. Its delta is
        // 0, as no frame came before it.
        double time = 12.0;
        for (int i = 0; i < 30; ++i) {
            time += 1.0 / 60.0;
            frame(*backend, input, target, time, i == 0 ? 0.0 : 1.0 / 60.0);
        }
        // Read once after the loop: the picture is the thirtieth frame, the earlier ones serve to
        // let the world develop.
        return Picture{rgb(*target)};
    }

    // Builds an input by hand from an audio snapshot. render() passes the same input to all of its
    // frames, so the beat phase stands still while time runs.
    VisualFrameInput inputWith(const AudioFeaturesSnapshot& audio, double beatPhase,
                               const std::map<std::string, double>& parameters = {})
    {
        VisualFrameInput input = VisualFrameInput::initial(clock);
        input.parameters = parameters;
        input.audio = audio;
        // The session's dynamics controller turns these readings into the
        // rhythm drive every world gets; its newest hit is taken at full strength.
        input.musicalDynamics.rhythmDrive = {audio.kickLikelihood, audio.onsetStrength, audio.transient, 0.0f};
        input.musicalDynamics.bandDrive = {audio.bass, audio.mid, audio.treble, audio.energy};
        input.clock.beatPhase = beatPhase;
        // Places the beat as the first of a bar of four: a beat phase of 0.5 is a bar phase of
        // 0.125.
        input.clock.barPhase = beatPhase / 4.0;
        input.clock.confidence = 1.0f;
        input.clock.beatConfidence = 1.0f;
        return input;
    }
};

// The basic check for a world: neither silence nor kicks may give a flat picture, and the two must
// differ visibly.
TEST_P(ProceduralWorldPicture, KickTrainAndSilenceDrawDifferentLivingPictures)
{
    const std::string slug = velorama::testing::worldSlug(GetParam());
    const AudioFeaturesSnapshot silence = velorama::testing::analysedSnapshot(clock, false);
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(clock, true);
    // If the analyser did not tell the two sounds apart, the picture comparison below would mean
    // nothing, so the test stops here.
    ASSERT_GT(kicks.energy, silence.energy);

    // Seed, times, beat phase and parameters are the same in both runs; the audio and the drives
    // derived from it are what differs.
    const Picture quiet = render(inputWith(silence, 0.5));
    const Picture loud = render(inputWith(kicks, 0.5));
    keep(quiet, slug + "-silence");
    keep(loud, slug + "-kicks");

    ASSERT_TRUE(quiet.finite());
    ASSERT_TRUE(loud.finite());
    EXPECT_GT(quiet.spread(), 0.01f) << "silence draws a flat picture";
    EXPECT_GT(loud.spread(), 0.01f) << "kicks draw a flat picture";
    EXPECT_GT(loud.differenceTo(quiet), 0.01f) << "the music does not show";
}

// The economy tier draws each world with cheaper stand-ins (trigonometry,
// slopes from neighbouring pixels, the flow from a grid's corners, fewer
// layers); the standard tier keeps the full shader, and the two stay one look.
TEST_P(ProceduralWorldPicture, StandardTierRespondsAndEconomyKeepsItsLook)
{
    // Three runs: silence and kicks at the standard tier, and kicks again at the economy tier.
    const AudioFeaturesSnapshot silence = velorama::testing::analysedSnapshot(clock, false);
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(clock, true);
    const Picture quiet = render(inputWith(silence, 0.5), VisualQualityTier::standard);
    const Picture loud = render(inputWith(kicks, 0.5), VisualQualityTier::standard);
    const Picture economy = render(inputWith(kicks, 0.5));
    ASSERT_TRUE(quiet.finite());
    ASSERT_TRUE(loud.finite());
    EXPECT_GT(loud.differenceTo(quiet), 0.01f) << "the music does not show at the standard tier";
    // The limit scales with the world: if the music moves the standard picture by 0.05, the
    // economy picture must lie within 0.05 of it for the same kicks. A NaN or infinite economy
    // picture fails here too, so it has no finite check of its own.
    EXPECT_LT(economy.differenceTo(loud), loud.differenceTo(quiet)) << "the economy tier strays further than the music moves it";
}

// Same sound, two phases: just after the beat and a little past the middle of it. The threshold is
// lower than the one for the music.
TEST_P(ProceduralWorldPicture, BeatPhaseShows)
{
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(clock, true);
    const Picture onBeat = render(inputWith(kicks, 0.02));
    const Picture offBeat = render(inputWith(kicks, 0.6));
    ASSERT_TRUE(onBeat.finite());
    EXPECT_GT(onBeat.differenceTo(offBeat), 0.003f);
}

// Runs the world with its table entry's "a" parameter at 0.1 and at 0.9, the sound and beat phase
// being equal.
TEST_P(ProceduralWorldPicture, ParameterAShows)
{
    // The lookup gives a pointer, and both it and the key are checked before the key names the
    // parameter. A world without such a key therefore fails this test.
    const ProceduralWorldEntry* entry = proceduralWorldEntry(VisualSystemID(GetParam()));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->a.key, nullptr);
    const std::string slug = velorama::testing::worldSlug(GetParam());
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(clock, true);
    const Picture low = render(inputWith(kicks, 0.5, {{entry->a.key, 0.1}}));
    const Picture high = render(inputWith(kicks, 0.5, {{entry->a.key, 0.9}}));
    keep(low, slug + "-a-low");
    keep(high, slug + "-a-high");
    ASSERT_TRUE(low.finite());
    ASSERT_TRUE(high.finite());
    EXPECT_GT(high.differenceTo(low), 0.01f) << entry->a.key << " does not show";
}

// Tidal horizon crosses from daylight into night at the pace "dayNightDrift"
// sets. Moving the drift mid-show changes that pace from then on: the frame
// after the change follows the one before it as closely as two frames with
// no change, at any moment of the show and either way the drift moves.
using TidalDayNight = ProceduralWorldPicture;

// The alias gives this test a suite name of its own, so it runs for the world in that suite's list
// and not for the long list at the end.
TEST_P(TidalDayNight, ADriftChangeNeverJumpsTheDaylight)
{
    const AudioFeaturesSnapshot silence = velorama::testing::analysedSnapshot(clock, false);
    struct Change {
        double time;
        double from, to;
    };
    // One rise and one fall from the same moment, then a fall at a later time from another
    // starting drift. A new backend is built for each case.
    for (const Change change : {Change{40.0, 0.58, 1.0}, Change{40.0, 0.58, 0.0}, Change{75.0, 0.9, 0.2}}) {
        SCOPED_TRACE(::testing::Message() << "at " << change.time << " s, drift " << change.from << " to " << change.to);
        auto backend = make(VisualSystemID(GetParam()), width, height);
        auto target = makeTarget(width, height);
        const VisualFrameInput before = inputWith(silence, 0.5, {{"dayNightDrift", change.from}});
        const VisualFrameInput after = inputWith(silence, 0.5, {{"dayNightDrift", change.to}});
        double time = change.time;
        // Eight frames settle the world. The ninth is drawn with the same input and the tenth with
        // the changed drift, one sixtieth apart, which gives an ordinary step and a changed step
        // to compare.
        for (int i = 0; i < 8; ++i, time += 1.0 / 60.0) frame(*backend, before, target, time, i == 0 ? 0.0 : 1.0 / 60.0);
        const Picture earlier{rgb(*target)};
        frame(*backend, before, target, time, 1.0 / 60.0);
        const Picture unchanged{rgb(*target)};
        frame(*backend, after, target, time + 1.0 / 60.0, 1.0 / 60.0);
        const Picture changed{rgb(*target)};
        ASSERT_TRUE(changed.finite());
        // The step with the change may be twice the ordinary one plus a little slack for pictures
        // that hardly move: an ordinary step of 0.001 allows 0.004.
        EXPECT_LE(changed.differenceTo(unchanged), 2.0f * unchanged.differenceTo(earlier) + 0.002f)
            << "the sky jumps when the drift changes";
    }
}

// Electrical Storm's bolts fall from the cloud base to the plain: the row of
// sky just above the ground still carries the bolt's bright core.
using StormBolt = ProceduralWorldPicture;

// Finds the flat ground from the picture itself, then compares the brightest pixel just above it
// with the brightest one eight rows further up.
TEST_P(StormBolt, TheBoltReachesTheGround)
{
    constexpr uint32_t w = 320, h = 180;
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(clock, true);
    auto backend = make(VisualSystemID(GetParam()), w, h);
    auto target = makeTarget(w, h);
    double time = 12.0;
    for (int i = 0; i < 30; ++i, time += 1.0 / 60.0) frame(*backend, inputWith(kicks, 0.5), target, time, i == 0 ? 0.0 : 1.0 / 60.0);
    const std::vector<float> pixels = rgb(*target);
    ASSERT_EQ(pixels.size(), size_t(w) * h * 3);
    auto luma = [&](uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * w + x) * 3;
        return 0.2126f * pixels[i] + 0.7152f * pixels[i + 1] + 0.0722f * pixels[i + 2];
    };
    // Sorted from dark to bright, so front() is the darkest pixel, back() the brightest and the
    // middle element the median. The positions along the row are lost, and the checks do not need
    // them.
    auto row = [&](uint32_t y) {
        std::vector<float> values(w);
        for (uint32_t x = 0; x < w; ++x) values[x] = luma(x, y);
        std::sort(values.begin(), values.end());
        return values;
    };
    // The ground: the rows at the bottom of one flat colour, whichever way the rows run.
    auto flat = [&](uint32_t y) {
        // The range allowed is 2% of the brightest pixel plus a small constant: 0.0101 for a row
        // peaking at 0.5. A black row still gets 0.00012, so tiny noise does not count as detail.
        const auto values = row(y);
        return values.back() - values.front() < 0.02f * std::max(values.back(), 1e-3f) + 1e-4f;
    };
    // The last row is tried first; if it is not flat, the ground has to be at row 0. The later row
    // choices depend on this flag.
    const bool topDown = flat(h - 1);
    ASSERT_TRUE(topDown || flat(0)) << "no flat ground at either edge";
    uint32_t groundRows = 0;
    while (groundRows < h && flat(topDown ? h - 1 - groundRows : groundRows)) ++groundRows;
    // Too few flat rows would not be a ground, too many would mean an empty picture. The upper
    // limit also keeps the row numbers below from wrapping under zero, since groundRows is at most
    // 89 of 180.
    ASSERT_GT(groundRows, 5u);
    ASSERT_LT(groundRows, h / 2);
    // Eight rows higher the bolt runs whatever its length; just above the
    // ground its core is as bright, where a bolt stopping short leaves only
    // the rain's streaks.
    const auto above = row(topDown ? h - 1 - groundRows : groundRows);
    // With 40 ground rows at the bottom, the row just above is 139 and this one is 131.
    const auto higher = row(topDown ? h - 9 - groundRows : groundRows + 8);
    // A bolt is narrow, so the median stays at the level of the sky around it. A peak over ten
    // times the median is taken as the bolt; without one the next check would have nothing to
    // measure against.
    ASSERT_GT(higher.back(), 10.0f * higher[w / 2]) << "no bolt";
    EXPECT_GT(above.back(), 0.5f * higher.back()) << "the bolt stops short of the ground";
}

INSTANTIATE_TEST_SUITE_P(Worlds, StormBolt, ::testing::Values("local.tolvik.velorama.visual.electrical-storm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names in GoogleTest may not contain the dots and dashes of
                             // these identifiers, so the name is derived from the identifier by a
                             // helper.
                             return velorama::testing::worldTestName(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Worlds, TidalDayNight, ::testing::Values("local.tolvik.velorama.visual.tidal-horizon"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return velorama::testing::worldTestName(info.param);
                         });

// The worlds that go through the four general tests. One added here needs an entry in the world
// table with an "a" key, or ParameterAShows fails for it.
INSTANTIATE_TEST_SUITE_P(Worlds, ProceduralWorldPicture,
                         ::testing::Values("local.velorama.visual.geometry", "local.velorama.visual.laser-cathedral",
                                           "local.tolvik.velorama.visual.electrical-storm",
                                           "local.velorama.visual.vector-odyssey", "local.velorama.visual.event-horizon",
                                           "local.velorama.visual.electric-veins",
                                           "local.tolvik.velorama.visual.singularity-bloom",
                                           "local.tolvik.velorama.visual.helios-dynamo",
                                           "local.tolvik.velorama.visual.black-mercury",
                                           "local.tolvik.velorama.visual.tidal-horizon",
                                           "local.velorama.visual.neon-tunnel", "local.velorama.visual.bass-reactor",
                                           "local.velorama.visual.fractal-pulse", "local.velorama.visual.glass-waves",
                                           "local.tolvik.velorama.visual.winter-wonderland",
                                           "local.tolvik.velorama.visual.luminous-silk",
                                           "local.velorama.visual.liquid-spectrum", "local.velorama.visual.feedback-bloom",
                                           "local.velorama.visual.topographic-body",
                                           "local.velorama.visual.analog-nightmare",
                                           "local.velorama.visual.impossible-machine",
                                           "local.tolvik.velorama.visual.prism-fault",
                                           "local.tolvik.velorama.visual.gravity-loom",
                                           "local.tolvik.velorama.visual.data-ascension",
                                           "local.tolvik.velorama.visual.triangular-flight",
                                           "local.tolvik.velorama.visual.billowing-smoke"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return velorama::testing::worldTestName(info.param);
                         });

} // namespace
