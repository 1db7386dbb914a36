/*
 * Pins down the arithmetic that turns audio analysis into the band, rhythm and activity lanes
 * given to the visuals. A level taken from the analysis sets the activity, the activity sets a
 * gate, and the gate scales the drives before the lanes are limited to their ranges. The fixture
 * holds the inputs, and each test changes a few of them and builds the lanes again. Later tests
 * cover the softened form of the lanes, scene motion applied after softening, and the cross-fade
 * between authored scene stages.
 */
#include "visuals/framework/AuthoredSceneStages.h"
#include "visuals/framework/VisualAudioUniforms.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

// Compares lane by lane, so a failure names the component as well as the label. A NaN in a lane
// fails too, since it is never within the tolerance.
void expectLanes(Float4 actual, Float4 expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
    EXPECT_NEAR(actual.w, expected.w, 1e-5);
}

class AudioUniforms : public ::testing::Test {
protected:
    AudioUniforms()
    {
        // Active with zero energy is the starting point, so a test sees only what it adds itself.
        audio.activity = AudioActivityState::active;
        // One second before the clock below. What matters in these tests is that it is not zero,
        // because zero marks the analysis as untimed.
        audio.captureHostTime = 999.0;   // timed analysis unless a case says otherwise
    }

    // Reads the members at the time of the call, so a test can change an input and call again
    // without rebuilding anything.
    VisualAudioUniforms make(std::optional<float> sceneMotion = std::nullopt)
    {
        return makeVisualAudioUniforms(audio, parameters, tuning, bandDrive, rhythmDrive, sceneMotion, clock);
    }

    // Stands still at 1000, so the ages of events are exact.
    ManualClock clock{1000.0};
    AudioFeaturesSnapshot audio;
    std::map<std::string, double> parameters;
    VisualDynamicsTuning tuning = VisualDynamicsTuning::neutral();
    Float4 bandDrive;
    Float4 rhythmDrive;
};

TEST_F(AudioUniforms, SilentAnalysisGivesOnlyTheActivityFloor)
{
    const auto lanes = make();
    expectLanes(lanes.bands, {}, "bands");
    expectLanes(lanes.rhythm, {}, "rhythm");
    // With a level of 0, only the constant 0.04 of the activity formula is left.
    expectLanes(lanes.activity, {0.04f, 0, 0, 0}, "activity");

    // The gate of that frame is 3 × 0.04: a full drive shows through at 0.12.
    bandDrive = {0, 0, 0, 1};
    expectLanes(make().bands, {0, 0, 0, 0.12f}, "gated energy");
}

TEST_F(AudioUniforms, BandsTakeTheLargerOfAnalysisAndTunedDrive)
{
    // 0.88 × 0.62 + 0.04 = 0.5856, and three times that is above 1, so the gate is fully open.
    audio.energy = 1.0f;   // level 0.62 → activity 0.5856, gate 1
    audio.sub = 0.4f;
    audio.bass = 0.5f;
    audio.mid = 0.4f;
    audio.treble = 0.3f;
    // With no parameters set, the sensitivities default to 0.68, 0.42 and 0.35, each scaled by
    // 2.4.
    const float bassS = 0.68f * 2.4f, midS = 0.42f * 2.4f, highS = 0.35f * 2.4f;
    bandDrive = {0.1f, 0.9f, 0.0f, 0.2f};
    tuning.mids = 1.1f;
    const auto lanes = make();
    // The lanes are won by different sides. In x the analysis gives 0.565 × 1.632 × 0.62, about
    // 0.572, against 0.163 from the drive. In y the drive gives 0.9 × 1.008 × 1.1, about 0.998. In
    // z the drive is 0, and in w the 0.65 from the analysis beats a drive of 0.2.
    expectLanes(lanes.bands,
                {(0.35f * 0.4f + 0.85f * 0.5f) * bassS * 0.62f, 0.9f * midS * 1.1f, 0.8f * 0.3f * highS * 0.62f, 0.65f},
                "bands");
    expectLanes(lanes.activity, {0.88f * 0.62f + 0.04f, 0, 0, 0}, "activity");
}

