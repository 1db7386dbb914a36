#pragma once

// One decision the automation director took in a tick: a semantic event for
// the worlds, a world to build ahead of time, or a change of world with its
// transition. Equal when the same case with equal payloads. No coded form.

#include "model/catalog/PerformanceEvent.h"
#include "model/catalog/VisualSystemID.h"
#include "model/performance/VisualTransitionPlan.h"

#include <variant>

namespace velorama {

struct AutomationDecision {
    struct Semantic {
        PerformanceEvent event = PerformanceEvent::build;  // build, drop or breakdown
        friend bool operator==(const Semantic&, const Semantic&) = default;
    };
    struct PrewarmVisual {
        VisualSystemID visualSystemID;
        friend bool operator==(const PrewarmVisual&, const PrewarmVisual&) = default;
    };
    struct Transition {
        VisualSystemID visualSystemID;
        VisualTransitionPlan plan;
        friend bool operator==(const Transition&, const Transition&) = default;
    };

    std::variant<Semantic, PrewarmVisual, Transition> value;

    static AutomationDecision semantic(PerformanceEvent event) { return {Semantic{event}}; }
    static AutomationDecision prewarmVisual(VisualSystemID id) { return {PrewarmVisual{std::move(id)}}; }
    static AutomationDecision transition(VisualSystemID id, VisualTransitionPlan plan)
    {
        return {Transition{std::move(id), plan}};
    }

    friend bool operator==(const AutomationDecision&, const AutomationDecision&) = default;
};

} // namespace velorama
