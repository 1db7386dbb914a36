#pragma once

#include <chrono>
#include <string_view>
#include <cstdint>

namespace velorama {

// The analyser's running diagnostics: what its newest loop pass and analysis
// step did and how far the reader is behind the capture. The analyser updates
// it under its diagnostics lock; the session reads a copy for the latency and
// music traces. Durations are measured on the monotonic clock. No coded form.
struct AudioAnalysisDiagnostics {
    double sampleRate = 48'000.0;               // applied at the last reset
    int64_t channelCount = 2;                   // applied at the last reset
    int64_t ringBufferFill = 0;                 // samples buffered after the newest pass
    int64_t ringBufferOverruns = 0;             // the ring's overrun counter
    std::chrono::nanoseconds fftDuration{0};    // the newest FFT stage
    std::chrono::nanoseconds featureDuration{0};  // the newest analysis step
    float noiseFloor = 0.0005f;
    float autoGainReference = 0.1f;
    float automaticGain = 1.0f;                 // of the newest step
    float effectiveGain = 1.0f;                 // of the newest step
    double captureToAnalysisMilliseconds = 0.0; // of the newest snapshot
    double queueMilliseconds = 0.0;             // the ring's fill as audio time
    std::chrono::nanoseconds fastAnalysisDuration{0};  // the newest fast attack path
    int64_t discardedSamples = 0;               // skipped by catch-ups since construction
    int64_t catchUpCount = 0;                   // catch-ups since construction
    uint64_t streamDiscontinuitySequence = 0;
    float peakFastLowEvidence = 0.0f;           // largest since construction
    float peakFastBroadbandEvidence = 0.0f;     // largest since construction
    uint64_t rhythmEventCount = 0;              // since construction
    float rawRMS = 0.0f;                        // of the newest window
    float peakRawRMS = 0.0f;                    // largest since construction
    float activityEnvelope = 0.0f;              // after the newest step
    // The analysing thread's scheduling: "normal", "raised" (nice) or "realTime".
    std::string_view analysisThreadPriority = "normal";

    bool operator==(const AudioAnalysisDiagnostics&) const = default;
};

} // namespace velorama
