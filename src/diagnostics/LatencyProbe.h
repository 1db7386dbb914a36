#pragma once

#include "model/audio/AudioAnalysisDiagnostics.h"
#include "model/audio/AudioBeatTimingObservation.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/PerformanceClockSnapshot.h"

#include <array>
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

// The probes no frame has closed yet, oldest first. A probe stays until a
// frame built from its snapshot (or a newer one) closes it or it has waited
// `keepSeconds`; under load several wait at once, so a render slower than the
// beat still measures every event. A probe that expires, or that finds every
// slot taken, is counted in `dropped`. The slots keep their storage after they
// close, so opening the next probe copies without allocating.
struct LatencyProbeState {
    static constexpr size_t capacity = 8;
    static constexpr double keepSeconds = 2.0;

    uint64_t nextIdentifier = 1;
    uint64_t dropped = 0;
    std::array<PendingLatencyProbe, capacity> slots;
    size_t first = 0;   // the oldest pending probe's slot
    size_t count = 0;

    bool hasPending() const { return count > 0; }
    const PendingLatencyProbe& oldest() const { return slots[first]; }

    // Opens a probe delivered at `deliveredHostTime`, first dropping those
    // that have waited too long by then.
    void open(const AudioFeaturesSnapshot& audio, const AudioBeatTimingObservation& observation,
              const PerformanceClockSnapshot& clock, const AudioAnalysisDiagnostics& analysis,
              double deliveredHostTime);

    // Drops the probes delivered more than `keepSeconds` before `now` (a time
    // that is not finite and positive drops nothing).
    void expire(double now);

    // Closes the oldest pending probe when a frame built from a snapshot
    // analysed at `frameAnalysisHostTime` is at least as new as the probe's
    // (one microsecond of tolerance; a time of 0 or less closes nothing). The
    // probe is swapped into `into`, which hands its storage back to the slot.
    // Call it until it returns false to close every probe the frame carries.
    bool take(double frameAnalysisHostTime, PendingLatencyProbe& into);
};

// "unmeasured" when absent, else one decimal.
std::string formatMilliseconds(std::optional<double> milliseconds);

// The LATENCY line of a closed probe, with the frame's render start and
// completion handling times and the count of probes dropped so far:
//   LATENCY event=… rhythmSeq=… kind=… source=… … droppedProbes=… routeLatencyMs=unmeasured scanoutMs=unmeasured
std::string formatLatencyLine(const PendingLatencyProbe& probe, double renderStartHostTime,
                              double completionHostTime, uint64_t droppedProbes = 0);

} // namespace velorama
