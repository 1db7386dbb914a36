#include "model/AudioStreamDiscontinuityKind.h"

namespace velorama {

std::string_view rawValue(AudioStreamDiscontinuityKind kind)
{
    switch (kind) {
    case AudioStreamDiscontinuityKind::none: return "none";
    case AudioStreamDiscontinuityKind::freshnessRecovery: return "freshnessRecovery";
    case AudioStreamDiscontinuityKind::sourceReset: return "sourceReset";
    }
    return "none";
}

std::optional<AudioStreamDiscontinuityKind> audioStreamDiscontinuityKindFromRawValue(std::string_view raw)
{
    if (raw == "none") return AudioStreamDiscontinuityKind::none;
    if (raw == "freshnessRecovery") return AudioStreamDiscontinuityKind::freshnessRecovery;
    if (raw == "sourceReset") return AudioStreamDiscontinuityKind::sourceReset;
    return std::nullopt;
}

} // namespace velorama
