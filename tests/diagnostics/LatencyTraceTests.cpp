/*
 * Checks how the time from a captured sound to a completed frame is measured and written as a
 * LATENCY line. beginLatencyProbe stores a judged rhythm event as a pending probe, and
 * traceLatency later reports a frame by the analysis time of its audio snapshot, its render start
 * and its completion. A frame closes the waiting probes whose analysis time it has reached, oldest
 * first, and each closed probe gives one line and one record. Probes that wait too long or find no
 * free slot are dropped and counted. Most tests begin with the same sample probe and change the
 * few values they are about.
 */
#include "diagnostics/DiagnosticsController.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velorama;
using velorama::testing::StderrCapture;

namespace {

const std::string latencyInfo = "local.tolvik.velorama[predictive-latency] info: ";
// A NaN fails every ordered comparison, so the tests use it both as a stage time and as a frame's
// snapshot time to show that it neither yields a duration nor closes a probe.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One judged kick: captured at 100.000, analysed at 100.012, delivered to the
// main thread at 100.020.
struct Probe {
    AudioFeaturesSnapshot audio;
    AudioBeatTimingObservation observation;
    PerformanceClockSnapshot clock;
    AudioAnalysisDiagnostics analysis;
    double delivered = 100.020;

    // Fills the probe with values whose rounded forms can be told apart in the line, so that a
    // swapped field shows up. Tests overwrite single members before calling begin.
    Probe()
    {
        // Differs on purpose from the event's own capture time of 100.000. If the snapshot's time
        // were used while an event is present, captureToAnalysisMs would read 22.0 and not 12.0.
        audio.captureHostTime = 99.990;
        audio.analysisHostTime = 100.012;
        audio.kickLikelihood = 0.81f;
        audio.rhythmEvent = AudioRhythmEvent{42, AudioRhythmEventKind::lowFrequencyImpact, 100.000, 0.9f, 0.9f, 0.3f};
        // Eight copies give the recent list a known size, which the identifier test uses to check
        // that the list survives inside a stored probe.
        audio.recentRhythmEvents.assign(8, *audio.rhythmEvent);
        observation.eventSequence = 42;
        observation.eventKind = AudioRhythmEventKind::lowFrequencyImpact;
        observation.kickStrength = 0.9f;
        observation.onsetStrength = 0.25f;
        observation.usedCaptureTimestamp = true;
        // The age is printed as the observation states it, rounded to 14.3, and is not recomputed
        // from the host times, which would give 12.0 at analysis or 20.0 at delivery.
        observation.eventCaptureAgeMilliseconds = 14.26;
        observation.phaseOffsetMilliseconds = -3.14;
        observation.phaseOffsetAfterCorrectionMilliseconds = 0.44;
        observation.appliedCorrectionMilliseconds = -2.7;
        observation.correctionWasApplied = true;
        observation.decision = AudioClockObservationDecision::acceptedBeat;
        // The line shows just the kind of source, "midi", without the port name.
        clock.source = EffectiveSyncSource::midi("IAC Bus 1");
        clock.bpm = 127.98765;
        clock.confidence = 0.75f;
        analysis.ringBufferFill = 512;
        analysis.queueMilliseconds = 10.6667;
        analysis.discardedSamples = 1024;
        analysis.catchUpCount = 2;
        analysis.ringBufferOverruns = 3;
        // Both durations are given in nanoseconds and printed in milliseconds with two decimals:
        // 123,456 ns becomes 0.12 and 1,234,567 ns becomes 1.23.
        analysis.fastAnalysisDuration = std::chrono::nanoseconds(123'456);
        analysis.fftDuration = std::chrono::nanoseconds(1'234'567);
    }

    // Opens a probe from the current member values. Nothing is written at this point; the line
    // appears when a later traceLatency call closes the probe.
    void begin(DiagnosticsController& controller) const
    {
        controller.beginLatencyProbe(audio, observation, clock, analysis, delivered);
    }
};

// The value of " key=" up to the next space.
std::string field(const std::string& line, const std::string& key)
{
    // The leading space and the equals sign make the match exact, so that "event" does not find
    // "eventAgeMs" and "kind" does not match the end of a longer key.
    const std::string marker = " " + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + marker.size();
    // For the last field no space follows and find returns npos. The count is then far larger than
    // the rest of the line, and substr cuts it off at the end.
    return line.substr(start, line.find(' ', start) - start);
}

} // namespace

TEST(LatencyTrace, LineHasEveryFieldInOrder)
{
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    Probe probe;
    probe.begin(controller);
    // The arguments are the snapshot's analysis time, the render start and the completion. With
    // capture at 100.000 and delivery at 100.020 the stages are 12.0, 8.0, 10.0 and 15.0 ms, which
    // add up to the total of 45.0.
    controller.traceLatency(100.012, 100.030, 100.045);
    const std::string line =
        "LATENCY event=1 rhythmSeq=42 kind=lowFrequencyImpact source=midi bpm=127.988 clock=0.750 rawKick=0.810"
        " qualifiedKick=0.900 onset=0.250 timestamp=capture eventAgeMs=14.3 captureToAnalysisMs=12.0"
        " analysisToMainMs=8.0 mainToEncodeMs=10.0 encodeToCompleteMs=15.0 reactiveTotalMs=45.0"
        " phaseOffsetMs=-3.1 phaseAfterMs=0.4 correctionMs=-2.7 corrected=1 clockDecision=acceptedBeat ring=512"
        " queueMs=10.7 discarded=1024 catchups=2 overruns=3 fastMs=0.12 fftMs=1.23"
        " droppedProbes=0 routeLatencyMs=unmeasured scanoutMs=unmeasured";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{latencyInfo + line}));
    const auto records = controller.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, line);
}

