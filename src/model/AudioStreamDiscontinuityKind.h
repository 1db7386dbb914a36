#pragma once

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

std::string_view rawValue(AudioStreamDiscontinuityKind kind);
std::optional<AudioStreamDiscontinuityKind> audioStreamDiscontinuityKindFromRawValue(std::string_view raw);

} // namespace velorama
