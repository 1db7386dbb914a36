#include "ClockTestSupport.h"

#include <sstream>
#include <vector>

namespace velorama {
namespace {

using testing::ClockFixture;
using Decision = AudioClockObservationDecision;
using Kind = AudioRhythmEventKind;
using LockState = PerformanceClockController::AudioLockState;

class PerformanceClockTracker : public ClockFixture {};

// A fixture instance for one row of a table.
struct Scene : ClockFixture {
    void TestBody() override {}
};

// How far a drummer's hits stray, in standard deviations: a sum of uniforms,
// near enough to normal, the same everywhere.
class Stray {
public:
    explicit Stray(uint32_t seed) : state_(seed) {}
    double operator()()
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) {
            state_ = state_ * 1664525u + 1013904223u;
            sum += state_ / 4294967296.0;
        }
        return sum - 6.0;
    }

private:
    uint32_t state_;
};

TEST_F(PerformanceClockTracker, FreshControllerPublishesTheInitialClock)
{
    const auto& s = controller.snapshot();
    EXPECT_EQ(s.bpm, 126.0);
    EXPECT_EQ(s.beatIndex, 0);
    EXPECT_EQ(s.beatPhase, 0.0);
    EXPECT_EQ(s.confidence, 0.0f);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.source, EffectiveSyncSource::audio());
    EXPECT_FALSE(s.phraseIndex.has_value());
    EXPECT_EQ(controller.preference(), SyncPreference::automatic);
}

TEST_F(PerformanceClockTracker, ResultsWithoutANewEventOnlyAdvanceThePosition)
{
    hit(1.0);
    setSeconds(2.0);
    const auto s = result();
    EXPECT_FALSE(deliver(s).has_value());
    const double p = position();
    setSeconds(3.0);
    EXPECT_FALSE(deliver(result()).has_value());  // same event again
    EXPECT_NEAR(position() - p, 126.0 / 60.0, 1e-9);
    EXPECT_EQ(controller.audioOnsets().size(), 1u);
    // Composed snapshot carries phrase and bar positions once the clock runs.
    EXPECT_TRUE(controller.snapshot().phraseIndex.has_value());
}

TEST_F(PerformanceClockTracker, RefractoryGateWithoutTempo)
{
    hit(1.0, 0.5f);
    hit(1.11, 0.5f);
    EXPECT_EQ(controller.audioOnsets().size(), 1u) << "110 ms later is refractory";
    hit(1.13, 0.5f);
    EXPECT_EQ(controller.audioOnsets().size(), 2u) << "130 ms later is accepted";
}

TEST_F(PerformanceClockTracker, FourOnsetsNeverGiveATempoTheFifthDoes)
{
    kicks(1.0, 0.5, 4);
    EXPECT_FALSE(controller.audioTempo().has_value());
    const auto obs = hit(3.0);
    ASSERT_TRUE(controller.audioTempo().has_value());
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 1e-6);
    ASSERT_TRUE(obs.has_value());
    EXPECT_EQ(obs->decision, Decision::acceptedBeat);
}

