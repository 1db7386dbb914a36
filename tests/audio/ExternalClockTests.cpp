/*
 * Checks how the performance clock follows MIDI clock pulses and OSC commands, and whether one of
 * these, audio or the manual tempo drives its snapshot. The fixture stamps each event in seconds
 * since the controller was created and does not move the manual clock. Calls without a time
 * argument, such as applySyncPreference, depend on the manual clock instead, so a test sets it
 * first where the moment matters. Staleness is probed by sending a harmless event at a chosen time
 * and reading the snapshot it leaves.
 */
#include "ClockTestSupport.h"

namespace velorama {
namespace {

using testing::ClockFixture;

constexpr double kPulse120 = 60.0 / (120.0 * 24.0);  // 20.83 ms

class ExternalClock : public ClockFixture {
public:
    void midi(const MIDIInputEvent& e, double t) { controller.handleMIDIClockEvent(e, origin() + t); }

    // Steady pulses from t; returns the time after the last one.
    double pulses(double t, int count, double interval = kPulse120)
    {
        // The first pulse falls on t itself and the returned time is when the next one is due, so
        // consecutive runs join without a gap. The last pulse lies one interval before the
        // returned time.
        for (int i = 0; i < count; ++i) midi(MIDIInputEvent::clock(), t + i * interval);
        return t + count * interval;
    }

    // Pulses whose intervals wander around 120 BPM so the median deviation is
    // large: a fresh but unconfident MIDI clock.
    double jitteryPulses(double t, int count)
    {
        // The offsets sum to zero over three pulses, so the average stays at 120 BPM while the
        // intervals cycle through about 14.8, 20.8 and 26.8 ms.
        const double wander[] = {-0.006, 0.0, 0.006};
        for (int i = 0; i < count; ++i) {
            midi(MIDIInputEvent::clock(), t);
            t += kPulse120 + wander[i % 3];
        }
        return t;
    }

    void osc(std::optional<double> bpm, std::optional<int64_t> beat, std::optional<bool> running, double t)
    {
        // An empty optional stands for a field the command leaves out, so tempo, beat and running
        // state can be sent separately.
        controller.handleOSCClockCommand(bpm, beat, running, origin() + t);
    }

    // Refreshes the snapshot at t through an event the clock only looks at.
    const PerformanceClockSnapshot& at(double t)
    {
        midi(MIDIInputEvent::noteOn(0, 60, 65024), t);
        return controller.snapshot();
    }
};

TEST_F(ExternalClock, MIDITempoNeedsThirteenPulsesThenSmoothsAtEightPercent)
{
    // Twelve pulses give eleven intervals, one short of what a first tempo takes; the pulse after
    // them completes the twelfth.
    pulses(1.0, 12);
    EXPECT_FALSE(controller.midiTempo().has_value());
    midi(MIDIInputEvent::clock(), 1.0 + 12 * kPulse120);
    ASSERT_TRUE(controller.midiTempo().has_value());
    EXPECT_NEAR(*controller.midiTempo(), 120.0, 1e-6);
    EXPECT_FLOAT_EQ(controller.midiConfidence(), 1.0f);

    // The clock speeds to 130 BPM: each pulse moves the estimate 8 % of the way
    // from where it was toward the new median.
    double t = 1.0 + 13 * kPulse120;
    double previous = *controller.midiTempo();
    const double fast = 60.0 / (130.0 * 24.0);
    // t starts one slow interval after the last pulse, so the first gap is about 40 ms. The lower
    // bound below also demands that this single long interval does not pull the tempo down.
    for (int i = 0; i < 60; ++i) {
        midi(MIDIInputEvent::clock(), t += fast);
        const double now = *controller.midiTempo();
        // From 120 the first step may be at most 0.08 * 10 = 0.8 BPM, and the allowance shrinks as
        // the gap closes.
        EXPECT_LE(now - previous, 0.08 * (130.0 - previous) + 1e-9);
        EXPECT_GE(now, previous - 1e-9);
        previous = now;
    }
    // Once the median stands at 130, nine pulses are enough to pass 125: the gap of 10 shrinks to
    // 10 * 0.92^9, about 4.7. Sixty leave ample room for the median to turn.
    EXPECT_GT(previous, 125.0);
}

TEST_F(ExternalClock, PulsesTooFarApartNeverMakeAFreshSource)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    // Pulses 85 ms apart would mean about 29 BPM. Forty of them are well over the thirteen that
    // suffice at normal spacing, so it is the spacing that keeps the tempo empty, and the MIDI
    // preference falls back to audio.
    pulses(1.0, 40, 0.085);
    EXPECT_FALSE(controller.midiTempo().has_value());
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::audio());
}

