// The clock's "now" and the audio time line: late events, redelivered results and
// source resets must neither make the position jump nor push the beat phase
// ahead of the music.

#include "ClockTestSupport.h"

namespace velorama {
namespace {

using testing::ClockFixture;

class ClockTimeline : public ClockFixture {
protected:
    static constexpr double kFirstKick = 1.0;
    static constexpr double kInterval = 0.5;  // 120 BPM

    // Signed distance, in beats, of the published position from where the music
    // is at clock second d (beats fall on the kicks).
    double phaseErrorAt(double d) const
    {
        const double music = (d - kFirstKick) / kInterval;
        double e = position() - music;
        e -= std::round(e);
        return e;
    }

    // Tracks the largest step of beat, bar and phrase index between snapshots.
    struct Steps {
        int64_t beat = 0, bar = 0, phrase = 0;
        double position = 0;
    };
    Steps largest;
    PerformanceClockSnapshot previous = controller.snapshot();
    void startSteps() { previous = controller.snapshot(); }
    void recordStep()
    {
        const auto& s = controller.snapshot();
        largest.beat = std::max(largest.beat, s.beatIndex - previous.beatIndex);
        largest.bar = std::max(largest.bar, s.barIndex - previous.barIndex);
        largest.phrase = std::max(largest.phrase, s.phraseIndex.value_or(0) - previous.phraseIndex.value_or(0));
        largest.position = std::max(largest.position, (s.beatIndex + s.beatPhase) -
                                                          (previous.beatIndex + previous.beatPhase));
        previous = s;
    }
};

TEST_F(ClockTimeline, LateCapturedEventsDoNotPushThePhaseAheadOfTheMusic)
{
    // Every event reaches the clock 30–38 ms after its audio was captured.
    play(0.5, 20.0, kFirstKick, kInterval, 0.03);
    ASSERT_EQ(controller.audioLockState(), LockState::locked);
    double worst = 0.0;
    play(20.0, 40.0, kFirstKick, kInterval, 0.03, [&](double d) {
        worst = std::max(worst, std::abs(phaseErrorAt(d)));
    });
    EXPECT_LT(worst, 0.02) << "beats (10 ms at 120 BPM)";
    EXPECT_NEAR(controller.snapshot().bpm, 120.0, 0.3);
    EXPECT_EQ(controller.audioLockState(), LockState::locked);
    EXPECT_LE(largestBackwardStep, 1e-9);
}

TEST_F(ClockTimeline, WhileNoNewAudioArrivesThePositionKeepsTimeWithoutRunningAhead)
{
    play(0.5, 20.0, kFirstKick, kInterval, 0.03);
    ASSERT_EQ(controller.audioLockState(), LockState::locked);

    // The analyser stalls: the session keeps delivering the last result, its
    // timestamp getting older, while MIDI messages arrive in real time.
    const auto frozen = result(0.03);
    const double stallStart = seconds();
    const double before = position();
    startSteps();
    for (double d = stallStart; d < stallStart + 2.0; d += 0.008) {
        setSeconds(d);
        deliver(frozen);
        controller.handleMIDIClockEvent(MIDIInputEvent::controlChange(0, 1, 100), clock.now());
        recordStep();
    }
    const double elapsed = seconds() - stallStart;
    EXPECT_NEAR(position() - before, elapsed * 2.0, 0.01) << "follows the tempo, no faster";
    EXPECT_LT(std::abs(phaseErrorAt(seconds())), 0.02);

    // Audio comes back: no jump, still on the music's beat.
    double worst = 0.0;
    play(seconds() + 0.008, seconds() + 6.0, kFirstKick, kInterval, 0.03, [&](double d) {
        recordStep();
        worst = std::max(worst, std::abs(phaseErrorAt(d)));
    });
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(largest.position, 0.1);
    EXPECT_LE(largestBackwardStep, 1e-9);
}

TEST_F(ClockTimeline, AfterASourceResetIndicesDoNotJump)
{
    play(0.5, 20.0, kFirstKick, kInterval, 0.03);
    ASSERT_EQ(controller.audioLockState(), LockState::locked);
    const double bpm = controller.snapshot().bpm;

    // The analyser republishes its shared silent snapshot, stamped whenever it
    // was first used, with the new discontinuity.
    ++discontinuitySequence;
    AudioFeaturesSnapshot silent = AudioFeaturesSnapshot::silent();
    silent.streamDiscontinuitySequence = discontinuitySequence;
    silent.streamDiscontinuityKind = AudioStreamDiscontinuityKind::sourceReset;
    startSteps();
    for (const double stamp : {silent.timestamp, 0.0, origin() + 5000.0}) {
        silent.timestamp = stamp;
        const double start = seconds();
        const double before = position();
        for (double d = start; d < start + 1.0; d += 0.008) {
            setSeconds(d);
            deliver(silent);
            recordStep();
        }
        EXPECT_NEAR(position() - before, (seconds() - start) * bpm / 60.0, 0.01) << stamp;
    }
    EXPECT_EQ(controller.snapshot().bpm, bpm) << "the last published tempo holds";

    // The new source plays the same tempo half a beat later; the tracker takes
    // the analyser's continuing event numbers and locks onto it.
    discontinuityKind = AudioStreamDiscontinuityKind::sourceReset;
    const double newFirstKick = seconds() + 0.25;
    play(seconds() + 0.008, seconds() + 15.0, newFirstKick, kInterval, 0.03, [&](double) { recordStep(); });
    EXPECT_EQ(controller.audioLockState(), LockState::locked);
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.5);
    const double music = (seconds() - newFirstKick) / kInterval;
    double e = position() - music;
    EXPECT_LT(std::abs(e - std::round(e)), 0.03);

    EXPECT_LE(largest.beat, 1);
    EXPECT_LE(largest.bar, 1);
    EXPECT_LE(largest.phrase, 1);
    EXPECT_LT(largest.position, 1.0);
    EXPECT_LE(largestBackwardStep, 1e-9);
}

TEST_F(ClockTimeline, SyntheticEventNumbersNeverHideTheAnalysersEvents)
{
    // A result without capture timing, stamped late: its made-up event number
    // (its time in ms) is far above the analyser's own numbering.
    setSeconds(0.5);
    AudioFeaturesSnapshot untimed;
    untimed.timestamp = origin() + 900.0;
    deliver(untimed);

    kicks(1.0, 0.5, 12);
    EXPECT_EQ(controller.audioOnsets().size(), 12u);
    ASSERT_TRUE(controller.audioTempo().has_value());
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.5);
    EXPECT_EQ(controller.lastRhythmEventSequence(), 12u);
}

TEST_F(ClockTimeline, UntimedResultsAreJudgedOnceEach)
{
    // The same untimed result delivered again is not a new event; a later one is.
    kicks(1.0, 0.5, 5);
    AudioFeaturesSnapshot untimed;
    untimed.kickLikelihood = 0.9f;
    setSeconds(3.5);
    untimed.timestamp = clock.now();
    const auto first = deliver(untimed);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->decision, AudioClockObservationDecision::timingFallback);
    EXPECT_EQ(first->eventKind, AudioRhythmEventKind::lowFrequencyImpact);
    EXPECT_FLOAT_EQ(first->pulseStrength, 0.92f * 0.9f);
    setSeconds(3.508);
    EXPECT_FALSE(deliver(untimed).has_value());
    EXPECT_EQ(controller.audioOnsets().size(), 6u);
}

} // namespace
} // namespace velorama