TEST(LatencyTrace, CaseNamesOfKindSourceTimestampAndDecision)
{
    // Each row replaces the enumerations and flags of the sample probe. The flag usedCapture
    // selects "capture" or "fallback" for the timestamp field, and corrected prints as 1 or 0.
    struct Case {
        AudioRhythmEventKind kind;
        EffectiveSyncSource source;
        bool usedCapture, corrected;
        AudioClockObservationDecision decision;
        std::string expected;   // kind source timestamp corrected decision
    };
    using D = AudioClockObservationDecision;
    const std::vector<Case> cases = {
        {AudioRhythmEventKind::onset, EffectiveSyncSource::osc("UDP"), false, false, D::tempoEvidence,
         "onset osc fallback 0 tempoEvidence"},
        {AudioRhythmEventKind::lowFrequencyImpact, EffectiveSyncSource::audio(), true, false, D::rejectedSubdivision,
         "lowFrequencyImpact audio capture 0 rejectedSubdivision"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::manual(), true, true, D::rejectedOffGrid,
         "onset manual capture 1 rejectedOffGrid"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::midi(), false, false, D::rejectedRefractory,
         "onset midi fallback 0 rejectedRefractory"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::audio(), false, false, D::rejectedStale,
         "onset audio fallback 0 rejectedStale"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::audio(), false, false, D::rejectedWeak,
         "onset audio fallback 0 rejectedWeak"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::audio(), false, false, D::ignoredGenericOnset,
         "onset audio fallback 0 ignoredGenericOnset"},
        {AudioRhythmEventKind::onset, EffectiveSyncSource::audio(), false, false, D::timingFallback,
         "onset audio fallback 0 timingFallback"},
    };
    DiagnosticsController controller(TraceConfiguration{false, true});
    for (const auto& c : cases) {
        Probe probe;
        probe.observation.eventKind = c.kind;
        probe.clock.source = c.source;
        probe.observation.usedCaptureTimestamp = c.usedCapture;
        probe.observation.correctionWasApplied = c.corrected;
        probe.observation.decision = c.decision;
        probe.begin(controller);
        // Snapshot time 200.0 is later than the probe's 100.012, so this frame closes it. The
        // probe has then waited about 100 seconds, which shows that a frame that reaches a probe
        // closes it whatever its age.
        controller.traceLatency(200.0, 200.1, 200.2);
        // Each round closes exactly the probe it opened, so the newest record belongs to this row.
        const std::string line = controller.records().back().message;
        EXPECT_EQ(field(line, "kind") + " " + field(line, "source") + " " + field(line, "timestamp") + " " +
                      field(line, "corrected") + " " + field(line, "clockDecision"),
                  c.expected);
    }
}

