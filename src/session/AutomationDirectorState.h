#pragma once

// Everything the automation director remembers between analysis frames. A
// default value holds the initial values: the state of a new director and of
// one after reset(). Equality compares every field.

#include "model/performance/EffectiveSyncSource.h"
#include "model/performance/MusicalStructureSnapshot.h"
#include "model/catalog/VisualSystemID.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

struct AutomationDirectorState {
    // The published reading of the music; the only part others act on.
    MusicalStructureSnapshot structure;

    // Bar counting.
    std::optional<int64_t> lastBarIndex;
    std::optional<EffectiveSyncSource> lastClockSource;

    // Sections.
    std::optional<int64_t> lastDropBar;
    std::optional<int64_t> lastBreakdownBar;
    std::optional<int64_t> lastBuildBar;
    bool buildWasAnnounced = false;
    std::optional<int64_t> performerOverrideUntilBar;  // inclusive
    float previousEnergy = 0.0f;
    std::optional<int64_t> impactUntilBeat;  // inclusive

    // The predicted drop and its cue.
    std::optional<VisualSystemID> pendingVisualID;
    std::optional<int64_t> pendingCueBeat;
    std::optional<int64_t> pendingPredictionExpiryBeat;
    std::optional<int64_t> predictionRefractoryUntilBeat;
    std::optional<int64_t> armedImpactCueBeat;

    // Oldest first, at most 6: the worlds of the last automatic changes.
    std::vector<VisualSystemID> recentVisualIDs;
    float recentBuildMemory = 0.0f;
    float peakEnergyReference = 0.0f;
    std::optional<int64_t> peakStartedBar;
    std::optional<int64_t> activeSinceBeat;
    std::optional<int64_t> freshBuildEvidenceUntilBeat;
    float freshBuildEvidenceStrength = 0.0f;
    float armedImpactValidation = 0.0f;
    int64_t armedImpactDeferrals = 0;  // 0 or 1

    // The narrative: phrases, the world prepared for the next phrase, the
    // world the performer queued.
    std::optional<VisualSystemID> narrativePreparedVisualID;
    std::optional<VisualSystemID> nextVisualOverrideID;
    std::optional<int64_t> narrativePreparedAtBar;
    std::optional<int64_t> narrativePhraseIndex;
    float narrativePhraseEnergyTotal = 0.0f;
    int64_t narrativePhraseEnergySamples = 0;
    std::vector<float> narrativePhraseEnergies;  // oldest first, at most 12
    bool narrativeWasAudible = false;

    // The adaptive energy range the normalised energy is read against.
    float selectionEnergyFloor = 0.12f;
    float selectionEnergyCeiling = 0.68f;
    int64_t selectionEnergySamples = 0;  // at most 100000

    // The journey of the world on screen.
    std::optional<VisualSystemID> observedJourneyID;
    std::optional<uint32_t> observedJourneyEpoch;
    bool journeyExitReached = false;

    bool operator==(const AutomationDirectorState&) const = default;
};

} // namespace velorama
