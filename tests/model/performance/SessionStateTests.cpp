/*
 * Checks the plain value types behind a performance session: its initial state, its phase,
 * transition timing, media playback position and the musical structure record. Most tests are
 * tables of inputs and expected results, with rows for NaN, infinity, negative numbers and values
 * outside the allowed range. Transition plans and playback states are built by factory functions
 * that bring such input back into range, and the tables fix which fallback is used. Equality gets
 * its own checks, because a payload that was left out of a comparison would make two different
 * values look the same.
 */
#include "model/performance/MediaPlaybackControlState.h"
#include "model/performance/MusicalStructureSnapshot.h"
#include "model/performance/PerformanceSessionState.h"
#include "model/performance/VisualTransitionPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PerformanceSessionState, InitialStateIsAFreshSession)
{
    // An arbitrary start time that is easy to recognise; it must come back as clock.timestamp,
    // which shows that the state reads the clock it is given.
    const ManualClock clock(512.25);
    const auto s = PerformanceSessionState::initial(clock);

    EXPECT_EQ(s.phase, PerformanceSessionPhase::idle());
    EXPECT_EQ(s.activeVisualSystemID.rawValue(), "local.velorama.visual.geometry");
    EXPECT_FLOAT_EQ(s.intensity, 0.7f);
    EXPECT_FLOAT_EQ(s.sceneMotion, 0.5f);
    EXPECT_TRUE(s.autoModeEnabled);
    EXPECT_EQ(s.autoStyle, AutoStyle::immersive);
    EXPECT_EQ(s.listeningMode, ListeningMode::homeListening);
    EXPECT_EQ(s.performanceArc, PerformanceArcState::calm);
    EXPECT_EQ(s.performanceArcProgress, 0.0f);
    // The parentheses stop the commas inside the braces from separating macro arguments.
    EXPECT_EQ(s.transitionPlan, (VisualTransitionPlan{VisualTransitionKind::crossfade, 0.72, 0.5f}));
    EXPECT_EQ(s.transitionSequence, 0u);
    EXPECT_FALSE(s.isBlackout);
    EXPECT_FALSE(s.isFrozen);
    EXPECT_FALSE(s.isSessionPaused);
    EXPECT_FALSE(s.motionSurgeStartedAt.has_value());
    EXPECT_FALSE(s.semanticEvent.has_value());
    EXPECT_EQ(s.semanticEventSequence, 0u);

    EXPECT_EQ(s.audio.activity, AudioActivityState::silent);
    EXPECT_EQ(s.audio.rms, 0.0f);
    EXPECT_EQ(s.clock.timestamp, 512.25);
    EXPECT_EQ(s.clock.bpm, 126.0);
    EXPECT_EQ(s.clock.source, EffectiveSyncSource::audio());
    EXPECT_TRUE(s.clock.running);
    EXPECT_EQ(s.clock.syncPreference, SyncPreference::automatic);
    EXPECT_FALSE(s.clock.phraseIndex.has_value());
    EXPECT_EQ(s.musicalDynamics, MusicalDynamicsSnapshot::zero());
    EXPECT_EQ(s.modulation, ModulationOutput{});
    EXPECT_FALSE(s.modulation.globalIntensity.has_value());
    EXPECT_TRUE(s.midiControlValues.empty());
    EXPECT_TRUE(s.oscControlValues.empty());
    EXPECT_TRUE(s.mediaPlaybackControls.empty());

    EXPECT_EQ(s.framesPerSecond, 60.0);
    // Compared exactly, so the stored default is the rounded 16.67 and not 1000/60.
    EXPECT_EQ(s.frameDurationMilliseconds, 16.67);
    EXPECT_EQ(s.renderDurationMilliseconds, 0.0);
    EXPECT_EQ(s.gpuDurationMilliseconds, 0.0);
    EXPECT_EQ(s.droppedFrameCount, 0u);
    EXPECT_EQ(s.visualQuality, VisualQualityTier::ultra);
    EXPECT_EQ(s.qualityConstraintReason, "Full fidelity · adaptive internal resolution");
}