TEST_F(AudioUniforms, SensitivitiesAreLimitedToTheirRange)
{
    audio.energy = 1.0f;
    bandDrive = {0.5f, 0, 0, 0};
    struct Case {
        double sensitivity;
        float expected;
    };
    // The range is 0 to 1, so 3.0 acts as 1.0 and -1.0 as 0. NaN also becomes 0, which keeps it
    // from spreading into the lanes.
    for (const Case& c : {Case{3.0, 0.5f * 2.4f}, Case{1.0, 0.5f * 2.4f}, Case{-1.0, 0.0f}, Case{0.5, 0.5f * 1.2f},
                          Case{std::nan(""), 0.0f}}) {
        SCOPED_TRACE(c.sensitivity);
        parameters["bassSensitivity"] = c.sensitivity;
        EXPECT_NEAR(make().bands.x, c.expected, 1e-5);
    }
}

TEST_F(AudioUniforms, ActivityStatesAndInputProfilesSetLevelAndGate)
{
    struct Case {
        AudioActivityState activity;
        AudioInputAnalysisProfile profile;
        float energy;   // with rms and peak 0: level = 0.62 × energy
        float expectedActivity;
        float expectedGate;
    };
    using A = AudioActivityState;
    using P = AudioInputAnalysisProfile;
    // Row by row: quiet direct input at full energy would reach 0.7 × 0.62 = 0.434 but is capped
    // at 0.35. At energy 0.1 it gives 0.0434 and a gate of 0.1302. A quiet microphone gives only
    // 0.0682, yet its gate is fully open. Silence closes both values whatever the energy or
    // profile.
    const Case cases[] = {
        {A::active, P::direct, 1.0f, 0.5856f, 1.0f},
        {A::quiet, P::direct, 1.0f, 0.35f, 1.0f},
        {A::quiet, P::direct, 0.1f, 0.7f * 0.062f, 3 * 0.7f * 0.062f},
        {A::quiet, P::microphone, 0.1f, 1.1f * 0.062f, 1.0f},
        {A::silent, P::microphone, 1.0f, 0.0f, 0.0f},
        {A::silent, P::direct, 1.0f, 0.0f, 0.0f},
    };
    bandDrive = {0, 0, 0, 1};   // the energy lane shows the gate
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.activity)) + " " + std::string(rawValue(c.profile)) + " " +
                     std::to_string(c.energy));
        audio.activity = c.activity;
        audio.inputProfile = c.profile;
        audio.energy = c.energy;
        const auto lanes = make();
        EXPECT_NEAR(lanes.activity.x, c.expectedActivity, 1e-5);
        EXPECT_NEAR(lanes.bands.w, c.expectedGate, 1e-5);   // the full drive, gated
    }
}

TEST_F(AudioUniforms, MicrophoneHearingAnythingRespondsFully)
{
    audio.activity = AudioActivityState::quiet;
    audio.inputProfile = AudioInputAnalysisProfile::microphone;
    audio.energy = 1.0f / 0.62f;   // level E = 1
    // 1.1 × 1 would be 1.1, but a quiet microphone is capped at 0.4.
    EXPECT_NEAR(make().activity.x, 0.4f, 1e-6);
    bandDrive = {0.1f, 0, 0, 0};
    EXPECT_NEAR(make().bands.x, 0.1f * 0.68f * 2.4f, 1e-5);   // gate 1
}