// Five steady impacts at 120 BPM leave a tempo and the tracker still acquiring;
// each row then sends one event after the last impact.
TEST_F(PerformanceClockTracker, GateDecisionsWhileAcquiring)
{
    struct Row {
        const char* what;
        double after;  // seconds after the last impact
        Kind kind;
        float strength;
        double delay;  // capture to arrival
        bool captured;
        Decision decision;
        bool stored;
    };
    const Row rows[] = {
        {"impact at threshold", 0.5, Kind::lowFrequencyImpact, 0.46f, 0.01, true, Decision::acceptedBeat, true},
        {"weak impact", 0.5, Kind::lowFrequencyImpact, 0.45f, 0.01, true, Decision::rejectedWeak, false},
        {"onset at threshold", 0.5, Kind::onset, 0.58f, 0.01, true, Decision::tempoEvidence, true},
        {"weak onset", 0.5, Kind::onset, 0.57f, 0.01, true, Decision::rejectedWeak, false},
        {"refractory at 120 BPM", 0.13, Kind::lowFrequencyImpact, 0.9f, 0.01, true, Decision::rejectedRefractory, false},
        {"past refractory", 0.15, Kind::lowFrequencyImpact, 0.9f, 0.01, true, Decision::acceptedBeat, true},
        {"stale", 0.5, Kind::lowFrequencyImpact, 0.9f, 0.181, true, Decision::rejectedStale, false},
        {"late but not stale", 0.5, Kind::lowFrequencyImpact, 0.9f, 0.179, true, Decision::acceptedBeat, true},
        {"no capture time", 0.5, Kind::lowFrequencyImpact, 0.9f, 0.0, false, Decision::timingFallback, true},
        {"weak, no capture time", 0.5, Kind::onset, 0.2f, 0.0, false, Decision::timingFallback, false},
    };
    for (const auto& row : rows) {
        Scene local;  // each row on its own clock
        local.kicks(1.0, 0.5, 5);
        ASSERT_TRUE(local.controller.audioTempo().has_value()) << row.what;
        ASSERT_EQ(local.controller.audioLockState(), LockState::acquiring) << row.what;
        const size_t before = local.controller.audioOnsets().size();
        const auto obs = local.hit(3.0 + row.after, row.strength, row.kind, row.delay, row.captured);
        ASSERT_TRUE(obs.has_value()) << row.what;
        EXPECT_EQ(obs->decision, row.decision) << row.what;
        EXPECT_EQ(local.controller.audioOnsets().size(), before + (row.stored ? 1 : 0)) << row.what;
        EXPECT_EQ(obs->usedCaptureTimestamp, row.captured) << row.what;
        if (row.kind == Kind::onset && row.stored) {
            EXPECT_FLOAT_EQ(local.controller.audioOnsets().back().strength, 0.38f * row.strength) << row.what;
        }
    }
}

