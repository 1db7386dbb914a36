/*
 * Keeps rhythm events waiting in a fixed ring until a frame that includes them completes, then
 * formats the timing of each as one LATENCY line. Probes enter at the back through open and leave
 * from the front, either through take, when a frame is new enough, or through expire, when they
 * have waited too long. The live slots are the count entries starting at first, wrapping at
 * capacity; whatever the other slots hold is stale. Nothing here locks, so the caller must
 * serialise access to the state.
 */
#include "diagnostics/LatencyProbe.h"

#include "diagnostics/SyncSourceName.h"
#include "diagnostics/TraceLine.h"

#include <chrono>
#include <cmath>

namespace velorama {

namespace {

// Zero and negative times count as not measured. NaN already fails the comparison; isfinite is
// there for infinity.
bool usable(double t) { return t > 0 && std::isfinite(t); }

// (to − from) in milliseconds when `from` is a usable time and `to` a finite
// time not before it; a stage that cannot be measured stays absent.
std::optional<double> stage(double from, double to)
{
    // Equal times pass and give 0.0, which stays distinct from an absent stage; 12.000 to 12.016
    // gives 16 ms.
    if (!usable(from) || !std::isfinite(to) || to < from) return std::nullopt;
    return (to - from) * 1000.0;
}

double milliseconds(std::chrono::nanoseconds duration)
{
    // The floating-point target keeps fractions: 1,250,000 ns becomes 1.25, where whole
    // milliseconds would give 1.
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

void LatencyProbeState::open(const AudioFeaturesSnapshot& audio, const AudioBeatTimingObservation& observation,
                             const PerformanceClockSnapshot& clock, const AudioAnalysisDiagnostics& analysis,
                             double deliveredHostTime)
{
    // The identifier is used up even when the probe is then refused, so a gap in the logged event
    // numbers can mark a dropped probe.
    const uint64_t identifier = nextIdentifier;
    ++nextIdentifier;   // unsigned: wraps to 0 after the largest value
    // Runs before the capacity test so that expired probes free their slots for this one.
    expire(deliveredHostTime);
    if (count == capacity) {
        // The waiting probes are the ones nearest to being closed: the newcomer gives way.
        ++dropped;
        return;
    }
    if (count == 0) first = 0;   // an empty ring starts over, so alternating open and close reuses two slots
    // The slot just past the newest probe: with a capacity of 8, first 6 and count 3, it is (6 +
    // 3) % 8 = 1.
    PendingLatencyProbe& pending = slots[(first + count) % capacity];
    pending.identifier = identifier;
    // Member-wise assignment reuses the slot's vector and string storage.
    pending.audio = audio;
    pending.observation = observation;
    pending.clock = clock;
    pending.analysis = analysis;
    pending.deliveredHostTime = deliveredHostTime;
    ++count;
}

void LatencyProbeState::expire(double now)
{
    if (!usable(now)) return;
    // Stops at the first probe still young enough, which relies on probes being opened in order of
    // delivery time. One exactly keepSeconds old stays.
    while (count > 0 && slots[first].deliveredHostTime < now - keepSeconds) {
        ++dropped;
        first = (first + 1) % capacity;
        --count;
    }
}

bool LatencyProbeState::take(double frameAnalysisHostTime, PendingLatencyProbe& into)
{
    if (count == 0) return false;
    PendingLatencyProbe& pending = slots[first];
    // Written as negated comparisons so that NaN on either side refuses the probe. The microsecond
    // of tolerance lets a frame built from the same snapshot match despite rounding. Only the
    // front is tested, so newer probes wait behind it.
    if (!(frameAnalysisHostTime > 0) || !(pending.audio.analysisHostTime <= frameAnalysisHostTime + 0.000001))
        return false;
    std::swap(pending, into);
    first = (first + 1) % capacity;
    --count;
    return true;
}

std::string formatMilliseconds(std::optional<double> milliseconds)
{
    if (!milliseconds) return "unmeasured";
    std::string out;
    appendFixed(out, *milliseconds, 1);
    return out;
}

std::string formatLatencyLine(const PendingLatencyProbe& probe, double renderStartHostTime, double completionHostTime,
                              uint64_t droppedProbes)
{
    const AudioFeaturesSnapshot& audio = probe.audio;
    const AudioBeatTimingObservation& observation = probe.observation;
    const AudioAnalysisDiagnostics& analysis = probe.analysis;
    // The start of the measurement is the capture of the rhythm event itself when there is one,
    // otherwise that of the whole snapshot.
    const double event = audio.rhythmEvent ? audio.rhythmEvent->captureHostTime : audio.captureHostTime;
    const double analysed = audio.analysisHostTime;
    const double delivered = probe.deliveredHostTime;

    // The four stages share their end points, so when all are measured they add up to the total:
    // event 5.000, analysed 5.010, delivered 5.012, render start 5.020 and completion 5.036 give
    // 10, 2, 8, 16 and 36 ms. The total is taken directly from event to completion, so it can be
    // present while a middle stage reads "unmeasured".
    TraceLine line("LATENCY event=" + std::to_string(probe.identifier));
    line.unsignedInteger("rhythmSeq=", observation.eventSequence)
        .text("kind=", observation.eventKind == AudioRhythmEventKind::onset ? "onset" : "lowFrequencyImpact")
        .text("source=", syncSourceName(probe.clock.source))
        .fixed("bpm=", probe.clock.bpm, 3)
        .fixed("clock=", probe.clock.confidence, 3)
        .fixed("rawKick=", audio.kickLikelihood, 3)
        .fixed("qualifiedKick=", observation.kickStrength, 3)
        .fixed("onset=", observation.onsetStrength, 3)
        .text("timestamp=", observation.usedCaptureTimestamp ? "capture" : "fallback")
        .fixed("eventAgeMs=", observation.eventCaptureAgeMilliseconds, 1)
        .text("captureToAnalysisMs=", formatMilliseconds(stage(event, analysed)))
        .text("analysisToMainMs=", formatMilliseconds(stage(analysed, delivered)))
        .text("mainToEncodeMs=", formatMilliseconds(stage(delivered, renderStartHostTime)))
        .text("encodeToCompleteMs=", formatMilliseconds(stage(renderStartHostTime, completionHostTime)))
        .text("reactiveTotalMs=", formatMilliseconds(stage(event, completionHostTime)))
        .fixed("phaseOffsetMs=", observation.phaseOffsetMilliseconds, 1)
        .fixed("phaseAfterMs=", observation.phaseOffsetAfterCorrectionMilliseconds, 1)
        .fixed("correctionMs=", observation.appliedCorrectionMilliseconds, 1)
        .integer("corrected=", observation.correctionWasApplied ? 1 : 0)
        .text("clockDecision=", rawValue(observation.decision))
        .integer("ring=", analysis.ringBufferFill)
        .fixed("queueMs=", analysis.queueMilliseconds, 1)
        .integer("discarded=", analysis.discardedSamples)
        .integer("catchups=", analysis.catchUpCount)
        .integer("overruns=", analysis.ringBufferOverruns)
        .fixed("fastMs=", milliseconds(analysis.fastAnalysisDuration), 2)
        .fixed("fftMs=", milliseconds(analysis.fftDuration), 2)
        .unsignedInteger("droppedProbes=", droppedProbes)
        .text("routeLatencyMs=", "unmeasured")
        .text("scanoutMs=", "unmeasured");
    return line.take();
}

} // namespace velorama
