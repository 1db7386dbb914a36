#pragma once

// Everything one update of the automation director reads, gathered by the
// session's per-analysis-frame tick. The references must outlive the call.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/AutoStyle.h"
#include "model/performance/ListeningMode.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/catalog/VisualSystemID.h"
#include "session/MusicalHistorySummary.h"
#include "visuals/framework/HighFidelityJourneyState.h"

#include <cstdint>
#include <optional>
#include <span>

namespace velorama {

struct AutomationUpdateInput {
    const AudioFeaturesSnapshot& audio;       // this frame
    const PerformanceClockSnapshot& clock;    // after it ingested this frame
    const MusicalHistorySummary& history;     // of this same frame
    // The active document's automation settings (a generated document's defaults).
    int64_t minimumHoldBars = 8;
    int64_t maximumHoldBars = 32;
    double dramaticTransitionConfidence = 0.82;
    const VisualSystemID& activeVisualSystemID;
    AutoStyle style = AutoStyle::immersive;
    ListeningMode listeningMode = ListeningMode::homeListening;
    // Automatic mode is on and the session is performing.
    bool automaticChangesAllowed = false;
    // The worlds automatic changes may use, in live-set order.
    std::span<const VisualSystemID> rotation;
    // The active world's journey progress; none for a world without one.
    std::optional<HighFidelityJourneyState> journeyState;
    // No automatic-change deadline is armed, or it is (nearly) due.
    bool changeDue = false;
};

} // namespace velorama
