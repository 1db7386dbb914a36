#include "audio/AudioLevelTracker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {
constexpr double kHop = 256.0 / 48000.0;
constexpr double kNoRhythm = -INFINITY;

// Steps the state machine with energy input e until the state changes; the
// number of steps it took.
int hopsUntilChange(AudioLevelTracker& tracker, float e, double& now, int limit = 1000)
{
    const AudioActivityState start = tracker.activityState();
    for (int hops = 1; hops <= limit; ++hops) {
        now += kHop;
        if (tracker.updateActivityState(e, now, kNoRhythm) != start) return hops;
    }
    return -1;
}
} // namespace

TEST(AudioLevelTracker, StagesManualAndAutomaticGain)
{
    AudioLevelTracker tracker;
    AudioAnalysisControls controls;
    controls.autoLevelEnabled = false;
    controls.gainDecibels = 6;
    auto g = tracker.stageGains(0.08f, controls);
    EXPECT_NEAR(g.effective, std::pow(10.0, 6.0 / 20.0), 1e-5);
    EXPECT_EQ(g.automatic, 1.0f);

    controls = {};
    g = AudioLevelTracker().stageGains(0.08f, controls);  // reference stays at its initial 0.08
    EXPECT_NEAR(g.automatic, 2.75f, 1e-5);

    // Silence lets the reference sink below 0.01: the automatic gain is 12, and
    // with 24 dB of manual gain the effective gain is capped at 24.
    controls.gainDecibels = 24;
    for (int i = 0; i < 400; ++i) g = tracker.stageGains(0.0f, controls);
    EXPECT_LE(tracker.autoGainReference(), 0.01f);
    EXPECT_EQ(g.automatic, 12.0f);
    EXPECT_EQ(g.effective, 24.0f);

    // Loud input turns the level down: a reference of 0.5 gives 0.44.
    controls.gainDecibels = 0;
    for (int i = 0; i < 300; ++i) g = tracker.stageGains(0.5f, controls);
    EXPECT_NEAR(g.automatic, 0.44f, 1e-3);
}

TEST(AudioLevelTracker, NoiseFloorStaysInItsRangeAndIgnoresMusic)
{
    AudioLevelTracker tracker;
    const AudioAnalysisControls controls;
    for (int i = 0; i < 2000; ++i) tracker.updateLevels(0.3f, tracker.stageGains(0.3f, controls));
    EXPECT_LE(tracker.noiseFloor(), AudioLevelTracker::kInitialNoiseFloor);
    EXPECT_GT(tracker.activityEnvelope(), 0.99f);
    for (int i = 0; i < 2000; ++i) tracker.updateLevels(0.0f, tracker.stageGains(0.0f, controls));
    EXPECT_FLOAT_EQ(tracker.noiseFloor(), 0.00005f);
    // A faint, steady hum too close to the floor to count as activity is
    // slowly learnt as the new floor.
    for (int i = 0; i < 5000; ++i) tracker.updateLevels(0.0001f, tracker.stageGains(0.0001f, controls));
    EXPECT_LT(tracker.activityEnvelope(), 0.08f);
    EXPECT_NEAR(tracker.noiseFloor(), 0.0001f, 0.000002f);
}