TEST(PerformanceSessionPhase, EqualityComparesCaseAndMessage)
{
    using P = PerformanceSessionPhase;
    struct Case {
        P a, b;
        bool equal;
    };
    // The rows separate the two parts of the comparison. Failed and recovering with the same words
    // differ by case alone, two failures with different words differ by message alone, and
    // recovering with an empty message must still differ from idle. A default-constructed phase
    // equals idle.
    const Case cases[] = {
        {P::idle(), P::idle(), true},
        {P(), P::idle(), true},
        {P::idle(), P::preparing(), false},
        {P::failed("Couldn't open audio."), P::failed("Couldn't open audio."), true},
        {P::failed("Couldn't open audio."), P::failed("The output stopped."), false},
        {P::failed("Same words."), P::recovering("Same words."), false},
        {P::recovering(""), P::idle(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.a) + " vs " + describe(c.b));
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    EXPECT_EQ(P::failed("x").message(), "x");
    // A phase without a message gives an empty one.
    EXPECT_TRUE(P::performing().message().empty());
}

TEST(VisualTransitionPlan, ShortDissolveFollowsTheBeatWithinItsWindow)
{
    struct Case {
        double bpm, lead;
        double duration;
        float reveal;
    };
    // Duration is held between 0.24 and 0.4 s, and the reveal point, a fraction of it, between
    // 0.62 and 0.88. At 128 bpm half a beat is 30/128 = 0.234 s, while a lead of 0.25 s gives
    // 0.25/0.76 = 0.329 s, the duration expected. Where no limit cuts in, reveal times duration
    // equals the lead: 0.76 × 0.329 and 0.625 × 0.4 both give 0.25, so the reveal lands on the
    // cue.
    const Case cases[] = {
        {128, 0.25, 0.25 / 0.76, 0.76f},
        {174, 0.1, 0.24, 0.62f},
        {60, 0.5, 0.4, 0.88f},
        // No usable tempo: half a beat is taken as 30 s, so the longest dissolve.
        {0, 0.25, 0.4, 0.625f},
        {1, 0.25, 0.4, 0.625f},
        {-120, 0.25, 0.4, 0.625f},
        {kNaN, 0.25, 0.4, 0.625f},
        // A cue already due reveals as early as allowed.
        {128, 0.0, 0.24, 0.62f},
        {128, -1.0, 0.24, 0.62f},
        // A lead time that is not a number must not leak into the plan.
        {128, kNaN, 0.24, 0.62f},
        {128, kInf, 0.4, 0.88f},
        {kInf, 0.25, 0.25 / 0.76, 0.76f},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the trace prints the inputs.
        SCOPED_TRACE(testing::Message() << "bpm " << c.bpm << " lead " << c.lead);
        const auto plan = VisualTransitionPlan::shortDissolve(c.bpm, c.lead);
        EXPECT_EQ(plan.kind, VisualTransitionKind::additiveDissolve);
        EXPECT_NEAR(plan.durationSeconds, c.duration, 1e-9);
        EXPECT_NEAR(plan.revealPoint, c.reveal, 1e-5f);
    }
}

TEST(VisualTransitionPlan, ShortDissolveStaysInItsBoundsEverywhere)
{
    // Sweeps about 300 lead times for each tempo, including cues already past and tempos that are
    // zero or negative. ASSERT ends the test at the first failure instead of repeating it for the
    // rest of the sweep.
    for (double bpm : {-1.0, 0.0, 40.0, 90.0, 128.0, 200.0, 1000.0})
        for (double lead = -1.0; lead <= 2.0; lead += 0.01) {
            const auto plan = VisualTransitionPlan::shortDissolve(bpm, lead);
            // No tolerance is given, so the limits must be met exactly and not just nearly.
            ASSERT_GE(plan.durationSeconds, 0.24);
            ASSERT_LE(plan.durationSeconds, 0.4);
            ASSERT_GE(plan.revealPoint, 0.62f);
            ASSERT_LE(plan.revealPoint, 0.88f);
        }
}

TEST(MediaPlaybackControlState, MediaTimeFollowsTheAnchor)
{
    // The arguments are the host time of the anchor and the playback rate. Media time starts at 0
    // there.
    MediaPlaybackControlState playing = MediaPlaybackControlState::fresh(100.0, 1.0);
    MediaPlaybackControlState paused = playing;
    paused.isPaused = true;
    paused.anchorMediaElapsed = 3.5;
    MediaPlaybackControlState backwards = MediaPlaybackControlState::fresh(100.0, -2.0);
    MediaPlaybackControlState negativeAnchor = playing;
    negativeAnchor.isPaused = true;
    negativeAnchor.anchorMediaElapsed = -2.0;

    struct Case {
        const char* name;
        // A reference, so the states above must be declared before the table and live as long as
        // it does.
        const MediaPlaybackControlState& state;
        double hostTime;
        double expected;
    };
    // While playing, the position is the time since the anchor times the size of the rate: (103 -
    // 100) × 2 = 6 for a rate of -2. While paused, host time has no effect and the stored 3.5 is
    // returned. A result below zero, or a host time that is NaN, reads as 0.
    const Case cases[] = {
        {"playing", playing, 102.5, 2.5},
        {"before its anchor", playing, 90.0, 0.0},
        {"paused, early", paused, 0.0, 3.5},
        {"paused, late", paused, 1e6, 3.5},
        {"rate -2 runs forward at twice the speed", backwards, 103.0, 6.0},
        {"a negative anchor reads as 0", negativeAnchor, 200.0, 0.0},
        {"host time not a number", playing, kNaN, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.state.mediaElapsed(c.hostTime), c.expected);
    }
}

TEST(MediaPlaybackControlState, FreshAndRestartedStates)
{
    struct Case {
        double rate, stored;
    };
    // The rate is limited to the range -4 to 4 with its sign kept, so -9 is stored as -4. Infinity
    // ends at the limit, but NaN has no nearest limit and becomes the normal rate of 1.
    const Case rates[] = {{1.0, 1.0}, {-2.0, -2.0}, {9.0, 4.0}, {-9.0, -4.0}, {kInf, 4.0}, {kNaN, 1.0}};
    for (const auto& c : rates) {
        SCOPED_TRACE(c.rate);
        const auto state = MediaPlaybackControlState::fresh(50.0, c.rate);
        EXPECT_EQ(state.playbackRate, c.stored);
        EXPECT_FALSE(state.isPaused);
        EXPECT_EQ(state.restartSequence, 0u);
        EXPECT_EQ(state.anchorHostTime, 50.0);
        EXPECT_EQ(state.anchorMediaElapsed, 0.0);
    }

    MediaPlaybackControlState state = MediaPlaybackControlState::fresh(50.0, -3.0);
    state.isPaused = true;
    state.anchorMediaElapsed = 12.0;
    const auto restarted = state.restarted(70.0);
    // Restarting clears the pause, raises the sequence from 0 to 1, moves the anchor to host time
    // 70 and returns media time to 0. The rate of -3 is kept.
    EXPECT_EQ(restarted, (MediaPlaybackControlState{false, 1, 70.0, 0.0, -3.0}));
    // The count goes on from the state it is called on, so two restarts in a row can be told
    // apart.
    EXPECT_EQ(restarted.restarted(71.0).restartSequence, 2u);
}

TEST(MusicalStructureSnapshot, NeutralValueAndEquality)
{
    const auto& neutral = MusicalStructureSnapshot::neutral();
    EXPECT_EQ(neutral.section, MusicalSectionState::idle);
    EXPECT_EQ(neutral.arc, PerformanceArcState::calm);
    EXPECT_EQ(neutral.showPhase, ImmersiveShowPhase::establish);
    EXPECT_EQ(neutral.decisionReason, AutomationDecisionReason::none);
    EXPECT_FALSE(neutral.anticipatedCueBeat.has_value());
    EXPECT_FALSE(neutral.lastDecision.has_value());
    EXPECT_EQ(neutral, MusicalStructureSnapshot{});

    // A copy, since neutral is a const reference and must stay unchanged for the comparisons
    // below.
    MusicalStructureSnapshot cue = neutral;
    cue.anticipatedCueBeat = 0;  // present but 0 is not absent
    EXPECT_NE(cue, neutral);

    const auto plan = VisualTransitionPlan::shortDissolve(128, 0.25);
    // The two decisions are built separately from equal parts, so the equality check below passes
    // only if they are compared by content.
    MusicalStructureSnapshot a = neutral, b = neutral;
    a.lastDecision = AutomationDecision::transition(VisualSystemID::tidalHorizon(), plan);
    b.lastDecision = AutomationDecision::transition(VisualSystemID::tidalHorizon(), plan);
    EXPECT_EQ(a, b);
    auto otherPlan = plan;
    // Differs from the 0.76 that the plan has at 128 bpm with a lead of 0.25 s, so one field deep
    // inside the decision is enough to make the snapshots unequal.
    otherPlan.revealPoint = 0.7f;
    b.lastDecision = AutomationDecision::transition(VisualSystemID::tidalHorizon(), otherPlan);
    EXPECT_NE(a, b);
    // Same visual as in a, but another kind of decision, which must not compare equal.
    b.lastDecision = AutomationDecision::prewarmVisual(VisualSystemID::tidalHorizon());
    EXPECT_NE(a, b);
    EXPECT_NE(AutomationDecision::semantic(PerformanceEvent::build),
              AutomationDecision::semantic(PerformanceEvent::drop));
}

} // namespace
} // namespace velorama
