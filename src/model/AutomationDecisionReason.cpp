/*
 * Converts the automation director's decision reasons to and from their names through one table.
 */
#include "model/AutomationDecisionReason.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
// A new reason needs a row here as well as its enumerator and its entry in the header's array,
// whose size is written out. Changing a name changes the reason= text of the music trace.
constexpr json::EnumCase<AutomationDecisionReason> cases[] = {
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
} // namespace

const char* rawValue(AutomationDecisionReason value)
{
    return json::encodeEnum(value, cases);
}

// An empty result means the name is unknown; the text "none" is a match and gives the enumerator
// of that name.
std::optional<AutomationDecisionReason> automationDecisionReasonFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

} // namespace velorama