// The analyser may deliver an event again, same sequence, revised a hop on: a
// kick that fell late in its hop first reads as a sharp onset without low end
// and then as the impact it is. The tracker reads it again in place of its
// first reading: the same as had it read the revised event alone, with nothing
// of the first reading left (its weak onset, its timing of the grid as a
// snare), but for the few milliseconds the line ran at the first reading's tempo.
TEST_F(PerformanceClockTracker, ARevisedEventIsReadAgainInPlaceOfItsFirstReading)
{
    struct Row {
        const char* what;
        int kicks;  // every half second from 1 s before the event
        Decision first;
        Decision revised;
    };
    const Row rows[] = {
        {"while acquiring", 5, Decision::tempoEvidence, Decision::acceptedBeat},
        {"while locked", 30, Decision::ignoredGenericOnset, Decision::acceptedBeat},
    };
    for (const Row& row : rows) {
        Scene revised, direct;
        revised.kicks(1.0, 0.5, row.kicks);
        direct.kicks(1.0, 0.5, row.kicks);
        const double t = 1.0 + row.kicks * 0.5 + 0.015;  // the next beat, 15 ms late
        AudioRhythmEvent first;
        first.sequence = revised.nextSequence;
        first.kind = Kind::onset;
        first.captureHostTime = revised.origin() + t;
        first.strength = 0.97f;
        first.lowFrequencyEvidence = 0.0f;
        first.broadbandEvidence = 0.97f;  // a snare's look: it times a locked grid
        AudioRhythmEvent impact = first;
        impact.kind = Kind::lowFrequencyImpact;
        impact.strength = 0.95f;
        impact.lowFrequencyEvidence = 0.95f;

        revised.latestEvent = first;
        revised.setSeconds(t + 0.012);
        const auto firstReading = revised.deliver(revised.result());
        ASSERT_TRUE(firstReading.has_value()) << row.what;
        EXPECT_EQ(firstReading->decision, row.first) << row.what;
        revised.latestEvent = impact;
        revised.setSeconds(t + 0.018);
        const auto again = revised.deliver(revised.result());

        direct.setSeconds(t + 0.012);  // the same result, without the event
        EXPECT_FALSE(direct.deliver(direct.result()).has_value()) << row.what;
        direct.latestEvent = impact;
        direct.setSeconds(t + 0.018);
        const auto alone = direct.deliver(direct.result());
        ASSERT_TRUE(again.has_value() && alone.has_value()) << row.what;
        EXPECT_EQ(again->decision, row.revised) << row.what;
        EXPECT_EQ(again->decision, alone->decision) << row.what;
        EXPECT_NEAR(again->phaseOffsetMilliseconds, alone->phaseOffsetMilliseconds, 0.05) << row.what;
        EXPECT_NEAR(again->appliedCorrectionMilliseconds, alone->appliedCorrectionMilliseconds, 0.05) << row.what;
        // Where the grid ends up (the published line may still owe part of it).
        EXPECT_NEAR(again->phaseOffsetAfterCorrectionMilliseconds, alone->phaseOffsetAfterCorrectionMilliseconds, 0.05)
            << row.what;
        EXPECT_FLOAT_EQ(again->clockConfidence, alone->clockConfidence) << row.what;
        EXPECT_EQ(revised.controller.audioTempo(), direct.controller.audioTempo()) << row.what;
        EXPECT_EQ(revised.controller.audioLockState(), direct.controller.audioLockState()) << row.what;
        ASSERT_EQ(revised.controller.audioOnsets().size(), direct.controller.audioOnsets().size()) << row.what;
        EXPECT_FLOAT_EQ(revised.controller.audioOnsets().back().strength, 0.95f) << row.what;

        // Delivered once more unchanged, it is not new.
        revised.setSeconds(t + 0.026);
        EXPECT_FALSE(revised.deliver(revised.result()).has_value()) << row.what;
        EXPECT_EQ(revised.controller.audioOnsets().size(), direct.controller.audioOnsets().size()) << row.what;
    }
}

class LockedClock : public ClockFixture {
protected:
    void SetUp() override
    {
        kicks(1.0, 0.5, 30);
        ASSERT_EQ(controller.audioLockState(), LockState::locked);
        ASSERT_NEAR(*controller.audioTempo(), 120.0, 0.5);
        ASSERT_GE(controller.audioConfidence(), 0.72f);
    }
    double lastKick = 1.0 + 29 * 0.5;
};

TEST_F(LockedClock, GateDecisionsWhileLocked)
{
    struct Row {
        const char* what;
        double beatsAfterLastKick;
        Kind kind;
        Decision decision;
    };
    const Row rows[] = {
        {"onset on the beat", 1.0, Kind::onset, Decision::ignoredGenericOnset},
        {"impact on the half beat", 1.5, Kind::lowFrequencyImpact, Decision::rejectedSubdivision},
        {"impact on a hard-swung eighth", 1.7, Kind::lowFrequencyImpact, Decision::rejectedSubdivision},
        {"impact a fifth of a beat early", 1.8, Kind::lowFrequencyImpact, Decision::rejectedOffGrid},
        {"impact a fifth of a beat late", 1.2, Kind::lowFrequencyImpact, Decision::rejectedOffGrid},
        {"impact on the beat", 1.0, Kind::lowFrequencyImpact, Decision::acceptedBeat},
    };
    double t = lastKick;
    for (const auto& row : rows) {
        t += 4 * 0.5;  // well clear of the previous row
        const auto obs = hit(t - 0.5 + row.beatsAfterLastKick * 0.5, 0.9f, row.kind);
        ASSERT_TRUE(obs.has_value()) << row.what;
        EXPECT_EQ(obs->decision, row.decision) << row.what;
    }
}

