#pragma once

// Why the automation director's latest update did what it did; shown by the
// interface and written by the music trace as the case name.
// The raw value of each case is its name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class AutomationDecisionReason { none, warmingUp, waitingForFreshBuild, freshBuild, preDropEvidence, predictiveTransitionArmed, cueConfirmed, cueDeferred, cueCancelled, contextualImpact, standaloneImpact, peakExpired, releaseDetected };

inline constexpr std::array<AutomationDecisionReason, 13> allAutomationDecisionReasons{
    AutomationDecisionReason::none, AutomationDecisionReason::warmingUp, AutomationDecisionReason::waitingForFreshBuild, AutomationDecisionReason::freshBuild, AutomationDecisionReason::preDropEvidence, AutomationDecisionReason::predictiveTransitionArmed, AutomationDecisionReason::cueConfirmed, AutomationDecisionReason::cueDeferred, AutomationDecisionReason::cueCancelled, AutomationDecisionReason::contextualImpact, AutomationDecisionReason::standaloneImpact, AutomationDecisionReason::peakExpired, AutomationDecisionReason::releaseDetected};

const char* rawValue(AutomationDecisionReason value);
// The case whose name equals raw exactly, else nothing.
std::optional<AutomationDecisionReason> automationDecisionReasonFromRawValue(std::string_view raw);

} // namespace velorama
