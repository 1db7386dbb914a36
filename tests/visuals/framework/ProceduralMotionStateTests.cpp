/*
 * Drives the procedural motion state frame by frame and checks what music does to it. Each step
 * takes the frame input, band levels, rhythm, a time step and a clock; fresh rhythm events or new
 * beats become pulses and signatures in rings of eight, while phases, plants and filaments move
 * on. Event sequence numbers and the last beat index live in the state, so the order of steps
 * matters and a repeated event has no second effect. The clock is manual, so a test sets an
 * event's age exactly. The last two tests step the plant and filament dynamics directly.
 */
#include "model/catalog/ProceduralWorldCatalog.h"
#include "support/AllocationCounter.h"
#include "visuals/framework/ProceduralMotionState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

constexpr float frame = 1.0f / 60.0f;

VisualFrameInput inputFor(const VisualSystemID& world)
{
    VisualFrameInput input;
    input.systemID = world;
    input.intensity = 1.0f;
    input.sceneMotion = 0.5f;
    return input;
}

// The sequence number identifies an event: a step ignores one that it has already seen, whatever
// its capture time.
AudioRhythmEvent eventAt(uint64_t sequence, double captured, float strength,
                         AudioRhythmEventKind kind = AudioRhythmEventKind::lowFrequencyImpact)
{
    AudioRhythmEvent event;
    event.sequence = sequence;
    event.captureHostTime = captured;
    event.strength = strength;
    event.kind = kind;
    return event;
}

// A slot is live from age 0 upward and -1 marks it free, so the comparison adds 0 or 1 per slot.
int livePulses(const ProceduralMotionState& state)
{
    int live = 0;
    for (const auto& pulse : state.pulses) live += pulse.timing.x >= 0.0f;
    return live;
}

int liveSignatures(const ProceduralMotionState& state)
{
    int live = 0;
    for (const auto& entry : state.signatures) live += entry.x >= 0.0f;
    return live;
}

void expectNear(Float4 actual, Float4 expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// A state that has run a second of steady music in an electric-bloom world
// (plants and filaments moving, a fired cue, a signature in the ring).
struct Running {
    ManualClock uptime{500.0};
    VisualFrameInput input = inputFor(ProceduralWorldCatalog::electricBloom());
    ProceduralMotionState state;
    Float4 bands{0.6f, 0.5f, 0.3f, 0.7f};
    Float4 rhythm{0.4f, 0.2f, 0.0f, 0.0f};

    Running()
    {
        input.audio.captureHostTime = uptime.now();
        // The event stays in the input for all 60 steps but acts only in the first, because its
        // sequence number does not change.
        input.audio.rhythmEvent = eventAt(1, uptime.now(), 0.8f);
        for (int i = 0; i < 60; ++i) {
            state.step(input, bands, rhythm, 0.6f, frame, uptime);
            // The clock moves after the step, so the first step sees the event at age 0.
            uptime.advance(frame);
        }
    }
};

} // namespace

TEST(ProceduralMotionState, AZeroStepMovesNothingButTheFilamentConstraints)
{
    Running run;
    const ProceduralMotionState before = run.state;
    // A fresh, unseen event is supplied, so a cue that stays silent is due to the zero step and
    // not to a lack of input.
    run.input.audio.rhythmEvent = eventAt(2, run.uptime.now(), 0.9f);
    run.state.step(run.input, run.bands, run.rhythm, 0.6f, 0.0f, run.uptime);

    EXPECT_EQ(run.state.time, before.time);
    EXPECT_EQ(run.state.phase, before.phase);
    EXPECT_EQ(run.state.cameraPhase, before.cameraPhase);
    EXPECT_EQ(run.state.bands, before.bands);
    EXPECT_EQ(run.state.rhythm.y, before.rhythm.y);   // x takes the new impact's pulse
    EXPECT_EQ(run.state.signature.age, before.signature.age);
    EXPECT_EQ(run.state.signature.lastSequence, 2u);   // seen, but a zero step never fires the cue
    EXPECT_EQ(run.state.signature.strength, before.signature.strength);
    // Free slots are left out; only records that were already live must keep their age.
    for (size_t i = 0; i < before.signatures.size(); ++i)
        if (before.signatures[i].x >= 0.0f) { EXPECT_EQ(run.state.signatures[i].x, before.signatures[i].x); }
    for (size_t i = 0; i < before.botanical.displacement.size(); ++i) {
        EXPECT_EQ(run.state.botanical.displacement[i].x, before.botanical.displacement[i].x);
        EXPECT_EQ(run.state.botanical.displacement[i].y, before.botanical.displacement[i].y);
    }
    // One substep of length 0: inertia (q = 1) and the constraints still move the filaments.
    EXPECT_NE(run.state.electric.positions, before.electric.positions);
}