TEST_F(LockedClock, ThreeConsistentOffGridImpactsReacquireTheGrid)
{
    // The groove moves by 0.2 beats (100 ms): the first two late impacts are
    // held back, the third re-anchors the grid on them.
    std::vector<Decision> decisions;
    for (int i = 1; i <= 3; ++i) decisions.push_back(hit(lastKick + i * 0.5 + 0.1)->decision);
    EXPECT_EQ(decisions, (std::vector{Decision::rejectedOffGrid, Decision::rejectedOffGrid, Decision::acceptedBeat}));
    EXPECT_EQ(controller.audioLockState(), LockState::locked);
    const auto obs = hit(lastKick + 4 * 0.5 + 0.1);
    EXPECT_EQ(obs->decision, Decision::acceptedBeat);
    EXPECT_LT(std::abs(obs->phaseOffsetMilliseconds), 15.0);
}

TEST_F(LockedClock, InconsistentOffGridImpactsNeverWin)
{
    const double shifts[] = {0.1, 0.17, 0.1, 0.17, 0.1, 0.17};
    double t = lastKick;
    for (double shift : shifts) {
        t += 0.5;
        EXPECT_EQ(hit(t + shift)->decision, Decision::rejectedOffGrid);
    }
}

// The same scattered impacts after the confidence has fallen below what it
// takes to lock (nothing stored for seconds): a lock that keeps refusing the
// music has lost it, and the fourth impact is taken afresh.
TEST_F(LockedClock, ALockRefusingEveryImpactAtLowConfidenceIsAcquiredAfresh)
{
    const double shifts[] = {0.1, 0.17, 0.1, 0.17};
    double t = lastKick + 8.0;
    std::vector<Decision> decisions;
    for (double shift : shifts) {
        t += 0.5;
        decisions.push_back(hit(t + shift)->decision);
    }
    EXPECT_LT(controller.audioConfidence(), 0.35f);
    EXPECT_EQ(decisions, (std::vector{Decision::rejectedOffGrid, Decision::rejectedOffGrid, Decision::rejectedOffGrid,
                                      Decision::acceptedBeat}));
    EXPECT_NE(controller.audioLockState(), LockState::locked);
}

TEST_F(LockedClock, CorrectionsAreBoundedAndNeverMoveThePublishedPositionBack)
{
    // The music drifts to 122.4 BPM while the tracker is confident.
    double t = lastKick;
    for (int i = 0; i < 40; ++i) {
        t += 0.49;
        const double tempoBefore = *controller.audioTempo();
        const float confidenceBefore = controller.audioConfidence();
        const auto obs = hit(t);
        ASSERT_TRUE(obs.has_value());
        EXPECT_LE(std::abs(obs->appliedCorrectionMilliseconds), 20.0 + 1e-9);
        const double step = std::abs(*controller.audioTempo() - tempoBefore);
        EXPECT_LE(step, (confidenceBefore >= 0.62f ? 0.55 : 1.8) + 1e-9);
    }
    EXPECT_GT(*controller.audioTempo(), 121.0);
    EXPECT_LE(largestBackwardStep, 1e-9);
}

// A drummer whose kicks stray around the beat (a normal spread of 12 ms) at
// 120 BPM, results every 8 ms as the session delivers them. Over the last
// bars the grid must sit on the beat on average: corrections toward an early
// hit are as real as corrections toward a late one.
TEST_F(PerformanceClockTracker, ScatteredKicksKeepTheGridCentredOnTheBeat)
{
    Stray normal(12345u);
    constexpr double kLatency = 0.03;
    double beat = 1.0;
    double kick = beat + 0.012 * normal();
    double offsetSum = 0.0;
    int offsets = 0;
    for (double d = 0.0; d < 40.0; d += 0.008) {
        setSeconds(d);
        while (kick <= d - kLatency) {
            queueKick(kick);
            beat += 0.5;
            kick = beat + 0.012 * normal();
        }
        deliver(result(kLatency));
        if (d >= 20.0) {
            // The grid's distance from the true beat, in beats.
            const double music = (d - 1.0) / 0.5;
            const double f = music - std::floor(music);
            double diff = position() - (f > 0.5 ? f - 1.0 : f);
            diff -= std::round(diff);
            offsetSum += diff;
            ++offsets;
        }
    }
    ASSERT_EQ(controller.audioLockState(), LockState::locked);
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.3);
    EXPECT_NEAR(offsetSum / offsets * 500.0, 0.0, 4.0);  // ms
    EXPECT_LE(largestBackwardStep, 1e-9);
}