TEST_F(ExternalClock, StartStopAndContinueDriveTheRunningFlag)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    midi(MIDIInputEvent::start(), 1.0);
    EXPECT_TRUE(controller.midiRunning());
    double t = pulses(1.0, 48);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::midi());
    EXPECT_TRUE(controller.snapshot().running);
    // The 48th pulse comes 47 intervals after Start, at 47 / 24 = 1.96 beats.
    EXPECT_EQ(controller.snapshot().beatIndex, 1) << "48 pulses after Start is two beats, just short";

    midi(MIDIInputEvent::stop(), t);
    t = pulses(t, 10);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::midi()) << "pulses keep it fresh";
    EXPECT_FALSE(controller.snapshot().running);
    midi(MIDIInputEvent::continue_(), t);
    EXPECT_TRUE(controller.snapshot().running);
}

TEST_F(ExternalClock, WithoutStartMIDIBeatsCountFromCreation)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    pulses(3.0, 20);
    // Counted from second 0 at 120 BPM the position is 6.83 beats. The first pulse, at second 3,
    // does not become beat zero.
    const auto& s = at(3.0 + 20 * kPulse120);
    EXPECT_EQ(s.source, EffectiveSyncSource::midi());
    EXPECT_NEAR(s.beatIndex + s.beatPhase, (3.0 + 20 * kPulse120) * 2.0, 1e-6);
}

// Which source drives the snapshot, by preference and by what is fresh.
TEST_F(ExternalClock, ArbitrationTablePerPreference)
{
    enum class Inputs { none, midiConfident, midiUnsure, osc, midiUnsureAndOSC, midiConfidentAndOSC };
    using P = SyncPreference;
    using K = EffectiveSyncSource::Kind;
    struct Row {
        Inputs inputs;
        P preference;
        K source;
    };
    // A preferred external source that is not fresh gives way to audio, even when the other
    // external source is present. Automatic takes confident MIDI first, then OSC, then audio;
    // unsure MIDI drives the snapshot only when it is asked for by name. Manual needs no input.
    const Row rows[] = {
        {Inputs::none, P::automatic, K::audio},
        {Inputs::none, P::audio, K::audio},
        {Inputs::none, P::midiClock, K::audio},
        {Inputs::none, P::osc, K::audio},
        {Inputs::none, P::manual, K::manual},
        {Inputs::midiConfident, P::automatic, K::midi},
        {Inputs::midiConfident, P::audio, K::audio},
        {Inputs::midiConfident, P::midiClock, K::midi},
        {Inputs::midiConfident, P::osc, K::audio},
        {Inputs::midiConfident, P::manual, K::manual},
        {Inputs::midiUnsure, P::automatic, K::audio},
        {Inputs::midiUnsure, P::midiClock, K::midi},
        {Inputs::osc, P::automatic, K::osc},
        {Inputs::osc, P::midiClock, K::audio},
        {Inputs::osc, P::osc, K::osc},
        {Inputs::osc, P::audio, K::audio},
        {Inputs::midiUnsureAndOSC, P::automatic, K::osc},
        {Inputs::midiUnsureAndOSC, P::midiClock, K::midi},
        {Inputs::midiConfidentAndOSC, P::automatic, K::midi},
        {Inputs::midiConfidentAndOSC, P::osc, K::osc},
    };
    // GoogleTest leaves TestBody pure virtual, so this empty override is what allows a fixture to
    // be created by hand. Each row gets its own, and no pulse or command carries over to the next.
    struct Scene : ExternalClock {
        void TestBody() override {}
    };
    for (const auto& row : rows) {
        Scene scene;
        double t = 1.0;
        if (row.inputs == Inputs::midiConfident || row.inputs == Inputs::midiConfidentAndOSC)
            t = scene.pulses(t, 30);
        if (row.inputs == Inputs::midiUnsure || row.inputs == Inputs::midiUnsureAndOSC) {
            t = scene.jitteryPulses(t, 30);
            // The unsure rows mean nothing if the jitter still yields a confident clock, so the
            // premise is checked first.
            ASSERT_LE(scene.controller.midiConfidence(), 0.65f);
        }
        if (row.inputs == Inputs::osc || row.inputs == Inputs::midiUnsureAndOSC ||
            row.inputs == Inputs::midiConfidentAndOSC)
            scene.osc(140.0, std::nullopt, true, t);
        // The inputs did not move the manual clock. It has to catch up before the preference is
        // applied, and 10 ms keeps both sources well inside their freshness limits.
        scene.setSeconds(t + 0.01);
        scene.controller.applySyncPreference(row.preference);
        const auto& s = scene.controller.snapshot();
        EXPECT_EQ(s.source.kind, row.source)
            << "inputs " << static_cast<int>(row.inputs) << ", preference " << rawValue(row.preference);
        EXPECT_EQ(s.syncPreference, row.preference);
        if (row.source == K::osc) {
            EXPECT_EQ(s.source, EffectiveSyncSource::osc("UDP"));
        }
        if (row.source == K::midi) {
            EXPECT_EQ(s.source, EffectiveSyncSource::midi());
        }
    }
}

