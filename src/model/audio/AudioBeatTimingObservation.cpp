/*
 * Gives each clock decision its name and finds a decision by name, both through one table. Only
 * the decision is converted here; the observation that carries it has no coding in these
 * functions.
 */
#include "model/audio/AudioBeatTimingObservation.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
using Decision = AudioClockObservationDecision;
// Each enumerator of the header has one row, so a new decision must be added here too before it
// can be named in the diagnostics.
constexpr json::EnumCase<Decision> cases[] = {
    {Decision::acceptedBeat, "acceptedBeat"},
    {Decision::tempoEvidence, "tempoEvidence"},
    {Decision::rejectedSubdivision, "rejectedSubdivision"},
    {Decision::rejectedOffGrid, "rejectedOffGrid"},
    {Decision::rejectedRefractory, "rejectedRefractory"},
    {Decision::rejectedStale, "rejectedStale"},
    {Decision::rejectedWeak, "rejectedWeak"},
    {Decision::ignoredGenericOnset, "ignoredGenericOnset"},
    {Decision::timingFallback, "timingFallback"},
};
} // namespace

std::string_view rawValue(AudioClockObservationDecision value)
{
    return json::encodeEnum(value, cases);
}

std::optional<AudioClockObservationDecision> audioClockObservationDecisionFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

} // namespace velorama