// A stage is a number only if both of its times are finite and above zero and the end is not
// before the start. One bad time spoils just the stages that touch it: with delivery at 100.010,
// before analysis, analysisToMain is unmeasured while mainToEncode is still 100.030 - 100.010 =
// 20.0 ms.
TEST(LatencyTrace, StageDurations)
{
    struct Case {
        const char* name;
        std::optional<double> eventCapture;   // the rhythm event's capture time, if the snapshot has one
        double snapshotCapture, analysed, delivered, renderStart, completion;
        std::string expected;   // captureToAnalysis analysisToMain mainToEncode encodeToComplete reactiveTotal
    };
    // The snapshot's capture time stands in only when there is no rhythm event. An event with an
    // unusable capture time does not fall back to it: the rows with 0, -1, infinity and NaN have a
    // valid snapshot time of 100.0 and still expect "unmeasured".
    const std::vector<Case> cases = {
        {"all measured", 100.0, 99.0, 100.012, 100.020, 100.030, 100.045, "12.0 8.0 10.0 15.0 45.0"},
        {"no rhythm event: the snapshot's capture time", std::nullopt, 100.002, 100.012, 100.020, 100.030, 100.045,
         "10.0 8.0 10.0 15.0 43.0"},
        {"event capture 0", 0.0, 100.0, 100.012, 100.020, 100.030, 100.045,
         "unmeasured 8.0 10.0 15.0 unmeasured"},
        {"event capture negative", -1.0, 100.0, 100.012, 100.020, 100.030, 100.045,
         "unmeasured 8.0 10.0 15.0 unmeasured"},
        {"event capture infinite", inf, 100.0, 100.012, 100.020, 100.030, 100.045,
         "unmeasured 8.0 10.0 15.0 unmeasured"},
        {"event capture not a number", notANumber, 100.0, 100.012, 100.020, 100.030, 100.045,
         "unmeasured 8.0 10.0 15.0 unmeasured"},
        {"snapshot without timing", std::nullopt, 0.0, 100.012, 100.020, 100.030, 100.045,
         "unmeasured 8.0 10.0 15.0 unmeasured"},
        {"completion before render start", 100.0, 99.0, 100.012, 100.020, 100.030, 100.025,
         "12.0 8.0 10.0 unmeasured 25.0"},
        {"delivered before analysis", 100.0, 99.0, 100.012, 100.010, 100.030, 100.045,
         "12.0 unmeasured 20.0 15.0 45.0"},
        {"render start not a number", 100.0, 99.0, 100.012, 100.020, notANumber, 100.045,
         "12.0 8.0 unmeasured unmeasured 45.0"},
        {"completion infinite", 100.0, 99.0, 100.012, 100.020, 100.030, inf,
         "12.0 8.0 10.0 unmeasured unmeasured"},
        {"equal times are zero", 100.0, 99.0, 100.0, 100.0, 100.0, 100.0, "0.0 0.0 0.0 0.0 0.0"},
    };
    DiagnosticsController controller(TraceConfiguration{false, true});
    for (const auto& c : cases) {
        Probe probe;
        if (c.eventCapture)
            probe.audio.rhythmEvent->captureHostTime = *c.eventCapture;
        else
            probe.audio.rhythmEvent.reset();
        probe.audio.captureHostTime = c.snapshotCapture;
        probe.audio.analysisHostTime = c.analysed;
        probe.delivered = c.delivered;
        probe.begin(controller);
        // Passing the row's own analysis time makes the frame match the probe, so it closes even
        // when the render start or the completion is unusable.
        controller.traceLatency(c.analysed, c.renderStart, c.completion);
        // If the probe stayed open, the last record would be the previous row's line, or there
        // would be none, so the test stops here.
        ASSERT_FALSE(controller.hasPendingProbe()) << c.name;
        const std::string line = controller.records().back().message;
        EXPECT_EQ(field(line, "captureToAnalysisMs") + " " + field(line, "analysisToMainMs") + " " +
                      field(line, "mainToEncodeMs") + " " + field(line, "encodeToCompleteMs") + " " +
                      field(line, "reactiveTotalMs"),
                  c.expected)
            << c.name;
        // The two closing fields read "unmeasured" in every row, also where the stages before them
        // have numbers.
        EXPECT_TRUE(line.ends_with(" routeLatencyMs=unmeasured scanoutMs=unmeasured")) << c.name;
    }
}