TEST_F(ExternalClock, MIDIGoesStale600MillisecondsAfterTheLastPulse)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    // One interval is taken off because the limit runs from the last pulse, not from the time the
    // next is due. The two probes below sit 1 ms either side of 600 ms.
    const double last = pulses(1.0, 30) - kPulse120;
    EXPECT_EQ(at(last + 0.599).source, EffectiveSyncSource::midi());
    EXPECT_EQ(at(last + 0.601).source, EffectiveSyncSource::audio());
    // The source comes back with the next pulses.
    pulses(last + 2.0, 2);
    // Two pulses bring MIDI back, where a first tempo takes thirteen.
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::midi());
}

TEST_F(ExternalClock, OSCGoesStaleTwoSecondsAfterTheLastCommand)
{
    controller.applySyncPreference(SyncPreference::osc);
    osc(120.0, std::nullopt, true, 1.0);
    EXPECT_EQ(at(2.99).source, EffectiveSyncSource::osc("UDP"));
    EXPECT_EQ(at(3.01).source, EffectiveSyncSource::audio());
    // An ignored tempo still counts as an update.
    osc(29.0, std::nullopt, std::nullopt, 3.5);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::osc("UDP"));
    // The refused 29 BPM leaves 120 in force but renews the two seconds from 3.5, so OSC holds
    // until 5.5, between this probe and the next.
    EXPECT_EQ(at(5.4).bpm, 120.0);
    EXPECT_EQ(at(5.6).source, EffectiveSyncSource::audio());
}

TEST_F(ExternalClock, OSCTempoChangeKeepsThePositionAndBeatNumbersPlaceTheBeat)
{
    controller.applySyncPreference(SyncPreference::osc);
    osc(120.0, std::nullopt, true, 1.0);
    const auto& before = at(1.9);
    // The sum is taken before the next command because before is a reference, not a copy.
    const double p = before.beatIndex + before.beatPhase;
    osc(60.0, std::nullopt, std::nullopt, 1.9);
    const auto& after = controller.snapshot();
    EXPECT_NEAR(after.beatIndex + after.beatPhase, p, 1e-9);
    EXPECT_EQ(after.bpm, 60.0);

    osc(std::nullopt, 8, std::nullopt, 2.5);
    EXPECT_EQ(controller.snapshot().beatIndex, 8);
    EXPECT_NEAR(controller.snapshot().beatPhase, 0.0, 1e-9);
    // Bars count from zero and hold four beats, so beat 8 opens bar 2.
    EXPECT_EQ(controller.snapshot().barIndex, 2);

    osc(std::nullopt, -5, std::nullopt, 3.0);
    // A negative beat number is clamped to zero.
    EXPECT_EQ(controller.snapshot().beatIndex, 0);
    osc(std::nullopt, std::nullopt, false, 3.1);
    EXPECT_FALSE(controller.snapshot().running);
}

