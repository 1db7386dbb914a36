#pragma once

#include "diagnostics/DiagnosticEvent.h"
#include "diagnostics/DiagnosticRecord.h"
#include "diagnostics/LatencyProbe.h"
#include "diagnostics/MusicTrace.h"
#include "diagnostics/TraceConfiguration.h"
#include "platform/Logger.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// The diagnostics hub of one performance session. It writes
//   session events        to "runtime", always;
//   MUSIC trace lines     to "musical-detection", when the music trace is on;
//   LATENCY trace lines   to "predictive-latency", when the latency trace is on;
// and keeps every line it logged, with the wall-clock time, in a bounded
// in-memory list. The session creates one and keeps it for its life; the output
// controller reaches it through the session to close latency probes.
//
// Main thread only. The record list and the probe state each have their own
// lock, never held together, and no logging happens under a lock.
class DiagnosticsController {
public:
    // The list grows to recordLimit + 1 entries, then drops its oldest recordTrim.
    static constexpr size_t recordLimit = 10'000;
    static constexpr size_t recordTrim = 2'000;

    // Reads the trace switches from the process environment, once.
    DiagnosticsController();
    explicit DiagnosticsController(TraceConfiguration configuration);
    DiagnosticsController(const DiagnosticsController&) = delete;
    DiagnosticsController& operator=(const DiagnosticsController&) = delete;

    static std::string describeEvent(const DiagnosticEvent& event);

    // Logs the event's text at info level and records it, whether or not info
    // lines are written.
    void logEvent(const DiagnosticEvent& event);
    void appendRecord(std::string message);

    // Opens a probe for a rhythm event the clock has just judged; it waits
    // beside those no frame has closed yet, for up to two seconds. Does nothing
    // when the latency trace is off. Copies into storage kept from earlier
    // probes, so it does not allocate once the slots have been used.
    void beginLatencyProbe(const AudioFeaturesSnapshot& audio, const AudioBeatTimingObservation& observation,
                           const PerformanceClockSnapshot& clock, const AudioAnalysisDiagnostics& analysis,
                           double deliveredHostTime);

    // One completed output frame: the analysis host time of the snapshot it was
    // built from, when its rendering began and when its completion was handled
    // (monotonic seconds). Closes every pending probe the frame is at least as
    // new as, logging a LATENCY line for each, and drops those that have
    // waited too long. Only frames that reach the screen should be passed.
    void traceLatency(double frameAnalysisHostTime, double renderStartHostTime, double completionHostTime);

    // Logs and records the frame's MUSIC line when the music trace is on.
    void traceMusic(const MusicTraceFrame& frame);

    const TraceConfiguration& traceConfiguration() const { return traceConfiguration_; }
    std::vector<DiagnosticRecord> records() const;
    size_t recordCount() const;
    // The identifier the next probe will take; for inspection.
    uint64_t nextProbeIdentifier() const;
    bool hasPendingProbe() const;
    size_t pendingProbeCount() const;
    // Probes that expired or found no free slot, since the session began.
    uint64_t droppedProbeCount() const;

private:
    const Logger logger_;
    const Logger musicalDetectorLogger_;
    const Logger predictiveLatencyLogger_;
    mutable std::mutex recordsMutex_;
    std::vector<DiagnosticRecord> records_;
    mutable std::mutex probeMutex_;
    LatencyProbeState latencyProbeState_;
    // The probe being written out; swapped with the pending slot so both keep
    // their storage from one probe to the next.
    PendingLatencyProbe closing_;
    const TraceConfiguration traceConfiguration_;
};

} // namespace velorama
