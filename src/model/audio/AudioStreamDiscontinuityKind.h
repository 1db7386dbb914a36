#pragma once

#include "platform/JsonCoding.h"

#include <optional>
#include <string_view>

namespace velorama {

// Cause of the latest jump in the analysed audio timeline: none yet, buffered
// audio skipped to catch up with the live input, or a source or format change
// that reset the analysis.
enum class AudioStreamDiscontinuityKind {
    none,
    freshnessRecovery,
    sourceReset,
};

template <> struct EnumTraits<AudioStreamDiscontinuityKind> {
    static constexpr std::string_view typeName = "AudioStreamDiscontinuityKind";
    static constexpr json::EnumCase<AudioStreamDiscontinuityKind> cases[] = {
        {AudioStreamDiscontinuityKind::none, "none"},
        {AudioStreamDiscontinuityKind::freshnessRecovery, "freshnessRecovery"},
        {AudioStreamDiscontinuityKind::sourceReset, "sourceReset"},
    };
};

inline std::string_view rawValue(AudioStreamDiscontinuityKind value) { return json::rawValueOf(value); }
inline std::optional<AudioStreamDiscontinuityKind> audioStreamDiscontinuityKindFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<AudioStreamDiscontinuityKind>(raw);
}

} // namespace velorama
