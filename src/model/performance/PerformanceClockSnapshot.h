#pragma once

#include "model/performance/EffectiveSyncSource.h"
#include "model/performance/SyncPreference.h"

#include <cstdint>
#include <optional>

namespace velorama {

// The performance clock's view of tempo and musical position. Phases are
// fractions of their unit in [0, 1); indices count whole units from the clock's
// anchor (four beats to a bar, eight bars to a phrase). A continuous beat
// position is beatIndex + beatPhase. A realtime value: no equality, no coding.
//
// A default-constructed snapshot is the initial one a fresh session holds
// (stamped 0); initial(now) stamps it with the instant it was made.
struct PerformanceClockSnapshot {
    double timestamp = 0.0;  // monotonic seconds when composed
    EffectiveSyncSource source;
    double bpm = 126.0;
    double beatPhase = 0.0;
    int64_t beatIndex = 0;
    int64_t barIndex = 0;
    double barPhase = 0.0;
    std::optional<int64_t> phraseIndex;  // absent when no phrase position is known
    std::optional<double> phrasePhase;   // absent together with phraseIndex
    float confidence = 0.0f;
    float beatConfidence = 0.0f;
    float barConfidence = 0.0f;
    float phraseConfidence = 0.0f;
    bool running = true;
    SyncPreference syncPreference = SyncPreference::automatic;

    static PerformanceClockSnapshot initial(double now)
    {
        PerformanceClockSnapshot snapshot;
        snapshot.timestamp = now;
        return snapshot;
    }
};

} // namespace velorama
