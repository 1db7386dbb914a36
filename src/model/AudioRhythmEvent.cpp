/*
 * Names the two rhythm event kinds and reads them back. The spellings stand in both functions and
 * must be changed together.
 */
#include "model/AudioRhythmEvent.h"

namespace velorama {

std::string_view rawValue(AudioRhythmEventKind kind)
{
    switch (kind) {
    case AudioRhythmEventKind::lowFrequencyImpact: return "lowFrequencyImpact";
    case AudioRhythmEventKind::onset: return "onset";
    }
    // Reached only by a value outside the named cases.
    return "onset";
}

std::optional<AudioRhythmEventKind> audioRhythmEventKindFromRawValue(std::string_view raw)
{
    if (raw == "lowFrequencyImpact") return AudioRhythmEventKind::lowFrequencyImpact;
    if (raw == "onset") return AudioRhythmEventKind::onset;
    return std::nullopt;
}

} // namespace velorama
