/*
 * Turns session events, music frames and closed latency probes into text lines, sending each to
 * its logger and then to the in-memory record list. A latency line takes two calls:
 * beginLatencyProbe stores the measurements of a rhythm event, and a later traceLatency pairs them
 * with the times of a completed frame. The trace methods test their switch first, so a disabled
 * trace formats nothing and leaves the probe state untouched.
 */
#include "diagnostics/DiagnosticsController.h"

namespace velorama {

DiagnosticsController::DiagnosticsController() : DiagnosticsController(TraceConfiguration::fromProcessEnvironment()) {}

DiagnosticsController::DiagnosticsController(TraceConfiguration configuration)
    : logger_("runtime"),
      musicalDetectorLogger_("musical-detection"),
      predictiveLatencyLogger_("predictive-latency"),
      traceConfiguration_(configuration)
{
}

// Only the three mode changes read the flag, so blackoutChanged(true) gives "Blackout changed:
// true"; semanticEvent and failure append the text, and the rest are fixed.
std::string DiagnosticsController::describeEvent(const DiagnosticEvent& event)
{
    const auto flag = [&](const char* text) { return std::string(text) + (event.flag ? "true" : "false"); };
    switch (event.kind) {
    case DiagnosticEvent::Kind::autoModeChanged: return flag("Auto mode changed: ");
    case DiagnosticEvent::Kind::blackoutChanged: return flag("Blackout changed: ");
    case DiagnosticEvent::Kind::freezeChanged: return flag("Freeze changed: ");
    case DiagnosticEvent::Kind::semanticEvent: return "Semantic event: " + event.text;
    case DiagnosticEvent::Kind::failure: return "Failure: " + event.text;
    case DiagnosticEvent::Kind::preparing: return "Preparing performance session";
    case DiagnosticEvent::Kind::ready: return "Performance session ready";
    case DiagnosticEvent::Kind::started: return "Performance started";
    case DiagnosticEvent::Kind::stopped: return "Performance stopped";
    }
    // Reached only by a kind outside the enumerators, since each case returns.
    return {};
}

void DiagnosticsController::logEvent(const DiagnosticEvent& event)
{
    std::string text = describeEvent(event);
    // Logged before the move below, which gives the string away to the record.
    logger_.info(text);
    appendRecord(std::move(text));
}

void DiagnosticsController::appendRecord(std::string message)
{
    // The time is read before the lock is taken, so waiting for the lock does not shift it.
    DiagnosticRecord record{std::chrono::system_clock::now(), std::move(message)};
    std::lock_guard lock(recordsMutex_);
    records_.push_back(std::move(record));
    // Entry 10,001 triggers the trim and leaves 8,001, so the costly shift of the vector happens
    // once per 2,000 appends rather than on each one.
    if (records_.size() > recordLimit)
        records_.erase(records_.begin(), records_.begin() + std::ptrdiff_t(recordTrim));
}

std::vector<DiagnosticRecord> DiagnosticsController::records() const
{
    std::lock_guard lock(recordsMutex_);
    // The copy is made while the lock is held, so later appends and trims do not affect what the
    // caller gets.
    return records_;
}

size_t DiagnosticsController::recordCount() const
{
    std::lock_guard lock(recordsMutex_);
    return records_.size();
}

size_t DiagnosticsController::pendingProbeCount() const
{
    std::lock_guard lock(probeMutex_);
    return latencyProbeState_.count;
}

uint64_t DiagnosticsController::droppedProbeCount() const
{
    std::lock_guard lock(probeMutex_);
    return latencyProbeState_.dropped;
}

uint64_t DiagnosticsController::nextProbeIdentifier() const
{
    std::lock_guard lock(probeMutex_);
    return latencyProbeState_.nextIdentifier;
}

bool DiagnosticsController::hasPendingProbe() const
{
    std::lock_guard lock(probeMutex_);
    return latencyProbeState_.hasPending();
}

void DiagnosticsController::beginLatencyProbe(const AudioFeaturesSnapshot& audio,
                                              const AudioBeatTimingObservation& observation,
                                              const PerformanceClockSnapshot& clock,
                                              const AudioAnalysisDiagnostics& analysis, double deliveredHostTime)
{
    if (!traceConfiguration_.latency) return;
    std::lock_guard lock(probeMutex_);
    latencyProbeState_.open(audio, observation, clock, analysis, deliveredHostTime);
}

void DiagnosticsController::traceLatency(double frameAnalysisHostTime, double renderStartHostTime,
                                         double completionHostTime)
{
    if (!traceConfiguration_.latency) return;
    // One frame can carry several probes when rendering runs slower than the beat: each gets its line.
    for (;;) {
        uint64_t dropped = 0;
        {
            std::lock_guard lock(probeMutex_);
            // Each successful take removes one probe, so the loop ends. Expiry runs only after the
            // last take: a probe this frame can close gets its line even if it has waited past the
            // limit.
            if (!latencyProbeState_.take(frameAnalysisHostTime, closing_)) {
                latencyProbeState_.expire(completionHostTime);
                return;
            }
            // Copied under the lock for use after it; probes expired at the end of this call
            // appear in a later line's count.
            dropped = latencyProbeState_.dropped;
        }
        std::string line = formatLatencyLine(closing_, renderStartHostTime, completionHostTime, dropped);
        predictiveLatencyLogger_.info(line);
        appendRecord(std::move(line));
    }
}

void DiagnosticsController::traceMusic(const MusicTraceFrame& frame)
{
    if (!traceConfiguration_.music) return;
    std::string line = formatMusicTrace(frame);
    musicalDetectorLogger_.info(line);
    appendRecord(std::move(line));
}

} // namespace velorama