TEST_F(LockedClock, AcceptedBeatsLandOnTheGrid)
{
    for (int i = 1; i <= 8; ++i) {
        const auto obs = hit(lastKick + i * 0.5);
        EXPECT_EQ(obs->decision, Decision::acceptedBeat);
        EXPECT_LT(std::abs(obs->phaseOffsetMilliseconds), 3.0);
    }
    const auto& s = controller.snapshot();
    EXPECT_NEAR(s.bpm, 120.0, 0.5);
    EXPECT_GE(s.confidence, 0.72f);
    EXPECT_FLOAT_EQ(s.barConfidence, 0.82f * s.confidence);
    EXPECT_FLOAT_EQ(s.phraseConfidence, 0.45f * s.confidence);
    EXPECT_EQ(s.barIndex, s.beatIndex / 4);
    EXPECT_EQ(*s.phraseIndex, s.beatIndex / 32);
}

TEST_F(LockedClock, ConfidenceDecaysWithoutOnsets)
{
    const float before = controller.audioConfidence();
    setSeconds(lastKick + 10.0);
    deliver(result());
    EXPECT_LT(controller.audioConfidence(), before * 0.2f);
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.5) << "the tempo is kept";
}

TEST_F(LockedClock, SourceResetForgetsTheTempoFreshnessRecoveryKeepsIt)
{
    const float confidence = controller.audioConfidence();
    latestEvent.reset();  // the analyser clears its latest event on a reset
    ++discontinuitySequence;
    discontinuityKind = AudioStreamDiscontinuityKind::freshnessRecovery;
    setSeconds(lastKick + 0.1);
    deliver(result());
    EXPECT_TRUE(controller.audioTempo().has_value());
    // 0.82 of it, then the usual decay while no onset is stored.
    EXPECT_LE(controller.audioConfidence(), confidence * 0.82f + 1e-6f);
    EXPECT_GT(controller.audioConfidence(), confidence * 0.78f);
    EXPECT_EQ(controller.audioLockState(), LockState::acquiring);
    EXPECT_TRUE(controller.audioOnsets().empty());

    const double bpm = controller.snapshot().bpm;
    ++discontinuitySequence;
    discontinuityKind = AudioStreamDiscontinuityKind::sourceReset;
    setSeconds(lastKick + 0.2);
    deliver(result());
    EXPECT_FALSE(controller.audioTempo().has_value());
    EXPECT_EQ(controller.audioConfidence(), 0.0f);
    EXPECT_DOUBLE_EQ(controller.snapshot().bpm, bpm) << "falls back to the last published tempo";
    // The analyser's numbering does not restart: older event numbers are new again
    // after the discontinuity because the tracker forgot the last one.
    EXPECT_EQ(controller.lastRhythmEventSequence(), 0u);
}

