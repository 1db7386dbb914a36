/*
 * Checks how the history analyzer folds audio frames into one stored entry for a beat and derives
 * trends from the stored beats. A frame with a later beat index closes the active beat into a ring
 * of 128 entries, and the summary compares a window of the newest entries with the one before it.
 * The tests feed synthetic frames in beat order, then read the summary or the count, head and
 * ring. The last beat fed stays open, so n beats leave n − 1 entries, and several tests send one
 * more frame to close it.
 */
#include "session/MusicalHistoryAnalyzer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velorama;

namespace {

// The default onset of 0.5 lies above the 0.45 from which an onset counts, so default beats share
// one onset density and only an overridden field moves the indicators.
struct Frame {
    float energy = 0.3f;
    float bass = 0.3f;
    float centroid = 0.2f;
    float flux = 0.1f;
    float onset = 0.5f;
    float transient = 0.2f;
};

// The values go into the structural features, and isAvailable is set so that the analyzer reads
// them there instead of falling back to the live fields.
AudioFeaturesSnapshot audioFrame(const Frame& f, AudioActivityState activity = AudioActivityState::active)
{
    AudioFeaturesSnapshot audio;
    audio.activity = activity;
    audio.structural.isAvailable = true;
    audio.structural.activity = activity;
    audio.structural.energy = f.energy;
    audio.structural.bass = f.bass;
    audio.structural.spectralCentroid = f.centroid;
    audio.structural.spectralFlux = f.flux;
    audio.structural.onsetStrength = f.onset;
    audio.structural.transient = f.transient;
    return audio;
}

PerformanceClockSnapshot clockAt(int64_t beat, double bpm = 120.0)
{
    PerformanceClockSnapshot clock;
    clock.bpm = bpm;
    clock.beatIndex = beat;
    clock.barIndex = beat / 4;
    return clock;
}

// Feeds two frames for each beat from `firstBeat` on, one beat per entry, and
// returns the summary of the last update.
MusicalHistorySummary feedBeats(MusicalHistoryAnalyzer& analyzer, int64_t firstBeat, const std::vector<Frame>& beats,
                                double bpm = 120.0)
{
    // The two frames of a beat are identical, so its stored mean equals the value given and
    // expected results can be worked out from the list alone.
    MusicalHistorySummary last;
    for (size_t i = 0; i < beats.size(); ++i)
        for (int k = 0; k < 2; ++k)
            last = analyzer.update(audioFrame(beats[i]), clockAt(firstBeat + int64_t(i), bpm));
    return last;
}

std::vector<Frame> energies(std::initializer_list<float> values)
{
    std::vector<Frame> frames;
    for (float e : values) frames.push_back(Frame{.energy = e});
    return frames;
}

std::vector<Frame> repeated(int count, Frame frame = {}) { return std::vector<Frame>(size_t(count), frame); }

} // namespace

TEST(MusicalHistoryAnalyzer, BeatJumpsCloseOrEmptyTheHistory)
{
    {
        MusicalHistoryAnalyzer analyzer;
        // Beats 11 to 13 are skipped and get no entries; only beat 10 is stored.
        feedBeats(analyzer, 10, energies({0.4f}));
        analyzer.update(audioFrame({}), clockAt(14));
        EXPECT_EQ(analyzer.count(), 1) << "a jump of 4 closes the beat";
        EXPECT_FLOAT_EQ(analyzer.ring()[0].meanEnergy, 0.4f);
    }
    {
        MusicalHistoryAnalyzer analyzer;
        // Beats 4 to 10 leave six entries and beat 10 open. The jump to 16 drops that open beat
        // along with the stored ones, so the count is 0 and not 1.
        feedBeats(analyzer, 4, repeated(7));
        ASSERT_EQ(analyzer.count(), 6);
        analyzer.update(audioFrame({}), clockAt(16));
        EXPECT_EQ(analyzer.count(), 0) << "a jump of 6 beats empties";
        EXPECT_EQ(analyzer.activeBeat(), 16);
    }
}

TEST(MusicalHistoryAnalyzer, TempoAndSourceChanges)
{
    struct Case {
        const char* name;
        double newBPM;
        bool newSource;
        int expectedCount;
    };
    for (const Case& c : {Case{"120 to 140 keeps", 140.0, false, 5}, Case{"120 to 145 resets", 145.0, false, 0},
                          Case{"source change resets", 120.0, true, 0}}) {
        MusicalHistoryAnalyzer analyzer;
        feedBeats(analyzer, 0, repeated(6));
        ASSERT_EQ(analyzer.count(), 5);
        // The clock stays on the active beat 5, so no beat closes here and only a reset can change
        // the count. The tempo limit lies between a ratio of about 1.17 (140 / 120) and 1.21 (145
        // / 120).
        PerformanceClockSnapshot clock = clockAt(5, c.newBPM);
        if (c.newSource) clock.source = EffectiveSyncSource::midi("port");
        analyzer.update(audioFrame({}), clock);
        EXPECT_EQ(analyzer.count(), c.expectedCount) << c.name;
    }
}

