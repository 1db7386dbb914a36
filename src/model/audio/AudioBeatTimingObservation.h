#pragma once

#include "model/audio/AudioRhythmEvent.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorama {

// How the performance clock handled one rhythm event. The raw value of each case
// is its name.
enum class AudioClockObservationDecision {
    acceptedBeat,         // a low-frequency impact taken as a beat: stored and aligned to
    tempoEvidence,        // a generic onset stored as weak tempo evidence
    rejectedSubdivision,  // a strong event near the half beat while confidently locked
    rejectedOffGrid,      // a locked impact off the grid, not yet confirmed by a run
    rejectedRefractory,   // too soon after the last stored onset
    rejectedStale,        // captured more than 180 ms before it arrived
    rejectedWeak,         // below the strength threshold of its kind
    ignoredGenericOnset,  // a generic onset while locked
    timingFallback,       // an event without a capture time, whatever was done with it
};

std::string_view rawValue(AudioClockObservationDecision value);
std::optional<AudioClockObservationDecision> audioClockObservationDecisionFromRawValue(std::string_view raw);

// The clock's report on one new rhythm event, for the latency diagnostics.
// Offsets are signed distances from the nearest beat in milliseconds at the
// clock's tempo, positive when the event follows the beat.
struct AudioBeatTimingObservation {
    uint64_t eventSequence = 0;
    AudioRhythmEventKind eventKind = AudioRhythmEventKind::onset;
    float pulseStrength = 0.0f;
    float kickStrength = 0.0f;   // the event's low-frequency evidence
    float onsetStrength = 0.0f;  // the event's broadband evidence
    double phaseOffsetMilliseconds = 0.0;
    double appliedCorrectionMilliseconds = 0.0;
    bool correctionWasApplied = false;  // |applied correction| >= 0.25 ms
    float clockConfidence = 0.0f;
    double phaseOffsetAfterCorrectionMilliseconds = 0.0;
    bool usedCaptureTimestamp = false;
    double eventCaptureAgeMilliseconds = 0.0;
    AudioClockObservationDecision decision = AudioClockObservationDecision::timingFallback;

    bool operator==(const AudioBeatTimingObservation&) const = default;
};

} // namespace velorama
