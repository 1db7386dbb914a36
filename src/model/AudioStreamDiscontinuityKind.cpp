/*
 * Converts the discontinuity kinds to and from their names through one table.
 */
#include "model/AudioStreamDiscontinuityKind.h"

#include "platform/JsonCoding.h"

namespace velorama {

namespace {
constexpr json::EnumCase<AudioStreamDiscontinuityKind> kCases[] = {
    {AudioStreamDiscontinuityKind::none, "none"},
    {AudioStreamDiscontinuityKind::freshnessRecovery, "freshnessRecovery"},
    {AudioStreamDiscontinuityKind::sourceReset, "sourceReset"},
};
} // namespace

std::string_view rawValue(AudioStreamDiscontinuityKind value) { return json::encodeEnum(value, kCases); }

// The text "none" yields the enumerator none, whereas an unknown name yields an empty optional;
// callers must keep the two apart.
std::optional<AudioStreamDiscontinuityKind> audioStreamDiscontinuityKindFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

} // namespace velorama