// Evenly spaced impacts at several tempos, with half and double tempo folded into
// 68–190 BPM.
TEST_F(PerformanceClockTracker, TempoFromEvenlySpacedImpacts)
{
    struct Row {
        double interval;
        double expected;
    };
    const Row rows[] = {
        {0.5, 120.0},        // i-2 intervals of 1 s fold from 60 to 120
        {1.2, 100.0},        // 50 BPM folds up
        {0.4, 150.0},
        {0.75, 80.0},        // i-2 intervals of 1.5 s fold from 40 to 80
        {0.3, 100.0},        // 200 BPM folds down
        {60.0 / 174, 174.0},
        {2.0, 120.0},        // 30 BPM folds up twice
    };
    for (const auto& row : rows) {
        Scene local;
        local.kicks(1.0, row.interval, 24);
        ASSERT_TRUE(local.controller.audioTempo().has_value()) << row.interval;
        EXPECT_NEAR(*local.controller.audioTempo(), row.expected, 0.6) << row.interval;
        EXPECT_NEAR(local.controller.snapshot().bpm, row.expected, 0.6) << row.interval;
        EXPECT_GT(local.controller.audioConfidence(), 0.5f) << row.interval;
        EXPECT_LE(local.largestBackwardStep, 1e-9) << row.interval;
    }
}

// A drummer whose every hit strays by a normal spread of 11 ms: kicks on the
// beats, hats on the eighths between. Single intervals between such hits
// scatter by several BPM; the tempo must still come out right within the
// first bars, and stay there, before the lock has taken beats enough to fit
// its own, at slow and fast tempos alike.
TEST_F(PerformanceClockTracker, ScatteredHitsGiveTheirTempoFromTheFirstBars)
{
    struct Row {
        double bpm;
        uint32_t seed;
    };
    const Row rows[] = {{105.9, 7u}, {105.9, 8u}, {118.0, 5u}, {128.0, 9u}, {160.0, 3u}, {176.3, 12u}};
    for (const auto& row : rows) {
        Scene local;
        Stray normal(row.seed);
        const double period = 60.0 / row.bpm;
        double worst = 0.0;
        for (int eighth = 0; 1.0 + eighth * period / 2.0 < 10.0; ++eighth) {
            const double t = 1.0 + eighth * period / 2.0 + 0.011 * normal();
            if (eighth % 2 == 0)
                local.hit(t);
            else
                local.hit(t, 0.8f, Kind::onset);
            if (t >= 4.0 && local.controller.audioTempo())
                worst = std::max(worst, std::abs(*local.controller.audioTempo() - row.bpm));
        }
        EXPECT_LE(worst, 1.0) << row.bpm << " BPM, seed " << row.seed;
    }
}

TEST_F(LockedClock, ATempoJumpNeedsFourConsistentEstimates)
{
    // Feed generic onsets after a reset that keeps the tempo so every event feeds
    // the estimate (nothing is ignored while acquiring).
    controller.resetAudioTracking(false);
    ASSERT_GT(controller.audioConfidence(), 0.45f);
    double t = lastKick;
    for (int i = 0; i < 5; ++i) hit(t += 0.4, 0.9f, Kind::onset);  // 150 BPM
    // The fifth onset gives the first estimate: a jump, pending.
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.5);
    EXPECT_EQ(controller.pendingAudioTempoSupport(), 1);
    hit(t += 0.4, 0.9f, Kind::onset);
    hit(t += 0.4, 0.9f, Kind::onset);
    EXPECT_NEAR(*controller.audioTempo(), 120.0, 0.5) << "three estimates leave the tempo alone";
    const double before = *controller.audioTempo();
    const float confidence = controller.audioConfidence();
    hit(t += 0.4, 0.9f, Kind::onset);
    const double step = confidence >= 0.62f ? 0.55 : 1.8;
    EXPECT_NEAR(*controller.audioTempo() - before, step, 1e-9) << "the fourth moves one step";
    EXPECT_EQ(controller.pendingAudioTempoSupport(), 0) << "and the count starts again";
}