TEST_F(ExternalClock, OSCRejectsTempiOutsideTheRangeAndBeatsWithoutTempo)
{
    // NaN is listed because it compares false with both ends of a range, so a check that only
    // looks for values too low or too high would let it through.
    const double bad[] = {29.0, 301.0, std::nan(""), std::numeric_limits<double>::infinity(), -120.0};
    for (double b : bad) osc(b, std::nullopt, std::nullopt, 1.0);
    EXPECT_FALSE(controller.oscTempo().has_value());
    // A beat number alone gives no tempo to run on, so OSC stays unavailable even when preferred.
    osc(std::nullopt, 4, std::nullopt, 1.0);
    controller.applySyncPreference(SyncPreference::osc);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::audio());
    osc(300.0, std::nullopt, std::nullopt, 1.5);
    EXPECT_EQ(controller.snapshot().bpm, 300.0);
}

TEST_F(ExternalClock, ManualWithoutTempoFollowsTheLastPublishedTempoFromCreation)
{
    setSeconds(10.0);
    controller.applySyncPreference(SyncPreference::manual);
    const auto& s = controller.snapshot();
    EXPECT_EQ(s.source, EffectiveSyncSource::manual());
    // No tempo has been published yet, so 126 is the controller's starting value; ten seconds of
    // it make 21 beats.
    EXPECT_EQ(s.bpm, 126.0);
    EXPECT_EQ(s.confidence, 0.0f);
    EXPECT_NEAR(s.beatIndex + s.beatPhase, 10.0 * 126.0 / 60.0, 1e-9);
}

TEST_F(ExternalClock, SettingTheSamePreferenceOnlyRefreshes)
{
    int changes = 0;
    auto sub = controller.observePreference([&](const SyncPreference&) { ++changes; });
    controller.applySyncPreference(SyncPreference::automatic);
    // Automatic is the starting preference, so applying it again notifies nobody. The repeat at
    // second 1 still moves the position on to 2.1 beats.
    EXPECT_EQ(changes, 0);
    setSeconds(1.0);
    controller.applySyncPreference(SyncPreference::automatic);
    EXPECT_NEAR(position(), 126.0 / 60.0, 1e-9);
    controller.applySyncPreference(SyncPreference::audio);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller.snapshot().syncPreference, SyncPreference::audio);
}

// A stalled frame delays a few pulses past the 80 ms window and then hands them
// over at once; MIDI sync must carry on without a new Start.
TEST_F(ExternalClock, AStalledFrameDoesNotLoseMIDISync)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    midi(MIDIInputEvent::start(), 1.0);
    double t = pulses(1.0, 30);
    // Five pulses arrive together 150 ms late.
    for (int i = 0; i < 5; ++i) midi(MIDIInputEvent::clock(), t + 0.15 + i * 0.0005);
    // The burst follows a silence of about 171 ms and its pulses are only 0.5 ms apart. Steady
    // pulses then resume, and the tempo has to settle back to 120 despite those odd intervals.
    t = pulses(t + 0.15 + kPulse120, 60);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::midi());
    EXPECT_NEAR(*controller.midiTempo(), 120.0, 0.5);
    // The last pulse is about 321 ms old here, within the 600 ms limit.
    EXPECT_EQ(at(t + 0.3).source, EffectiveSyncSource::midi());
}

TEST_F(ExternalClock, StopThenContinueResumesMIDISyncWithoutStart)
{
    controller.applySyncPreference(SyncPreference::midiClock);
    midi(MIDIInputEvent::start(), 1.0);
    double t = pulses(1.0, 30);
    midi(MIDIInputEvent::stop(), t);
    // More than a second has passed since the last pulse, so the preference alone cannot hold
    // MIDI.
    EXPECT_EQ(at(t + 1.0).source, EffectiveSyncSource::audio()) << "no pulses while stopped: lost";
    midi(MIDIInputEvent::continue_(), t + 3.0);
    pulses(t + 3.0, 3);
    EXPECT_EQ(controller.snapshot().source, EffectiveSyncSource::midi());
    EXPECT_TRUE(controller.snapshot().running);
    // Three pulses are too few for a first tempo, so the estimate from before Stop must have
    // survived the pause.
    EXPECT_NEAR(*controller.midiTempo(), 120.0, 0.5);
}

} // namespace
} // namespace velorama