TEST(MusicalHistoryAnalyzer, ActivityAfterSilenceRestartsTheHistory)
{
    MusicalHistoryAnalyzer analyzer;
    feedBeats(analyzer, 0, repeated(6));
    // Silence alone keeps the five entries; the return of activity is what clears them. If beat 6
    // had simply closed beat 5, the count would be 6.
    analyzer.update(audioFrame({}, AudioActivityState::silent), clockAt(5));
    EXPECT_EQ(analyzer.count(), 5);
    analyzer.update(audioFrame({}), clockAt(6));
    EXPECT_EQ(analyzer.count(), 0);
    EXPECT_EQ(analyzer.activeBeat(), 6);
}

TEST(MusicalHistoryAnalyzer, FourBeatIndicatorsNeedEightStoredBeats)
{
    MusicalHistoryAnalyzer analyzer;
    // Beats 0–3 at 0.2, beats 4–7 at 0.32; the frame of beat 7 closes beat 6.
    auto s = feedBeats(analyzer, 0, energies({0.2f, 0.2f, 0.2f, 0.2f, 0.32f, 0.32f, 0.32f, 0.32f}));
    // Seven entries cannot fill two windows of four, so the indicators stay at zero although the
    // energy has already risen.
    ASSERT_EQ(analyzer.count(), 7);
    EXPECT_EQ(s.energyRise, 0.0f);
    EXPECT_EQ(s.novelty, 0.0f);

    // This frame closes beat 7 and completes both windows, mean 0.32 against 0.2. The fill is 8 /
    // 32, as it reaches 1 at 32 beats.
    s = analyzer.update(audioFrame({.energy = 0.32f}), clockAt(8));
    ASSERT_EQ(analyzer.count(), 8);
    EXPECT_NEAR(s.energyRise, 0.5f, 1e-5f);       // 0.12 / 0.24
    EXPECT_NEAR(s.novelty, 1.9f * 0.12f, 1e-5f);  // only the energy moved
    EXPECT_NEAR(s.historyFill, 0.25f, 1e-6f);
}

TEST(MusicalHistoryAnalyzer, HandComputedEnergyRamp)
{
    // Beat i holds energy 0.1 + 0.01 i for i = 0 … 31; beat 32 closes beat 31.
    std::vector<Frame> ramp;
    for (int i = 0; i < 32; ++i) ramp.push_back({.energy = 0.1f + 0.01f * float(i)});
    MusicalHistoryAnalyzer analyzer;
    feedBeats(analyzer, 0, ramp);
    // The energy 0.5 of this frame belongs to the open beat 32 and does not enter the windows.
    const auto s = analyzer.update(audioFrame({.energy = 0.5f}), clockAt(32));
    ASSERT_EQ(analyzer.count(), 32);
    // Last 4 mean 0.395 against 0.355; last 16 mean 0.335 against 0.175.
    EXPECT_NEAR(s.energyRise, 0.04f / 0.24f, 1e-4f);
    EXPECT_NEAR(s.sustainedEnergyRise, 0.16f / 0.2f, 1e-4f);
    EXPECT_NEAR(s.novelty, 1.9f * 0.04f, 1e-4f);
    EXPECT_EQ(s.onsetDensityRise, 0.0f);
    EXPECT_EQ(s.brightnessRise, 0.0f);
    EXPECT_FLOAT_EQ(s.historyFill, 1.0f);
    // Every beat has the same rhythm: steady, v = 0.58 + 0.27 × 0.18 + 0.15 × 0.2.
    const float v = 0.58f + 0.27f * 0.18f + 0.15f * 0.2f;
    // v is 0.6586, so 2 × (v − 0.06) is about 1.2 and the expected steadiness is capped at 1.
    EXPECT_NEAR(s.steadiness, std::min(2.0f * (v - 0.06f), 1.0f), 1e-5f);
}