TEST_F(PerformanceClockTracker, ObservationReportsTheEvent)
{
    kicks(1.0, 0.5, 5);
    const auto obs = hit(3.5, 0.8f, Kind::lowFrequencyImpact, 0.02);
    ASSERT_TRUE(obs.has_value());
    EXPECT_EQ(obs->eventSequence, 6u);
    EXPECT_EQ(obs->eventKind, Kind::lowFrequencyImpact);
    EXPECT_FLOAT_EQ(obs->pulseStrength, 0.8f);
    EXPECT_FLOAT_EQ(obs->kickStrength, 0.8f);
    EXPECT_FLOAT_EQ(obs->onsetStrength, 0.5f);
    EXPECT_NEAR(obs->eventCaptureAgeMilliseconds, 20.0, 1e-6);
    EXPECT_TRUE(obs->usedCaptureTimestamp);
    EXPECT_EQ(obs->correctionWasApplied, std::abs(obs->appliedCorrectionMilliseconds) >= 0.25);
    EXPECT_LT(std::abs(obs->phaseOffsetAfterCorrectionMilliseconds), 1e-6) << "snapped to a whole beat";
    EXPECT_FLOAT_EQ(obs->clockConfidence, controller.audioConfidence());
}

TEST_F(PerformanceClockTracker, ObservationDecisionsHaveRawValues)
{
    for (auto d : {Decision::acceptedBeat, Decision::rejectedOffGrid, Decision::timingFallback})
        EXPECT_EQ(audioClockObservationDecisionFromRawValue(rawValue(d)), d);
    EXPECT_EQ(rawValue(Decision::ignoredGenericOnset), "ignoredGenericOnset");
    EXPECT_FALSE(audioClockObservationDecisionFromRawValue("AcceptedBeat").has_value());
}


// Kicks after a lock at 120 BPM, the music at a tempo of its own. A steady
// grid must never be called a drift: not where one kick in eight comes 30 ms
// late (the phase correction toward it falls between the hits the drift
// check reads), nor where every kick strays by a drummer's spread. A tempo the
// music has moved to must be taken, and then held: right after a change the
// check reads finer drifts, and a late kick among the few hits since must not
// read as one. A drift verdict shows as a step of the tempo no estimate takes
// (more than 2 BPM at once).
TEST(DriftCheck, SteadyGridsAreNotDriftsAndTempoChangesAreTakenAndHeld)
{
    struct Row {
        double musicBPM;
        double spreadMs;
        bool lateKicks;
    };
    const Row rows[] = {{120.0, 0.0, true},  {120.0, 8.0, false}, {120.0, 15.0, false},
                        {123.5, 0.0, true},  {126.0, 0.0, true},  {116.0, 0.0, true}};
    for (const Row& row : rows) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            Scene s;
            s.kicks(1.0, 0.5, 30);
            ASSERT_EQ(s.controller.audioLockState(), LockState::locked);
            Stray normal(seed * 7919u);
            const double period = 60.0 / row.musicBPM;
            const double start = 1.0 + 29 * 0.5;
            int verdicts = 0;
            double latestError = 0.0;  // the tempo's largest distance from the music's over the last 24 kicks
            for (int i = 1; i <= 64; ++i) {
                const double late = row.lateKicks && i % 8 == 4 ? 0.03 : 0.0;
                const double tempoBefore = *s.controller.audioTempo();
                s.hit(start + i * period + row.spreadMs / 1000.0 * normal() + late);
                if (std::abs(*s.controller.audioTempo() - tempoBefore) > 2.0) ++verdicts;
                if (i > 40) latestError = std::max(latestError, std::abs(*s.controller.audioTempo() - row.musicBPM));
            }
            std::ostringstream what;
            what << "music at " << row.musicBPM << " BPM, spread " << row.spreadMs << " ms"
                 << (row.lateKicks ? ", a late kick in eight" : "") << ", seed " << seed;
            if (row.musicBPM == 120.0)
                EXPECT_EQ(verdicts, 0) << what.str();
            else
                EXPECT_GE(verdicts, 1) << what.str();
            EXPECT_LE(latestError, 1.0) << what.str();
        }
    }
}

} // namespace
} // namespace velorama
