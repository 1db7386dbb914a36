/*
 * Checks how the dynamics controller turns audio features, beat, history and structure into
 * smoothed drive values, by comparing its output with closed-form rise and decay curves. The tests
 * build a Rig, whose manual clock and input snapshots stay in their hands, change a few inputs and
 * read the returned snapshot or the controller's accessors. step moves the audio stamp and the
 * clock on before it calls update, while a direct call to update leaves time where it is. Expected
 * numbers include the time that the first update itself counts.
 */
#include "session/MusicalDynamicsController.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

// The clock is declared before the controller because members are built in declaration order and
// the controller is constructed from it. Clock and audio stamp both start at 500, so an event's
// age is meaningful from the first frame on.
struct Rig {
    ManualClock clock{500.0};
    MusicalDynamicsController controller{clock};
    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot beat;
    MusicalHistorySummary history;
    MusicalStructureSnapshot structure;
    ListeningMode mode = ListeningMode::homeListening;

    Rig()
    {
        audio.timestamp = 500.0;
        audio.captureHostTime = 500.0;
        audio.activity = AudioActivityState::active;
        beat.bpm = 120.0;
    }

    // One frame `seconds` after the previous one (the snapshot stamp and the
    // monotonic clock move together).
    MusicalDynamicsSnapshot step(double seconds)
    {
        audio.timestamp += seconds;
        clock.advance(seconds);
        return controller.update(audio, beat, history, structure, mode);
    }

    // The capture time is set back from the clock's present value, so the age holds only until the
    // clock moves; a following step adds its own seconds.
    AudioRhythmEvent event(uint64_t sequence, AudioRhythmEventKind kind, double age, float strength,
                           float broadband) const
    {
        AudioRhythmEvent e;
        e.sequence = sequence;
        e.kind = kind;
        e.captureHostTime = clock.now() - age;
        e.strength = strength;
        e.broadbandEvidence = broadband;
        return e;
    }
};

float riseAfter(double dt, double tau) { return float(1.0 - std::exp(-dt / tau)); }

} // namespace

TEST(MusicalDynamicsController, TimeStepStartsAtOneSixtiethAndIsClamped)
{
    // Bass 1 aims at 0.7 and rises with a time constant of 0.07 s, which gives about 0.148 after
    // the first update. The fall uses 0.3 s, so the capped 0.25 s leaves exp(−0.833), about 43 %,
    // of it.
    Rig rig;
    rig.audio.bass = 1.0f;
    auto s = rig.step(0.0);
    EXPECT_NEAR(s.bandDrive.x, 0.7f * riseAfter(1.0 / 60.0, 0.07), 1e-6f) << "first update uses 1/60 s";

    const float before = s.bandDrive.x;
    rig.audio.bass = 0.0f;
    s = rig.step(1.0);
    EXPECT_NEAR(s.bandDrive.x, before * float(std::exp(-0.25 / 0.3)), 1e-6f) << "a 1 s gap counts 0.25 s";

    const float held = s.bandDrive.x;
    s = rig.step(0.0);  // a repeated stamp counts 1/240 s
    EXPECT_NEAR(s.bandDrive.x, held * float(std::exp(-(1.0 / 240.0) / 0.3)), 1e-6f);
}