// A frame closes a probe if its snapshot time is valid and at least the probe's analysis time,
// less a tolerance of one microsecond. The calls come close to that limit from below: 2 µs older
// leaves the probe open, 0.5 µs older closes it.
TEST(LatencyTrace, WhichFrameClosesTheProbe)
{
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    Probe probe;   // analysed at 100.012
    probe.begin(controller);
    controller.traceLatency(0.0, 100.03, 100.04);          // a frame without an audio snapshot
    controller.traceLatency(-1.0, 100.03, 100.04);
    controller.traceLatency(notANumber, 100.03, 100.04);
    controller.traceLatency(100.012 - 2e-6, 100.03, 100.04);   // built from an older snapshot
    EXPECT_TRUE(controller.hasPendingProbe());
    EXPECT_TRUE(capture.lines().empty());
    controller.traceLatency(100.012 - 0.5e-6, 100.03, 100.04);   // within a microsecond: its own snapshot
    EXPECT_FALSE(controller.hasPendingProbe());
    // With no probe waiting the call has no effect, so the line count checked next stays at one.
    controller.traceLatency(100.5, 100.6, 100.7);                // nothing left to close
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(latencyInfo + "LATENCY event=1 rhythmSeq=42 ")) << lines[0];

    // A newer snapshot's frame closes an older probe too.
    probe.begin(controller);
    controller.traceLatency(101.0, 101.01, 101.02);
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(LatencyTrace, AFrameClosesEveryProbeItCarries)
{
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    Probe first;
    first.observation.eventSequence = 7;
    Probe second;
    second.observation.eventSequence = 8;
    // The second probe is analysed 8 ms after the first, which lets a frame with snapshot time
    // 100.015 fall between them.
    second.audio.analysisHostTime = 100.020;
    first.begin(controller);
    second.begin(controller);
    EXPECT_EQ(controller.pendingProbeCount(), 2u);
    controller.traceLatency(100.015, 100.03, 100.04);   // carries the first only
    controller.traceLatency(100.020, 100.03, 100.04);
    // Repeats the frame before it. Closed probes are gone from the waiting list, so this adds
    // neither a third line nor a dropped probe.
    controller.traceLatency(100.020, 100.03, 100.04);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(latencyInfo + "LATENCY event=1 rhythmSeq=7 ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(latencyInfo + "LATENCY event=2 rhythmSeq=8 ")) << lines[1];
    EXPECT_EQ(controller.droppedProbeCount(), 0u);
}

// A beat every half second, and every frame takes 0.7 s from the snapshot it
// is built from to its completion: each frame's snapshot is older than the
// newest beat when it completes, yet every beat is measured.
TEST(LatencyTrace, RenderSlowerThanTheBeatStillMeasuresEveryBeat)
{
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    // The first frame runs from 100.0 to 100.7 and closes the beat analysed at 100.0. The beat at
    // 100.5 arrives during that frame and waits for the next one, which completes at 101.4, so its
    // total is 101.4 - 100.49 = 910 ms.
    const double beat = 0.5, render = 0.7;
    double nextBeat = 100.0, frameStart = 100.0;
    int beats = 0;
    while (frameStart < 110.0) {
        const double completion = frameStart + render;
        // Beats that occur while the frame is rendering are opened before the frame is reported,
        // as they would arrive in real time. This makes the newest pending probe newer than the
        // completing frame's snapshot.
        for (; nextBeat < completion; nextBeat += beat) {
            Probe probe;
            probe.audio.rhythmEvent->captureHostTime = nextBeat - 0.01;
            probe.audio.analysisHostTime = nextBeat;
            probe.delivered = nextBeat + 0.004;
            probe.observation.eventSequence = uint64_t(++beats);
            probe.begin(controller);
        }
        controller.traceLatency(frameStart, frameStart, completion);
        frameStart = completion;
    }
    const auto lines = capture.lines();
    // The last frame starts near 109.8 and completes near 110.5, which leaves the beat at 110.0
    // waiting. Rounding in the summed 0.7 steps can decide whether the beat at 110.5 was opened as
    // well, hence the allowance of two.
    EXPECT_GE(lines.size(), size_t(beats - 2));   // the last beats wait for frames not yet rendered
    EXPECT_EQ(controller.droppedProbeCount(), 0u);
    for (const auto& line : lines) {
        const double total = std::stod(field(line, "reactiveTotalMs"));
        // Capture lies 10 ms before analysis and a full render of 700 ms follows, so no total can
        // be shorter than that. A beat just after a frame's start waits almost one frame and then
        // takes another, about 1,410 ms at most.
        EXPECT_GT(total, 700.0) << line;
        EXPECT_LT(total, 1500.0) << line;
    }
}

TEST(LatencyTrace, ProbesNoFrameCarriesAreDroppedAfterTwoSecondsAndCounted)
{
    DiagnosticsController controller(TraceConfiguration{false, true});
    StderrCapture capture;
    for (int i = 0; i < 3; ++i) {
        Probe probe;
        probe.audio.analysisHostTime = 100.012 + 0.5 * i;
        probe.delivered = 100.020 + 0.5 * i;
        probe.begin(controller);
    }
    controller.traceLatency(0.0, 101.5, 101.9);   // no snapshot: closes nothing, drops nothing yet
    EXPECT_EQ(controller.pendingProbeCount(), 3u);
    // Waiting time runs to the frame's completion. At 102.6 the probes delivered at 100.020,
    // 100.520 and 101.020 have waited 2.58, 2.08 and 1.58 seconds, so two are dropped. Counted to
    // the render start at 102.3, only the first would be.
    controller.traceLatency(0.0, 102.3, 102.6);   // the first two have waited over two seconds
    EXPECT_EQ(controller.pendingProbeCount(), 1u);
    EXPECT_EQ(controller.droppedProbeCount(), 2u);
    // Matches the third probe, analysed at 100.012 + 2 × 0.5. Dropped probes keep the identifiers
    // they were given, so this line has event 3.
    controller.traceLatency(101.012, 102.6, 102.7);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "event"), "3");
    EXPECT_EQ(field(lines[0], "droppedProbes"), "2");

    // More waiting probes than slots: the newcomers give way and are counted.
    for (size_t i = 0; i < LatencyProbeState::capacity + 3; ++i) {
        Probe probe;
        probe.audio.analysisHostTime = 103.0 + 0.01 * double(i);
        probe.delivered = probe.audio.analysisHostTime;
        probe.begin(controller);
    }
    EXPECT_EQ(controller.pendingProbeCount(), LatencyProbeState::capacity);
    // The two that timed out plus the three that found no free slot. The count is a running total
    // and is not reset by a written line.
    EXPECT_EQ(controller.droppedProbeCount(), 5u);
    // One frame with a snapshot later than all the waiting probes empties the list in a single
    // call and writes one line per probe.
    controller.traceLatency(104.0, 104.0, 104.01);
    EXPECT_EQ(controller.pendingProbeCount(), 0u);
    const auto all = capture.lines();
    ASSERT_EQ(all.size(), 1u + LatencyProbeState::capacity);
    EXPECT_EQ(field(all[1], "event"), "4");   // the oldest waiting probe comes first
}