TEST_F(AudioUniforms, RhythmEventHappeningNowPassesTheGate)
{
    // A closed gate would hold back the whole rhythm drive, so any value that comes through must
    // be due to the event.
    audio.activity = AudioActivityState::silent;   // gate 0
    rhythmDrive = {0.8f, 0.6f, 0.4f, 0.2f};
    AudioRhythmEvent beat;
    beat.sequence = 1;
    beat.strength = 0.5f;
    struct Case {
        double age;
        float strength;
        bool passes;
    };
    // An event counts as current from slightly before now to a short time after it: 0.18 s old
    // still passes and 0.3 s does not. An age of -0.01 lies just in the future and is tolerated,
    // -0.05 is not. An event with no strength never opens the gate.
    const Case cases[] = {{0.1, 0.5f, true},  {0.18, 0.5f, true},  {-0.01, 0.5f, true}, {0.3, 0.5f, false},
                          {-0.05, 0.5f, false}, {0.1, 0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        // The clock does not move, so the wanted age is set by moving the capture time back from
        // now.
        beat.captureHostTime = clock.now() - c.age;
        beat.strength = c.strength;
        audio.rhythmEvent = beat;
        const auto lanes = make();
        expectLanes(lanes.rhythm, c.passes ? Float4{0.8f, 0.6f, 0.4f, 0.2f} : Float4{}, "rhythm");
        expectLanes(lanes.bands, {}, "bands stay gated");
    }
    // Without a capture time the event always counts as now.
    beat.captureHostTime = 0.0;
    beat.strength = 0.5f;
    audio.rhythmEvent = beat;
    EXPECT_NEAR(make().rhythm.x, 0.8f, 1e-6);
}

TEST_F(AudioUniforms, UntimedAnalysisUsesTheRawDetectors)
{
    // Zero means that the analysis carries no capture time, which brings the raw detector values
    // into the rhythm lanes.
    audio.captureHostTime = 0.0;
    audio.energy = 1.0f;   // gate 1
    audio.kickLikelihood = 0.7f;
    audio.onsetStrength = 0.2f;
    audio.transient = 0.45f;
    // The largest magnitude is a negative sample, so w can reach 0.9 only if the absolute value is
    // taken.
    audio.waveform[17] = -0.9f;
    audio.waveform[90] = 0.5f;
    rhythmDrive = {0.5f, 0.6f, 0.1f, 0.1f};
    tuning.kick = 1.2f;
    // Each lane shows the larger value: kick 0.7 over the tuned drive 0.5 × 1.2 = 0.6, drive 0.6
    // over onset 0.2, transient 0.45 over 0.1, and waveform peak 0.9 over 0.1.
    expectLanes(make().rhythm, {0.7f, 0.6f, 0.45f, 0.9f}, "untimed");

    // With timing, z and w come from the drive and x from the tuned drive.
    audio.captureHostTime = 999.0;
    expectLanes(make().rhythm, {0.6f, 0.6f, 0.1f, 0.1f}, "timed");
}

TEST_F(AudioUniforms, LanesAreClampedToTheirRanges)
{
    audio.energy = 1.0f;
    bandDrive = {5, 5, 5, 5};
    rhythmDrive = {5, 5, 5, -1};
    // Full scene motion enlarges the lanes further, so this also shows that the limits hold after
    // motion is applied: 1.75 for bands, 1.5 for rhythm, and 0 at the bottom.
    const auto lanes = make(1.0f);
    expectLanes(lanes.bands, Float4(1.75f), "bands");
    expectLanes(lanes.rhythm, {1.5f, 1.5f, 1.5f, 0.0f}, "rhythm");
}

TEST_F(AudioUniforms, SceneMotionScalesBothLanes)
{
    audio.energy = 1.0f;   // gate 1
    bandDrive = {0.2f, 0, 0, 0};
    rhythmDrive = {0.4f, 0, 0, 0};
    const float bassS = 0.68f * 2.4f;
    struct Case {
        std::optional<float> motion;
        float gain;
    };
    // No motion value leaves the lanes alone, just as 0.25 does. The gain goes from 0.5 at rest to
    // 1.5 at the middle, then climbs more slowly to 1.9. The drives are small enough that no lane
    // reaches its limit and hides the gain.
    for (const Case& c : {Case{std::nullopt, 1.0f}, Case{0.0f, 0.5f}, Case{0.25f, 1.0f}, Case{0.5f, 1.5f},
                          Case{1.0f, 1.9f}}) {
        // -1 only labels the case without a motion value; it is not passed on.
        SCOPED_TRACE(c.motion ? *c.motion : -1.0f);
        const auto lanes = make(c.motion);
        EXPECT_NEAR(lanes.bands.x, 0.2f * bassS * c.gain, 1e-5);
        EXPECT_NEAR(lanes.rhythm.x, 0.4f * c.gain, 1e-5);
        EXPECT_NEAR(lanes.activity.x, 0.5856f, 1e-5);   // never scaled
    }
}

TEST(SoftenedAudioUniforms, CompressBandsAndLiftActivity)
{
    const VisualAudioUniforms lanes{{0.35f, 1.75f, 3.85f, 0.5f}, {1.2f, 0.3f, 0, 0}, {0.2f, 0, 0, 0}};
    const auto soft = softenVisualAudioUniforms(lanes);
    // Each band x becomes 1.8x / (x + 0.35), which rises ever more slowly towards 1.8: 0.35 gives
    // 0.9, 1.75 gives 1.5 and 3.85 gives 1.65.
    expectLanes(soft.bands, {0.9f, 1.5f, 1.65f, 1.8f * 0.5f / 0.85f}, "bands");
    expectLanes(soft.rhythm, lanes.rhythm, "rhythm unchanged");
    // Uses the energy lane as it was before compression: 1.4 × 0.5 = 0.7, which beats the incoming
    // 0.2.
    expectLanes(soft.activity, {0.7f, 0, 0, 0}, "activity at least 1.4 × energy");

    // A negative band counts as 0. The energy of 0.9 would lift activity to 1.26, so the result is
    // held at 1.
    const auto quietest = softenVisualAudioUniforms({{-1, 0, 0, 0.9f}, {}, {0.1f, 0, 0, 0}});
    expectLanes(quietest.bands, {0, 0, 0, 1.8f * 0.9f / 1.25f}, "negative band");
    EXPECT_EQ(quietest.activity.x, 1.0f);
}

TEST(SoftenedAudioUniforms, SceneMotionAppliedAfterwardsIsCapped)
{
    const VisualAudioUniforms lanes{{1.0f, 0.2f, 0, 0}, {1.0f, 0.1f, 0, 0}, {0.3f, 0, 0, 0}};
    // The gain at full motion is 1.9. It takes the lanes of 1.0 past their limits, to be cut to
    // 1.75 and 1.5, while the small ones scale freely: 0.2 becomes 0.38 and 0.1 becomes 0.19.
    const auto moved = applySceneMotion(1.0f, lanes);
    expectLanes(moved.bands, {1.75f, 0.38f, 0, 0}, "bands");
    expectLanes(moved.rhythm, {1.5f, 0.19f, 0, 0}, "rhythm");
    expectLanes(moved.activity, lanes.activity, "activity");
    expectLanes(applySceneMotion(0.0f, lanes).bands, {0.5f, 0.1f, 0, 0}, "halved");
}

TEST(AuthoredStages, CrossFadeOverTheFirstTwentyTwoPercent)
{
    struct Case {
        int stage;
        float progress;
        Float4 opening;
        Float4 ending;
    };
    // Stages 0 to 3 use the four opening lanes, and 4 and 5 the first two ending lanes. At
    // progress 0 the previous stage still has full weight, and stage 0 fades in from stage 5. At
    // 0.11, half of the fade, stages 1 and 2 share the weight equally. Stage numbers outside the
    // range are limited to it, so 9 acts as 5 and -3 as 0, and a NaN progress counts as 0.
    const Case cases[] = {
        {2, 0.11f, {0, 0.5f, 0.5f, 0}, {}},
        {2, 0.22f, {0, 0, 1, 0}, {}},
        {2, 0.9f, {0, 0, 1, 0}, {}},
        {0, 0.0f, {}, {0, 1, 0, 0}},
        {9, 0.5f, {}, {0, 1, 0, 0}},
        {5, 0.0f, {}, {1, 0, 0, 0}},
        {-3, 1.0f, {1, 0, 0, 0}, {}},
        {1, std::nanf(""), {1, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + " at " + std::to_string(c.progress));
        const AuthoredSceneStages stages(c.stage, c.progress);
        expectLanes(stages.opening, c.opening, "opening");
        expectLanes(stages.ending, c.ending, "ending");
    }
    // Smoothstep: a quarter of the way through the fade is 0.15625, not 0.25.
    EXPECT_NEAR(AuthoredSceneStages(3, 0.055f).opening.w, 0.15625f, 1e-5);
}

} // namespace