TEST(ProceduralMotionState, ALongStepIntegratesAsOneFifteenthButAgesByTheWholeStep)
{
    // Both runs have the same history, so any difference after the next step comes from its length
    // alone.
    Running longStep, shortStep;
    longStep.state.step(longStep.input, longStep.bands, longStep.rhythm, 0.6f, 0.5f, longStep.uptime);
    shortStep.state.step(shortStep.input, shortStep.bands, shortStep.rhythm, 0.6f, 1.0f / 15.0f, shortStep.uptime);

    EXPECT_EQ(longStep.state.time, shortStep.state.time);
    EXPECT_EQ(longStep.state.phase, shortStep.state.phase);
    EXPECT_EQ(longStep.state.bands, shortStep.state.bands);
    EXPECT_EQ(longStep.state.rhythm, shortStep.state.rhythm);
    EXPECT_EQ(longStep.state.resonance, shortStep.state.resonance);
    EXPECT_EQ(longStep.state.electric.positions, shortStep.state.electric.positions);
    // Pulses age by the limited step, unlike the signatures checked below.
    EXPECT_EQ(longStep.state.pulses, shortStep.state.pulses);

    // The part of the step that integration drops: 0.5 - 0.0667 = 0.4333 s. Signature ages gain it
    // in full, and the cooldown loses it but stops at zero.
    const float extra = 0.5f - 1.0f / 15.0f;
    EXPECT_NEAR(longStep.state.signature.age, shortStep.state.signature.age + extra, 1e-5f);
    EXPECT_NEAR(longStep.state.signature.cooldown, std::max(shortStep.state.signature.cooldown - extra, 0.0f), 1e-5f);
    EXPECT_NE(longStep.state.signature.tension, shortStep.state.signature.tension);
    EXPECT_NEAR(longStep.state.signatures[0].x, shortStep.state.signatures[0].x + extra, 1e-5f);
}

TEST(ProceduralMotionState, TheTravelPaceHoldsTheCameraStillOrCarriesItUpToFourTimesThePhase)
{
    // The points fit 2 * pace up to 0.5 and 1 + 6 * (pace - 0.5) above it, so 0.75 gives 2.5.
    // Settings outside 0 to 1 act like the nearest end.
    for (auto [pace, travel] : {std::pair<double, float>{0.0, 0.0f}, {0.25, 0.5f}, {0.5, 1.0f}, {0.75, 2.5f},
                                {1.0, 4.0f}, {3.0, 4.0f}, {-1.0, 0.0f}}) {
        SCOPED_TRACE(pace);
        Running run;
        // The parameter is set only for the last step, so the new pace has to apply at once, with
        // no easing in.
        run.input.parameters["journeyPace"] = pace;
        const ProceduralMotionState before = run.state;
        run.state.step(run.input, run.bands, run.rhythm, 0.6f, frame, run.uptime);
        const float phase = run.state.phase - before.phase;
        ASSERT_GT(phase, 0.0f);
        // The tolerance grows with the phase step because the error of the product does too.
        EXPECT_NEAR(run.state.cameraPhase - before.cameraPhase, travel * phase, 1e-4f * phase + 1e-6f);
    }
}

TEST(ProceduralMotionState, AWorldOutsideTheCatalogueTakesNoStyleRules)
{
    ManualClock uptime{500.0};
    ProceduralMotionState state;
    VisualFrameInput input = inputFor(ProceduralWorldCatalog::depthPointCloud());
    input.audio.captureHostTime = uptime.now();
    input.audio.rhythmEvent = eventAt(5, uptime.now(), 0.7f);
    state.step(input, {0.8f, 0.8f, 0.8f, 0.8f}, {0.9f, 0.9f, 0.0f, 0.0f}, 0.8f, frame, uptime);

    EXPECT_EQ(state.botanical, RetainedBotanicalDynamics{});
    EXPECT_TRUE(state.electric.rest.empty());
    // Read in the very step that fires the cue, so the cooldown still has its full length.
    EXPECT_FLOAT_EQ(state.signature.cooldown, 1.35f);
    EXPECT_EQ(liveSignatures(state), 1);
    // The signature lives 8 s, not the garden's 16.
    input.audio.rhythmEvent.reset();
    // 121 steps of 1/15 s make about 8.07 s, just past the lifetime. A longer step would not
    // shorten the loop safely, since integration stops at 1/15 s.
    for (int i = 0; i < 121; ++i) state.step(input, {}, {}, 0.0f, 1.0f / 15.0f, uptime);
    EXPECT_EQ(liveSignatures(state), 0);
}

