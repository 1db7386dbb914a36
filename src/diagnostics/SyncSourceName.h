#pragma once

#include "model/performance/EffectiveSyncSource.h"

#include <string_view>

namespace velorama {

// The case name the traces write for a clock source; payloads are left out.
inline std::string_view syncSourceName(const EffectiveSyncSource& source)
{
    switch (source.kind) {
    case EffectiveSyncSource::Kind::midi: return "midi";
    case EffectiveSyncSource::Kind::osc: return "osc";
    case EffectiveSyncSource::Kind::audio: return "audio";
    case EffectiveSyncSource::Kind::manual: return "manual";
    }
    return "audio";
}

} // namespace velorama
