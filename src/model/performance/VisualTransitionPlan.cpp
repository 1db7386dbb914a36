#include "model/performance/VisualTransitionPlan.h"

#include <algorithm>
#include <cmath>

namespace velorama {

VisualTransitionPlan VisualTransitionPlan::shortDissolve(double beatsPerMinute, double leadSeconds)
{
    // NaN would slip through every max/clamp below and end up as the plan's
    // duration; an unknown lead is treated as a cue landing now.
    const double lead = std::isnan(leadSeconds) ? 0.0 : leadSeconds;
    const double halfBeat = beatsPerMinute > 1.0 ? 30.0 / beatsPerMinute : 30.0;
    const double duration = std::clamp(std::max(lead / 0.76, halfBeat), 0.24, 0.4);
    const double reveal = std::clamp(lead / duration, 0.62, 0.88);
    return {VisualTransitionKind::additiveDissolve, duration, static_cast<float>(reveal)};
}

} // namespace velorama