TEST(ProceduralMotionState, WithoutAnalysedAudioEachNewBeatEmitsOnePulse)
{
    ManualClock uptime{500.0};
    ProceduralMotionState state;
    VisualFrameInput input = inputFor(ProceduralWorldCatalog::glassTide());
    // A capture time of zero means that no analysed audio has arrived, which is what makes the
    // step fall back on the clock's beat index.
    ASSERT_EQ(input.audio.captureHostTime, 0.0);
    struct Beat {
        int64_t index;
        float level;
        int pulses;   // live pulses after the step
    };
    // The second row repeats beat 1 and adds nothing. Beat 2 first comes at level 0.1, too quiet
    // for a pulse, but it is not used up: the same index at 0.5 still emits one.
    for (const Beat& beat : {Beat{1, 0.5f, 1}, Beat{1, 0.5f, 1}, Beat{2, 0.1f, 1}, Beat{2, 0.5f, 2}, Beat{3, 0.5f, 3}}) {
        input.clock.beatIndex = beat.index;
        state.step(input, {}, {beat.level, 0.0f, 0.0f, 0.0f}, 0.3f, frame, uptime);
        EXPECT_EQ(livePulses(state), beat.pulses) << "beat " << beat.index;
    }
    // A beat pulse carries 0 in timing.z, where a pulse emitted for an onset carries 1.
    EXPECT_EQ(state.pulses[0].timing.z, 0.0f);
    EXPECT_NEAR(state.pulses[0].timing.y, 0.5f, 1e-6f);
}

TEST(ProceduralMotionState, StaleEventsAreRememberedButEmitNothing)
{
    struct Case {
        double age;   // seconds before the uptime the event was captured
        bool pulse;
        bool cue;
    };
    // The cue has a shorter window than the pulse: at 0.22 s the pulse still comes but the cue
    // does not. By 0.3 s both are too late, and a capture time ahead of the clock, the negative
    // age, is refused as well.
    for (const Case c : {Case{0.1, true, true}, Case{0.22, true, false}, Case{0.3, false, false},
                         Case{-0.05, false, false}}) {
        SCOPED_TRACE(c.age);
        ManualClock uptime{500.0};
        ProceduralMotionState state;
        VisualFrameInput input = inputFor(ProceduralWorldCatalog::glassTide());
        input.audio.captureHostTime = uptime.now();
        input.audio.rhythmEvent = eventAt(9, uptime.now() - c.age, 0.8f);
        state.step(input, {}, {}, 0.3f, frame, uptime);
        // The number is stored even when the event is refused, which is what blocks it in the
        // second step below.
        EXPECT_EQ(state.lastEventSequence, 9u);
        EXPECT_EQ(livePulses(state), c.pulse ? 1 : 0);
        // A cue that fires starts at age 0 in the same step, while one that has not fired stays at
        // -1.
        EXPECT_EQ(state.signature.age == 0.0f, c.cue);

        // Seen once: the same event is not taken again once it would be fresh.
        input.audio.rhythmEvent->captureHostTime = uptime.now();
        state.step(input, {}, {}, 0.3f, frame, uptime);
        EXPECT_EQ(livePulses(state), c.pulse ? 1 : 0);
    }
}

TEST(ProceduralMotionState, GardenWorldsRecordAtMostOneSignaturePerTwoAndAHalfSeconds)
{
    ManualClock uptime{500.0};
    ProceduralMotionState state;
    VisualFrameInput input = inputFor(ProceduralWorldCatalog::mercuryPetals());
    input.audio.captureHostTime = uptime.now();
    // An event every half second for five seconds.
    for (uint64_t sequence = 1; sequence <= 10; ++sequence) {
        input.audio.rhythmEvent = eventAt(sequence, uptime.now(), 0.6f);
        for (int i = 0; i < 30; ++i) {
            state.step(input, {}, {}, 0.3f, frame, uptime);
            uptime.advance(frame);
            // Keeps the audio's capture time level with the clock as it advances.
            input.audio.captureHostTime = uptime.now();
        }
    }
    // Ten pulses go round a ring of eight, so the next free position is 2.
    EXPECT_EQ(state.cursor, 10 % 8);       // every event made a pulse
    // Events fall at 0, 0.5 and so on up to 4.5 s. After the record at 2.5 s the next would be due
    // at 5 s, past the last event. Both records are still live, because a garden signature lasts
    // 16 s.
    EXPECT_EQ(liveSignatures(state), 2);   // at 0 s and at 2.5 s
    EXPECT_EQ(state.signatureCursor, 2);
}

