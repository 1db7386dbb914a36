#pragma once

// How a change of world is shown: the mix, its length and the fraction of the
// length at which the incoming world takes over. A default plan is the
// crossfade a fresh session starts with. No coded form.

#include "model/performance/VisualTransitionKind.h"

namespace velorama {

struct VisualTransitionPlan {
    VisualTransitionKind kind = VisualTransitionKind::crossfade;
    double durationSeconds = 0.72;
    float revealPoint = 0.5f;  // 0–1

    friend bool operator==(const VisualTransitionPlan&, const VisualTransitionPlan&) = default;

    // The quick additive dissolve used when a drop cue is confirmed shortly
    // before it lands: lasts 0.24–0.4 s (at least half a beat) and reveals the
    // new world at the cue, within 0.62–0.88 of the duration. A tempo of 1 BPM
    // or less (or not a number) counts as no tempo; a lead time that is not a
    // number counts as 0.
    static VisualTransitionPlan shortDissolve(double beatsPerMinute, double leadSeconds);
};

} // namespace velorama
