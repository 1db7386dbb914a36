#pragma once

// The automation director's published reading of the music: section, arc and
// show phase, the evidence behind them, the cue it expects and the reason of
// its latest decision. The session mirrors it into the interface. Equality
// compares every field. A default-constructed value is the neutral one (first
// case of every enumeration, every number 0, no cue, no decision), the value
// before the first update and after a reset. No coded form.

#include "model/performance/AutomationDecision.h"
#include "model/performance/AutomationDecisionReason.h"
#include "model/performance/ImmersiveShowPhase.h"
#include "model/performance/MusicalSectionState.h"
#include "model/audio/PerformanceArcState.h"

#include <cstdint>
#include <optional>

namespace velorama {

struct MusicalStructureSnapshot {
    MusicalSectionState section = MusicalSectionState::idle;
    PerformanceArcState arc = PerformanceArcState::calm;
    ImmersiveShowPhase showPhase = ImmersiveShowPhase::establish;
    float arcProgress = 0.0f;            // 0–1
    float buildConfidence = 0.0f;        // 0–1
    float preDropConfidence = 0.0f;      // 0–1
    float dropConfidence = 0.0f;         // 0–1
    float breakdownConfidence = 0.0f;    // 0–1
    int64_t peakBarsRemaining = 0;
    int64_t barsHeld = 0;                // bars the current world has been on screen
    std::optional<int64_t> anticipatedCueBeat;  // beat index of an expected drop
    float transitionConfidence = 0.0f;   // 0–1
    float buildFreshness = 0.0f;         // 0–1
    float cueValidation = 0.0f;          // 0–1
    int64_t peakBarsElapsed = 0;
    AutomationDecisionReason decisionReason = AutomationDecisionReason::none;
    std::optional<AutomationDecision> lastDecision;

    friend bool operator==(const MusicalStructureSnapshot&, const MusicalStructureSnapshot&) = default;

    static const MusicalStructureSnapshot& neutral()
    {
        static const MusicalStructureSnapshot value{};
        return value;
    }
};

} // namespace velorama