TEST(MusicalDynamicsController, RhythmEventPulses)
{
    struct Case {
        const char* name;
        AudioRhythmEventKind kind;
        double age;
        float kick, onset, transient;
    };
    // An impact 0.008 s old still has its full strength, so the decay is counted from there. At
    // age 0.05 s, 0.042 s count: the kick, with a half-life of 0.14 s, is down to 2^−0.3, about
    // 0.81.
    const float a = 0.05f - 0.008f;
    const Case cases[] = {
        {"fresh impact", AudioRhythmEventKind::lowFrequencyImpact, 0.008, 1.0f, 0.42f, 1.0f},
        {"older impact", AudioRhythmEventKind::lowFrequencyImpact, 0.05, std::exp2(-a / 0.14f),
         0.42f * std::exp2(-a / 0.1f), std::exp2(-a / 0.08f)},
        {"fresh onset", AudioRhythmEventKind::onset, 0.0, 0.0f, 1.0f, 1.0f},
        {"0.2 s old impact", AudioRhythmEventKind::lowFrequencyImpact, 0.2, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.audio.rhythmEvent = rig.event(7, c.kind, c.age, 1.0f, 1.0f);
        // A direct update keeps the clock still, so the ages in the table are exact. The 0.2 s old
        // impact gives no pulse, yet its sequence is recorded as well.
        const auto s = rig.controller.update(rig.audio, rig.beat, rig.history, rig.structure, rig.mode);
        EXPECT_NEAR(s.rhythmDrive.x, c.kick, 1e-5f) << c.name;
        EXPECT_NEAR(s.rhythmDrive.y, c.onset, 1e-5f) << c.name;
        EXPECT_NEAR(s.rhythmDrive.z, c.transient, 1e-5f) << c.name;
        EXPECT_EQ(rig.controller.lastRhythmEventSequence(), 7u) << c.name;
    }
}

TEST(MusicalDynamicsController, AnEventIsUsedOnceByItsSequence)
{
    Rig rig;
    // At 0.2 s this event is too old to pulse, but it still uses up sequence 3, which is why the
    // restamped copy has no effect.
    rig.audio.rhythmEvent = rig.event(3, AudioRhythmEventKind::lowFrequencyImpact, 0.2, 1.0f, 1.0f);
    EXPECT_EQ(rig.step(0.0).rhythmDrive.x, 0.0f);
    // The same event again, now stamped as if it were fresh: still ignored.
    rig.audio.rhythmEvent->captureHostTime = rig.clock.now();
    EXPECT_EQ(rig.step(0.008).rhythmDrive.x, 0.0f);
    // A new sequence is used.
    rig.audio.rhythmEvent = rig.event(4, AudioRhythmEventKind::lowFrequencyImpact, 0.0, 0.8f, 0.0f);
    EXPECT_NEAR(rig.controller.update(rig.audio, rig.beat, rig.history, rig.structure, rig.mode).rhythmDrive.x, 0.8f,
                1e-6f);
}

TEST(MusicalDynamicsController, LiveFieldsDriveTheRhythmOnlyWithoutCaptureTiming)
{
    // Capture time 0 stands for no capture timing, and the live kick likelihood then reaches the
    // kick lane unchanged. With a real capture time and no event the lane stays at 0.
    for (double captureHostTime : {0.0, 500.0}) {
        Rig rig;
        rig.audio.captureHostTime = captureHostTime;
        rig.audio.kickLikelihood = 0.6f;
        rig.audio.onsetStrength = 0.5f;
        rig.audio.transient = 0.4f;
        const auto s = rig.step(0.0);
        const float expected = captureHostTime == 0.0 ? 0.6f : 0.0f;
        EXPECT_FLOAT_EQ(s.rhythmDrive.x, expected) << captureHostTime;
    }
}

TEST(MusicalDynamicsController, StreamBreakClearsPulsesAndImpulse)
{
    Rig rig;
    rig.audio.rhythmEvent = rig.event(9, AudioRhythmEventKind::lowFrequencyImpact, 0.0, 1.0f, 1.0f);
    rig.step(0.0);
    ASSERT_GT(rig.controller.impactImpulse(), 0.0f);
    // The break also sets the last sequence back to 0, so an event left in the snapshot could
    // count as new and raise the pulses again.
    rig.audio.rhythmEvent.reset();
    rig.audio.streamDiscontinuitySequence = 1;
    const auto s = rig.step(0.008);
    EXPECT_EQ(s.rhythmDrive.x, 0.0f);
    EXPECT_EQ(s.rhythmDrive.z, 0.0f);
    EXPECT_EQ(rig.controller.lastRhythmEventSequence(), 0u);
    EXPECT_EQ(rig.controller.impactImpulse(), 0.0f) << "no kick, no bass return: nothing re-raises it";
}

TEST(MusicalDynamicsController, ImpulseAndReleaseHalfLivesFollowTheTempo)
{
    struct Case {
        const char* name;
        double bpm;
        bool release;
        double halfLife;
    };
    // The impulse halves in 0.75 beats, but in no less than 0.18 s: at 300 BPM that would be 0.15
    // s, so the floor applies. The release halves in two beats with a floor of 0.7 s, which
    // replaces 0.2 s at 600 BPM.
    const Case cases[] = {
        {"impulse at 120", 120.0, false, 0.375}, {"impulse at 300", 300.0, false, 0.18},
        {"impulse at 1 BPM", 1.0, false, 45.0},  {"release at 120", 120.0, true, 1.0},
        {"release at 1 BPM", 1.0, true, 120.0},  {"release at 600", 600.0, true, 0.7},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.mode = ListeningMode::dj;
        rig.beat.bpm = c.bpm;
        // The first update counts 1/60 s whatever the stamps say. Running it before the value is
        // set keeps that time out of the expected decay.
        rig.step(0.0);
        if (c.release) rig.controller.setReleaseEnvelope(1.0f);
        else rig.controller.setImpactImpulse(1.0f);
        // Four steps of 0.125 s make 0.5 s and stay below the 0.25 s cap; one step of 0.5 s would
        // count only half.
        const double step = 0.125;
        MusicalDynamicsSnapshot s;
        for (int i = 0; i < 4; ++i) s = rig.step(step);
        const float lane = c.release ? s.arcDrive.w : s.arcDrive.z;
        EXPECT_NEAR(lane, std::exp2(-0.5 / c.halfLife), 1e-5) << c.name;
    }
}

TEST(MusicalDynamicsController, DjImpulseFollowsOnlyTheImpactArc)
{
    for (ListeningMode mode : {ListeningMode::dj, ListeningMode::homeListening}) {
        Rig rig;
        rig.mode = mode;
        rig.audio.energy = 1.0f;
        rig.audio.rms = 1.0f;
        rig.audio.peak = 1.0f;
        rig.history.bassReturn = 1.0f;
        rig.audio.rhythmEvent = rig.event(1, AudioRhythmEventKind::lowFrequencyImpact, 0.0, 1.0f, 1.0f);
        // The raise comes before the decay within one update, so even the first value at home has
        // already lost 1/60 s: 0.3712 becomes about 0.360.
        auto s = rig.step(0.0);
        if (mode == ListeningMode::dj) { EXPECT_EQ(s.arcDrive.z, 0.0f); }
        // Body 1: 0.58 × (0.52 × kick 1 + 0.12 × transient 1).
        else EXPECT_NEAR(s.arcDrive.z, 0.58f * 0.64f * std::exp2(-(1.0f / 60.0f) / 0.375f), 1e-5f);

        // A completed impact arc lifts the impulse to 1 in both modes, and the same update then
        // decays it by 0.008 s to about 0.985.
        rig.structure.arc = PerformanceArcState::impact;
        rig.structure.arcProgress = 1.0f;
        s = rig.step(0.008);
        EXPECT_NEAR(s.arcDrive.z, std::exp2(-0.008f / 0.375f), 1e-5f);
    }
}

TEST(MusicalDynamicsController, BuildAndPreDropTargets)
{
    Rig rig;
    rig.history.energyRise = 1.0f;  // u = 0.3 → home build target 0.216
    auto s = rig.step(0.0);
    EXPECT_NEAR(s.arcDrive.x, 0.216f * riseAfter(1.0 / 60.0, 1.5), 1e-6f);

    Rig dj;
    dj.mode = ListeningMode::dj;
    dj.history.energyRise = 1.0f;
    EXPECT_EQ(dj.step(0.0).arcDrive.x, 0.0f) << "in dj only the director's build counts";

    // A pre-drop below 0.48 is damped at home.
    Rig home;
    // The target 0.18 is 0.45 × 0.4, and one update of 1/60 s covers about 13 % of the way to it.
    home.structure.preDropConfidence = 0.4f;
    EXPECT_NEAR(home.step(0.0).arcDrive.y, 0.18f * riseAfter(1.0 / 60.0, 0.12), 1e-6f);
}

TEST(MusicalDynamicsController, CueProximity)
{
    struct Case {
        int64_t beat;
        double phase;
        float proximity;
    };
    // With the cue at beat 10, proximity is 1 minus the distance in beats, held between 0 and 1:
    // position 9.5 gives 0.5, 8.5 gives 0, and 10.4 stays at 1.
    for (const Case& c : {Case{9, 0.5, 0.5f}, Case{10, 0.0, 1.0f}, Case{10, 0.4, 1.0f}, Case{8, 0.5, 0.0f},
                          Case{9, 0.0, 0.0f}}) {
        Rig rig;
        rig.structure.anticipatedCueBeat = 10;
        rig.beat.beatIndex = c.beat;
        rig.beat.beatPhase = c.phase;
        EXPECT_NEAR(rig.step(0.0).timing.w, c.proximity, 1e-6f) << c.beat << "+" << c.phase;
    }
}

TEST(MusicalDynamicsController, ResetReturnsToTheInitialValues)
{
    Rig rig;
    rig.audio.bass = 1.0f;
    rig.audio.streamDiscontinuitySequence = 4;
    rig.step(0.0);
    rig.controller.setImpactImpulse(1.0f);
    rig.controller.reset();
    EXPECT_EQ(rig.controller.snapshot(), MusicalDynamicsSnapshot::zero());
    EXPECT_EQ(rig.controller.lastTimestamp(), std::nullopt);
    EXPECT_EQ(rig.controller.impactImpulse(), 0.0f);
    // The discontinuity sequence is forgotten too: seeing 4 again is a break.
    rig.controller.setImpactImpulse(1.0f);
    rig.audio.bass = 0.0f;
    rig.step(0.0);
    // A remembered 4 would have let the impulse of 1 merely decay, so an exact zero can come only
    // from the break.
    EXPECT_EQ(rig.controller.impactImpulse(), 0.0f);
}
