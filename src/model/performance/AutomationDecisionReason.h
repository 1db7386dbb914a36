/*
 * Ties each reason to its text through three hand-kept lists: the enumeration, an array of its
 * cases and a table pairing case with name. Both conversions at the end delegate to the shared
 * json helpers. A new reason therefore has to be entered in all three lists, spelled the same in
 * each.
 */
#pragma once

#include "platform/JsonCoding.h"

// Why the automation director's latest update did what it did; shown by the
// interface and written by the music trace as the case name.
// The raw value of each case is its name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

// none stands first, so a value-initialized reason is none.
enum class AutomationDecisionReason { none, warmingUp, waitingForFreshBuild, freshBuild, preDropEvidence, predictiveTransitionArmed, cueConfirmed, cueDeferred, cueCancelled, contextualImpact, standaloneImpact, peakExpired, releaseDetected };

// The size is written out: a fourteenth entry fails to compile until it is raised, while raising
// it without an entry compiles and leaves an extra none at the end.
inline constexpr std::array<AutomationDecisionReason, 13> allAutomationDecisionReasons{
    AutomationDecisionReason::none, AutomationDecisionReason::warmingUp, AutomationDecisionReason::waitingForFreshBuild, AutomationDecisionReason::freshBuild, AutomationDecisionReason::preDropEvidence, AutomationDecisionReason::predictiveTransitionArmed, AutomationDecisionReason::cueConfirmed, AutomationDecisionReason::cueDeferred, AutomationDecisionReason::cueCancelled, AutomationDecisionReason::contextualImpact, AutomationDecisionReason::standaloneImpact, AutomationDecisionReason::peakExpired, AutomationDecisionReason::releaseDetected};

// The specialization has to stand before any use that would instantiate EnumTraits for this
// enumeration.
template <> struct EnumTraits<AutomationDecisionReason> {
    static constexpr std::string_view typeName = "AutomationDecisionReason";
    // The length is deduced, so an omitted case gives no compile error here. Changing a string
    // changes the text that stands for the case.
    static constexpr json::EnumCase<AutomationDecisionReason> cases[] = {
        {AutomationDecisionReason::none, "none"},
        {AutomationDecisionReason::warmingUp, "warmingUp"},
        {AutomationDecisionReason::waitingForFreshBuild, "waitingForFreshBuild"},
        {AutomationDecisionReason::freshBuild, "freshBuild"},
        {AutomationDecisionReason::preDropEvidence, "preDropEvidence"},
        {AutomationDecisionReason::predictiveTransitionArmed, "predictiveTransitionArmed"},
        {AutomationDecisionReason::cueConfirmed, "cueConfirmed"},
        {AutomationDecisionReason::cueDeferred, "cueDeferred"},
        {AutomationDecisionReason::cueCancelled, "cueCancelled"},
        {AutomationDecisionReason::contextualImpact, "contextualImpact"},
        {AutomationDecisionReason::standaloneImpact, "standaloneImpact"},
        {AutomationDecisionReason::peakExpired, "peakExpired"},
        {AutomationDecisionReason::releaseDetected, "releaseDetected"},
    };
};

inline const char* rawValue(AutomationDecisionReason value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<AutomationDecisionReason> automationDecisionReasonFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<AutomationDecisionReason>(raw);
}

} // namespace velorama