TEST(MusicalHistoryAnalyzer, RingWrapsAndWindowsReadAcrossIt)
{
    MusicalHistoryAnalyzer analyzer;
    // 128 closed beats end with head at 0: the newest four sit at 124–127.
    std::vector<Frame> beats = repeated(124, {.energy = 0.2f});
    for (int i = 0; i < 4; ++i) beats.push_back({.energy = 0.32f});
    beats.push_back({.energy = 0.32f});
    // The list has 129 beats, 0 to 128, and the frames of beat 128 close beat 127 as the 128th
    // entry.
    auto s = feedBeats(analyzer, 0, beats);
    ASSERT_EQ(analyzer.count(), 128);
    ASSERT_EQ(analyzer.head(), 0);
    EXPECT_NEAR(s.energyRise, 0.5f, 1e-5f);

    // The 129th overwrites the oldest; the windows now wrap past index 0.
    s = analyzer.update(audioFrame({.energy = 0.32f}), clockAt(129));
    // Beat 128 went into slot 0, so the newest four are in slots 125, 126, 127 and 0 and the four
    // before them in 121 to 124. Their means 0.32 and 0.23 give 0.09 / 0.24 = 0.375.
    EXPECT_EQ(analyzer.count(), 128);
    EXPECT_EQ(analyzer.head(), 1);
    EXPECT_FLOAT_EQ(analyzer.ring()[0].meanEnergy, 0.32f);
    EXPECT_NEAR(s.energyRise, 0.75f * 0.5f, 1e-5f);  // three of P4 at 0.2, one at 0.32
}

TEST(MusicalHistoryAnalyzer, BassReferenceBelowTheFloorUsesTheMinimumDivisors)
{
    struct Case {
        float current;
        float withdrawal;
        float returned;
    };
    // Reference 0.1 (8 beats), recent 0.05 (2 beats): divisors 0.12 and 0.1.
    for (const Case& c : {Case{0.04f, 0.6f, 0.0f}, Case{0.09f, 0.05f / 0.12f, 0.04f / 0.12f}}) {
        MusicalHistoryAnalyzer analyzer;
        std::vector<Frame> beats = repeated(8, {.bass = 0.1f});
        beats.push_back({.bass = 0.05f});
        beats.push_back({.bass = 0.05f});
        feedBeats(analyzer, 0, beats);
        // The current bass comes from the open beat 10. At 0.04 the withdrawal is (0.1 − 0.04) /
        // 0.1 = 0.6 and nothing has returned. At 0.09 it is (0.1 − 0.05) / 0.12, and the return is
        // (0.09 − 0.05) / 0.12.
        const auto s = analyzer.update(audioFrame({.bass = c.current}), clockAt(10));
        ASSERT_EQ(analyzer.count(), 10);
        EXPECT_NEAR(s.bassWithdrawal, c.withdrawal, 1e-5f) << c.current;
        EXPECT_NEAR(s.bassReturn, c.returned, 1e-5f) << c.current;
    }
}

TEST(MusicalHistoryAnalyzer, LiveFieldsStandInForMissingStructuralFeatures)
{
    MusicalHistoryAnalyzer analyzer;
    // The structural features are left at their defaults, so the live fields are read. Stored bass
    // is then a blend of sub and bass, 0.15 + 0.07 = 0.22.
    AudioFeaturesSnapshot audio;
    audio.activity = AudioActivityState::active;
    audio.sub = 0.5f;
    audio.bass = 0.1f;
    audio.energy = 0.6f;
    audio.onsetStrength = 0.45f;
    analyzer.update(audio, clockAt(0));
    analyzer.update(audio, clockAt(1));
    ASSERT_EQ(analyzer.count(), 1);
    EXPECT_NEAR(analyzer.ring()[0].meanBass, 0.3f * 0.5f + 0.7f * 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(analyzer.ring()[0].meanEnergy, 0.6f);
    EXPECT_FLOAT_EQ(analyzer.ring()[0].onsetDensity, 1.0f) << "an onset of exactly 0.45 counts";
}

TEST(MusicalHistoryAnalyzer, ResetCountsNothingButKeepsTheRing)
{
    MusicalHistoryAnalyzer analyzer;
    feedBeats(analyzer, 0, energies({0.7f, 0.7f}));
    analyzer.reset();
    EXPECT_EQ(analyzer.count(), 0);
    EXPECT_EQ(analyzer.head(), 0);
    EXPECT_EQ(analyzer.activeBeat(), std::nullopt);
    // Old entries stay in memory after a reset, so a reader has to go by count and not by what the
    // ring holds.
    EXPECT_FLOAT_EQ(analyzer.ring()[0].meanEnergy, 0.7f);
    EXPECT_EQ(analyzer.update(audioFrame({}), clockAt(3)), MusicalHistorySummary{});
}

TEST(MusicalHistoryAnalyzer, ExtremeBeatIndicesDoNotOverflow)
{
    MusicalHistoryAnalyzer analyzer;
    // The distance between these two indices does not fit in int64_t, and signed overflow is
    // undefined behaviour, so the analyzer must not depend on a plain subtraction here. The huge
    // jump has to count as a reset.
    analyzer.update(audioFrame({}), clockAt(std::numeric_limits<int64_t>::min()));
    analyzer.update(audioFrame({}), clockAt(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(analyzer.count(), 0);
    EXPECT_EQ(analyzer.activeBeat(), std::numeric_limits<int64_t>::max());
    analyzer.update(audioFrame({}), clockAt(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(analyzer.activeBeat(), std::numeric_limits<int64_t>::min()) << "a move far back resets";
}
