#pragma once

// Turns each analysis frame, the musical history and the automation
// director's structure into the MusicalDynamicsSnapshot every world moves
// with: band, rhythm, arc, structure and timing drives, smoothed with attack
// and release time constants in seconds so that the motion stays musical at
// any frame rate.
//
// Rhythm events are judged by their age on the monotonic clock that capture
// stamps them with (the injected Clock). An event is used once, and only while
// it is younger than 0.18 s, so a late frame never replays an old kick.
//
// Main thread only; update() allocates nothing.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/ListeningMode.h"
#include "model/audio/MusicalDynamicsSnapshot.h"
#include "model/performance/MusicalStructureSnapshot.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "platform/Clock.h"
#include "session/MusicalHistorySummary.h"

#include <cstdint>
#include <optional>

namespace velorama {

class MusicalDynamicsController {
public:
    explicit MusicalDynamicsController(const Clock& clock = systemClock());

    void reset();

    MusicalDynamicsSnapshot update(const AudioFeaturesSnapshot& audio, const PerformanceClockSnapshot& clock,
                                   const MusicalHistorySummary& history, const MusicalStructureSnapshot& structure,
                                   ListeningMode listeningMode);

    const MusicalDynamicsSnapshot& snapshot() const { return snapshot_; }
    float impactImpulse() const { return impactImpulse_; }
    float releaseEnvelope() const { return releaseEnvelope_; }
    std::optional<double> lastTimestamp() const { return lastTimestamp_; }
    uint64_t lastRhythmEventSequence() const { return lastRhythmEventSequence_; }

    // The session's own semantic events act on the drives directly, between
    // updates: a build lifts the build drive, a drop fires the impact impulse,
    // a breakdown opens the release envelope.
    void setArcDriveBuild(float value) { snapshot_.arcDrive.x = value; }
    void setImpactImpulse(float value) { impactImpulse_ = value; }
    void setReleaseEnvelope(float value) { releaseEnvelope_ = value; }

private:
    const Clock& clock_;
    MusicalDynamicsSnapshot snapshot_;
    std::optional<double> lastTimestamp_;
    float impactImpulse_ = 0.0f;
    float releaseEnvelope_ = 0.0f;
    uint64_t lastRhythmEventSequence_ = 0;
    uint64_t lastStreamDiscontinuitySequence_ = 0;
};

} // namespace velorama