TEST(ProceduralMotionState, PulsesAreCappedWhileTheirSignatureKeepsTheFullStrength)
{
    ManualClock uptime{500.0};
    ProceduralMotionState state;
    VisualFrameInput input = inputFor(ProceduralWorldCatalog::glassTide());
    input.sceneMotion = 1.0f;
    input.audio.captureHostTime = uptime.now();
    input.audio.rhythmEvent = eventAt(3, uptime.now(), 1.0f);
    state.step(input, {}, {}, 0.3f, frame, uptime);
    // Full scene motion raises the event's strength from 1.0 to 1.4. The pulse is held at 1.2,
    // while the signature and rhythm.x take the whole value.
    EXPECT_FLOAT_EQ(state.pulses[0].timing.y, 1.2f);
    EXPECT_FLOAT_EQ(state.signatures[0].y, 1.4f);
    EXPECT_FLOAT_EQ(state.signatures[0].z, 1.0f);
    EXPECT_FLOAT_EQ(state.rhythm.x, 1.4f);
}

TEST(ProceduralMotionState, PulseOriginsFollowTheStyle)
{
    struct Case {
        int style;
        int cursor;
        Float4 origin;
    };
    const float seed = 0.42f;
    // Each emission turns by a fixed angle from a start set by the seed: cursor 0 gives 0.42 *
    // 6.28 = 2.6376 and cursor 3 gives 9.8375. The same angle is stored in timing.w.
    auto angle = [&](int c) { return float(c) * 2.3999631f + seed * 6.28f; };
    // Style -1 places the origin on an ellipse. Styles 2 and 20 put a depth divided by 20 into y,
    // so 36 becomes 1.8, and for style 20 x follows a curve of that depth: 2.5 * sin(2.16) / 20 is
    // about 0.104.
    const Case cases[] = {
        {-1, 0, {0.48f * std::cos(angle(0)), 0.34f * std::sin(angle(0)), 0, 0}},
        {2, 3, {0.75f * 0.48f * std::cos(angle(3)), 29.0f / 20.0f, 0, 0}},
        {20, 4, {((0.1f * 36.0f + 2.0f) * 0.0f + 2.5f * std::sin(0.06f * 36.0f)) / 20.0f, 36.0f / 20.0f, 0, 0}},
        {12, 5, {4.2f / 20.0f, 0.0f, 0, 0}},   // first contact point on the ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ProceduralMotionState state;
        state.cursor = c.cursor;
        // A strength of 2.0 is cut to 1.2 before use, and the third argument ends up in timing.z.
        state.emitPulse(c.style, 2.0f, 1.0f);
        expectNear(state.pulses[size_t(c.cursor)].origin, c.origin, 1e-5f);
        EXPECT_EQ(state.pulses[size_t(c.cursor)].timing, (Float4{0.0f, 1.2f, 1.0f, angle(c.cursor)}));
        EXPECT_EQ(state.cursor, (c.cursor + 1) % 8);
        // An onset kicks the resonance at a third of a beat's strength.
        EXPECT_NEAR(state.resonanceVelocity.x, 2.2f * 1.2f * 0.32f, 1e-5f);
    }
}

TEST(ProceduralMotionState, AStreamDiscontinuityClearsTheMusicalMemoryButNotThePhases)
{
    Running run;
    // Without a live signature beforehand, the check for an empty ring would prove nothing.
    ASSERT_GT(liveSignatures(run.state), 0);
    const ProceduralMotionState before = run.state;
    // A changed number is the signal that the audio stream was interrupted.
    run.input.audio.streamDiscontinuitySequence = 4;
    run.input.clock.beatIndex = 17;
    run.state.step(run.input, run.bands, run.rhythm, 0.6f, frame, run.uptime);
    EXPECT_EQ(liveSignatures(run.state), 0);
    EXPECT_EQ(livePulses(run.state), 0);
    EXPECT_EQ(run.state.signature.age, -1.0f);
    // The cooldown is not reset but runs on by one frame, so an interruption cannot bring the next
    // cue forward.
    EXPECT_EQ(run.state.signature.cooldown, std::max(before.signature.cooldown - frame, 0.0f));
    // The current beat is taken over without a pulse, so music that resumes does not answer a beat
    // already under way.
    EXPECT_EQ(run.state.lastBeat, 17);
    EXPECT_EQ(run.state.memory, Float4{});
    EXPECT_GT(run.state.phase, before.phase);
    // The ring is emptied but its write position stays, so new records continue from the same
    // slot.
    EXPECT_EQ(run.state.signatureCursor, before.signatureCursor);
}