TEST(AudioLevelTracker, LevelUpdateFollowsTheEnvelopeAndTheLevelScale)
{
    AudioLevelTracker tracker;
    const AnalysisGains unity;
    // Noise floor 0.0005: lo = 0.0009, hi = 0.00288; an RMS of 0.1 is fully
    // above it, so the envelope rises by 0.42 of the gap.
    const LevelUpdate u = tracker.updateLevels(0.1f, unity);
    EXPECT_NEAR(u.activityEnvelope, 0.42f, 1e-6);
    // L(0.1) = (−20 + 60) / 60 = 2/3.
    EXPECT_NEAR(u.energyInput, 0.42f * 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(tracker.fastEnergy(), 0.35f * u.energyInput, 1e-6);
    EXPECT_NEAR(tracker.slowEnergy(), 0.035f * u.energyInput, 1e-6);
    EXPECT_NEAR(u.energyTrend, 2.5f * (0.35f - 0.035f) * u.energyInput, 1e-5);
    EXPECT_NEAR(tracker.structuralFastEnergy(), 0.075f * u.structuralEnergyInput, 1e-6);
}

TEST(AudioLevelTracker, ActivityHopCounts)
{
    AudioLevelTracker tracker;  // 48 kHz: a hop is 5.33 ms
    double now = 50.0;
    EXPECT_EQ(hopsUntilChange(tracker, 0.2f, now), 9);  // 0.045 s of active evidence
    EXPECT_EQ(tracker.activityState(), AudioActivityState::active);
    EXPECT_EQ(hopsUntilChange(tracker, 0.05f, now), 141);  // 0.75 s of faint input
    EXPECT_EQ(tracker.activityState(), AudioActivityState::quiet);
    EXPECT_EQ(hopsUntilChange(tracker, 0.2f, now), 9);

    // Near-silence from active: quiet after 141 hops, silent after 329 in all.
    EXPECT_EQ(hopsUntilChange(tracker, 0.0f, now), 141);
    EXPECT_EQ(hopsUntilChange(tracker, 0.0f, now), 329 - 141);
    EXPECT_EQ(tracker.activityState(), AudioActivityState::silent);

    // An input of 0.1 neither counts as active nor as faint: the inactive timer
    // shrinks by half a hop per step and the state holds.
    AudioLevelTracker held;
    hopsUntilChange(held, 0.2f, now);
    for (int i = 0; i < 100; ++i) held.updateActivityState(0.05f, now += kHop, kNoRhythm);
    const double before = held.inactiveEvidenceSeconds();
    held.updateActivityState(0.1f, now += kHop, kNoRhythm);
    EXPECT_NEAR(held.inactiveEvidenceSeconds(), before - kHop / 2, 1e-12);
    EXPECT_EQ(hopsUntilChange(held, 0.1f, now, 2000), -1);
}

TEST(AudioLevelTracker, RhythmEventsKeepAFaintInputActive)
{
    AudioLevelTracker tracker;
    double now = 10.0;
    hopsUntilChange(tracker, 0.2f, now);
    ASSERT_EQ(tracker.activityState(), AudioActivityState::active);
    double lastEvent = now;
    for (int hop = 0; hop < 1000; ++hop) {
        now += kHop;
        if (now - lastEvent >= 0.15) lastEvent = now;  // events 0.15 s apart
        ASSERT_EQ(tracker.updateActivityState(0.05f, now, lastEvent), AudioActivityState::active) << hop;
    }
    // When the events stop, the last one still counts for 0.18 s (34 hops);
    // then the faint input goes quiet after the usual 141 hops.
    lastEvent = now;
    int hops = 0;
    while (tracker.activityState() == AudioActivityState::active && hops < 1000) {
        now += kHop;
        ++hops;
        tracker.updateActivityState(0.05f, now, lastEvent);
    }
    EXPECT_EQ(tracker.activityState(), AudioActivityState::quiet);
    EXPECT_GE(hops, 141 + 33);
    EXPECT_LE(hops, 141 + 34);
}

TEST(AudioLevelTracker, SilentTurnsQuietWhenTheEnvelopeRises)
{
    AudioLevelTracker tracker;
    // A small input just above the noise floor lifts the envelope past 0.07
    // without giving an energy input of 0.115.
    const LevelUpdate u = tracker.updateLevels(0.002f, AnalysisGains{});
    ASSERT_GE(u.activityEnvelope, 0.07f);
    ASSERT_LT(u.energyInput, 0.115f);
    EXPECT_EQ(tracker.updateActivityState(u.energyInput, 1.0, kNoRhythm), AudioActivityState::quiet);
}
