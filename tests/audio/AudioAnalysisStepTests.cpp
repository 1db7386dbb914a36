#include "audio/AudioAnalysisStep.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace velorama;

namespace {

constexpr double kRate = 48000.0;
constexpr double kHop = 256.0 / kRate;

// Feeds a bin-centred sine hop by hop, the FFT on every fourth hop, on a fake clock.
struct StepFixture : ::testing::Test {
    ManualClock clock{500.0};
    AudioAnalysisStep step{clock, kRate};
    AudioAnalysisControls controls;
    AudioFeaturesSnapshot snapshot;
    int64_t position = 0;
    int hops = 0;

    void run(int count, int bin, double amplitude)
    {
        std::array<float, 256> hop;
        for (int h = 0; h < count; ++h) {
            for (float& x : hop)
                x = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * bin * position++ / 2048.0));
            clock.advance(kHop);
            step.appendHop(hop);
            ++hops;
            ASSERT_TRUE(step.analyze(controls, hops % 4 == 0, snapshot));
        }
    }
};

} // namespace

TEST_F(StepFixture, SteadySineFillsTheSnapshotWithHandDerivedLevels)
{
    controls.autoLevelEnabled = false;
    run(400, 40, 0.1);  // 937.5 Hz
    EXPECT_EQ(snapshot.activity, AudioActivityState::active);
    EXPECT_EQ(snapshot.timestamp, clock.now());
    EXPECT_EQ(snapshot.analysisHostTime, clock.now());
    // RMS 0.0707 is −23.01 dBFS: (60 − 23.01) / 60; peak 0.1 is −20 dBFS.
    const float level = (60.0f + 20.0f * std::log10(0.1f / std::sqrt(2.0f))) / 60.0f;
    EXPECT_NEAR(snapshot.rms, level, 1e-3);
    EXPECT_NEAR(snapshot.peak, 40.0f / 60.0f, 1e-3);
    EXPECT_NEAR(snapshot.energy, level, 1e-3);
    EXPECT_NEAR(snapshot.energyTrend, 0.0f, 1e-3);
    // Mid band: 7 · (1.1547 + 2 · 0.57735) · 0.1 / 65 bins; nothing elsewhere.
    EXPECT_NEAR(snapshot.mid, 7 * 0.23094 / 65, 5e-5);
    EXPECT_NEAR(snapshot.sub + snapshot.bass + snapshot.lowMid + snapshot.highMid + snapshot.treble, 0, 5e-4);
    EXPECT_NEAR(snapshot.spectralCentroid, 937.5 / 20000.0, 1e-4);
    EXPECT_NEAR(snapshot.spectralFlux, 0, 1e-4);
    EXPECT_TRUE(snapshot.structural.isAvailable);
    EXPECT_EQ(snapshot.structural.activity, AudioActivityState::active);
    EXPECT_NEAR(snapshot.structural.rms, level, 1e-3);
    // The brightest bar shows the main bin: 5 · 0.11547.
    EXPECT_NEAR(*std::max_element(snapshot.spectrum.begin(), snapshot.spectrum.end()), 5 * 0.11547, 1e-3);
    float waveformPeak = 0;
    for (float p : snapshot.waveform) waveformPeak = std::max(waveformPeak, std::fabs(p));
    EXPECT_NEAR(waveformPeak, 0.1f, 0.01f);
}

TEST_F(StepFixture, BassResponseLiftsTheBassBand)
{
    controls.autoLevelEnabled = false;
    controls.response.bassResponse = 3;
    run(400, 4, 0.1);  // 93.75 Hz, bins 3–5: all in the bass band (2–10)
    const double bass = 7 * 0.23094 / 9;
    EXPECT_NEAR(snapshot.bass, 3 * bass / (2 * bass + 1), 2e-4);
    EXPECT_NEAR(snapshot.sub, 0, 1e-4);
    EXPECT_NEAR(snapshot.structural.bass, std::min(0.7 * bass, 1.0), 2e-4);
}

TEST_F(StepFixture, BecomesActiveFromSilenceWithinTheEvidenceTime)
{
    run(1, 40, 0.0);
    EXPECT_EQ(snapshot.activity, AudioActivityState::silent);
    // Loud music: the envelope jumps by 0.42 of the gap per hop, so E passes
    // 0.115 within two hops and nine hops of evidence later the state is active.
    const int start = hops;
    while (snapshot.activity != AudioActivityState::active && hops - start < 100) run(1, 40, 0.5);
    EXPECT_LE(hops - start, 11);
    EXPECT_GE(hops - start, 9);
}

TEST_F(StepFixture, IdleDecayFadesTurnsQuietAndSilentThenStops)
{
    run(300, 40, 0.3);
    ASSERT_EQ(snapshot.activity, AudioActivityState::active);
    const double lastAudio = clock.now();
    const float rms = snapshot.rms;
    const auto spectrum = snapshot.spectrum;

    int calls = 0;
    int quietAt = -1, silentAt = -1;
    while (calls < 1000) {
        clock.advance(0.01);
        if (!step.decayIdleSnapshot(snapshot, lastAudio)) break;
        ++calls;
        if (calls == 1) {
            EXPECT_FLOAT_EQ(snapshot.rms, rms * 0.94f);
            EXPECT_FLOAT_EQ(snapshot.spectrum[10], spectrum[10] * 0.94f);
            EXPECT_LE(snapshot.energyTrend, 0.0f);
            EXPECT_EQ(snapshot.timestamp, clock.now());
        }
        if (quietAt < 0 && snapshot.activity == AudioActivityState::quiet) quietAt = calls;
        if (silentAt < 0 && snapshot.activity == AudioActivityState::silent) silentAt = calls;
    }
    // 0.75 s and 1.75 s without audio (one call either way for the rounding of
    // the summed 10 ms steps); by then the energy has faded below 0.001, so it stops.
    EXPECT_NEAR(quietAt, 75, 1);
    EXPECT_NEAR(silentAt, 175, 1);
    EXPECT_EQ(calls, silentAt);
    EXPECT_LE(snapshot.energy, 0.001f);
    const double stamp = snapshot.timestamp;
    clock.advance(0.01);
    EXPECT_FALSE(step.decayIdleSnapshot(snapshot, lastAudio));
    EXPECT_EQ(snapshot.timestamp, stamp);
}

TEST_F(StepFixture, ResetsReturnToTheStartingState)
{
    run(300, 40, 0.3);
    step.resetStream();
    step.resetLevelTracking();
    EXPECT_EQ(step.levels().activityState(), AudioActivityState::silent);
    EXPECT_EQ(step.levels().activityEnvelope(), 0.0f);
    EXPECT_EQ(step.levels().noiseFloor(), AudioLevelTracker::kInitialNoiseFloor);
    EXPECT_EQ(step.levels().autoGainReference(), AudioLevelTracker::kInitialAutoGainReference);
    EXPECT_EQ(step.spectral().flux(), 0.0f);
    // The bands keep their last values until the next FFT.
    EXPECT_GT(step.spectral().presentationBands().mid, 0.0f);
    EXPECT_EQ(step.measure(controls, false)->window.peak, 0.0f);  // the window is zeros
}
