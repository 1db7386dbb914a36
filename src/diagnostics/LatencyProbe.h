#pragma once

#include "model/audio/AudioAnalysisDiagnostics.h"
#include "model/audio/AudioBeatTimingObservation.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/PerformanceClockSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// Everything known when the clock judged one rhythm event: the copies a latency
// probe keeps until a completed frame closes it.
struct PendingLatencyProbe {
    uint64_t identifier = 0;
    AudioFeaturesSnapshot audio;
    AudioBeatTimingObservation observation;
    PerformanceClockSnapshot clock;
    AudioAnalysisDiagnostics analysis;
    double deliveredHostTime = 0;   // uptime when the session's tick handled the snapshot
};

// At most one open probe. A newer probe replaces one that no frame has closed,
// so under load some events go unmeasured. The probe slot keeps its storage
// after it closes, so opening the next one copies without allocating.
struct LatencyProbeState {
    uint64_t nextIdentifier = 1;
    bool hasPending = false;
    PendingLatencyProbe pending;

    void open(const AudioFeaturesSnapshot& audio, const AudioBeatTimingObservation& observation,
              const PerformanceClockSnapshot& clock, const AudioAnalysisDiagnostics& analysis,
              double deliveredHostTime);

    // Closes the pending probe when a frame built from a snapshot analysed at
    // `frameAnalysisHostTime` is at least as new as the probe's (one
    // microsecond of tolerance; a time of 0 or less closes nothing). The probe
    // is swapped into `into`, which hands its storage back to the slot.
    bool take(double frameAnalysisHostTime, PendingLatencyProbe& into);
};

// "unmeasured" when absent, else one decimal.
std::string formatMilliseconds(std::optional<double> milliseconds);

// The LATENCY line of a closed probe, with the frame's render start and
// completion handling times:
//   LATENCY event=… rhythmSeq=… kind=… source=… … routeLatencyMs=unmeasured scanoutMs=unmeasured
std::string formatLatencyLine(const PendingLatencyProbe& probe, double renderStartHostTime,
                              double completionHostTime);

} // namespace velorama