TEST(LatencyTrace, OffMeansNoProbeAndNoLine)
{
    // Music tracing is on to show that it does not bring latency tracing with it.
    DiagnosticsController controller(TraceConfiguration{true, false});
    StderrCapture capture;
    Probe probe;
    for (int i = 0; i < 3; ++i) {
        probe.begin(controller);
        controller.traceLatency(100.012, 100.03, 100.04);
        controller.traceLatency(200.0, 200.1, 200.2);
    }
    EXPECT_FALSE(controller.hasPendingProbe());
    // The identifier still has its starting value, so a probe refused because tracing is off does
    // not use up a number.
    EXPECT_EQ(controller.nextProbeIdentifier(), 1u);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(controller.recordCount(), 0u);
}

TEST(LatencyTrace, ProbeIdentifierWrapsAround)
{
    LatencyProbeState state;
    // Working on the state directly allows the counter to be set to its last value. The probe
    // takes that value, and the unsigned increment then wraps to 0 by the rules of the language.
    state.nextIdentifier = std::numeric_limits<uint64_t>::max();
    Probe probe;
    state.open(probe.audio, probe.observation, probe.clock, probe.analysis, probe.delivered);
    EXPECT_EQ(state.oldest().identifier, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(state.nextIdentifier, 0u);
    PendingLatencyProbe closed;
    // On success take fills its second argument and removes the probe from the state, so the same
    // call at the end of the test returns false.
    ASSERT_TRUE(state.take(100.012, closed));
    EXPECT_EQ(closed.identifier, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(closed.audio.recentRhythmEvents.size(), 8u);
    EXPECT_FALSE(state.take(100.012, closed));
}

// One decimal place is kept, and an absent value becomes a word so that it cannot be mistaken for
// a measured 0.0. Negative values are valid input here, as the phase offsets in the LATENCY line
// need them.
TEST(LatencyTrace, FormatMilliseconds)
{
    EXPECT_EQ(formatMilliseconds(std::nullopt), "unmeasured");
    EXPECT_EQ(formatMilliseconds(0.0), "0.0");
    EXPECT_EQ(formatMilliseconds(12.34), "12.3");
    EXPECT_EQ(formatMilliseconds(-0.06), "-0.1");
    EXPECT_EQ(formatMilliseconds(1234.56), "1234.6");
}