TEST(ProceduralMotionState, StepsAllocateNothingOnceTheFilamentsStand)
{
    Running run;
    // Counting starts after the warm-up second, because the filament lists are built on the first
    // step.
    velorama::testing::AllocationWindow window;
    for (uint64_t i = 0; i < 120; ++i) {
        // Integer division gives a new sequence number every ten frames, 10 to 21, so twelve
        // events pass through and the emitting paths are covered as well as plain motion.
        run.input.audio.rhythmEvent = eventAt(10 + i / 10, run.uptime.now(), 0.9f);
        run.state.step(run.input, run.bands, run.rhythm, 0.6f, frame, run.uptime);
        run.uptime.advance(frame);
    }
    EXPECT_EQ(window.count(), 0u);
}

TEST(RetainedBotanicalDynamics, OnlyARisingAccentKicksThePlantsAndOffsetsStayBounded)
{
    struct Case {
        float previous, accent;
        bool kicked;
    };
    // An accent of 0.5 kicks when the last one was 0, but not when it was equal or higher.
    for (const Case c : {Case{0.0f, 0.5f, true}, Case{0.5f, 0.5f, false}, Case{0.8f, 0.5f, false}}) {
        RetainedBotanicalDynamics plants;
        plants.previousAccent = c.previous;
        // With a step of zero the kick shows in the velocity while the displacement stays 0.
        plants.step(0.0f, 1.0f, {0, 0.5f, 0, 0}, c.accent, 1.5f, 1.0f);   // no time: velocity only
        EXPECT_EQ(plants.velocity[1] != Float2{}, c.kicked);
        EXPECT_EQ(plants.displacement[1].x, 0.0f);
        // The accent is stored whether or not it kicked, so a held accent cannot kick again on the
        // next step.
        EXPECT_EQ(plants.previousAccent, c.accent);
    }

    RetainedBotanicalDynamics plants;
    // The accent jumps between 0 and 50, so every second step brings a violent kick. Each offset
    // must still end within 0.2 on both axes.
    for (int i = 0; i < 40; ++i) plants.step(1.0f / 15.0f, float(i), {0, 40.0f, 0, 0}, float(i % 2) * 50.0f, 1.9f, 3.0f);
    for (const Float4& d : plants.displacement) {
        EXPECT_LE(std::fabs(d.x), 0.2f);
        EXPECT_LE(std::fabs(d.y), 0.2f);
    }
}

TEST(RetainedElectricDynamics, RestShapeAndStepsMatchTheReferenceScript)
{
    // Numbers printed by tests/visuals/reference/motion_reference.py.
    RetainedElectricDynamics filaments;
    // The first step also builds the rest shape, so the lists can be read only after it.
    filaments.step(1.0f / 60.0f, 0.3f, {0, 0.5f, 0, 0}, 0.8f, 1.2f);
    ASSERT_EQ(filaments.rest.size(), 225u);
    const struct {
        size_t index;
        Float3 point;
    } rest[] = {{0, {0.0f, 0.0f, 0.0f}},
                {4, {3.7717917f, 7.79101562f, -0.299997091f}},
                {112, {1.23274255f, 3.79296875f, 0.218058228f}},
                {224, {4.46496248f, 7.45898438f, 1.91446805f}}};
    for (const auto& r : rest) {
        EXPECT_NEAR(filaments.rest[r.index].x, r.point.x, 2e-5f) << r.index;
        EXPECT_NEAR(filaments.rest[r.index].y, r.point.y, 2e-5f) << r.index;
        EXPECT_NEAR(filaments.rest[r.index].z, r.point.z, 2e-5f) << r.index;
    }

    // These two steps continue from the one above. Another order or step length would give other
    // numbers, so the sequence has to stay the same as the script's.
    filaments.step(1.0f / 60.0f, 0.32f, {0, 0.5f, 0, 0}, 0.8f, 1.2f);
    filaments.step(0.05f, 0.4f, {0, 0.2f, 0, 0}, 0.1f, 1.2f);
    const struct {
        size_t index;
        Float4 displacement;
    } moved[] = {{4, {0.0153045654f, -0.00321531296f, 0.00175657868f, 7.79101562f}},
                 {112, {0.0115249157f, -0.00381159782f, 0.00152249634f, 7.5859375f}},
                 {224, {0.014383316f, -0.00360584259f, -0.00284016132f, 7.45898438f}}};
    for (const auto& m : moved) {
        SCOPED_TRACE(m.index);
        expectNear(filaments.displacement[m.index], m.displacement, 2e-6f);
    }
    // Roots never move.
    for (size_t i = 0; i < 225; i += 5) EXPECT_EQ(filaments.positions[i], filaments.rest[i]);
}
