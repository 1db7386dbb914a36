#pragma once

// The gains with which a world's renderer scales the musical dynamics. 1.0
// leaves a quantity unchanged. A renderer takes the tuning of the world it
// draws (or the neutral one) and passes the frame's band, rhythm and arc drives
// through the tuned functions before use.

#include "model/audio/MusicalDynamicsSnapshot.h"

#include <cstddef>
#include <functional>

namespace velorama {

struct VisualDynamicsTuning {
    float bass = 1.0f;
    float mids = 1.0f;
    float highs = 1.0f;
    float kick = 1.0f;
    float build = 1.0f;
    float preDrop = 1.0f;
    float impact = 1.0f;
    float release = 1.0f;
    float ambientMotion = 1.0f;

    bool operator==(const VisualDynamicsTuning&) const = default;

    // Every gain 1.0.
    static constexpr VisualDynamicsTuning neutral() { return {}; }

    using Lanes = MusicalDynamicsSnapshot::Lanes;

    // Each lane is scaled, then limited from above by its cap (a NaN lane stays
    // NaN); there is no lower limit, so negative drives pass through.
    // Band: x·bass, y·mids, z·highs, w unchanged; caps 1.25, 1.25, 1.25, 1.2.
    Lanes tunedBandDrive(Lanes drive) const;
    // Rhythm: x·kick, the rest unchanged; caps 1.2, 1.16, 1.16, 1.16.
    Lanes tunedRhythmDrive(Lanes drive) const;
    // Arc: x·build, y·preDrop, z·impact, w·release; caps 1.12, 1.12, 1.18, 1.12.
    Lanes tunedArcDrive(Lanes drive) const;
};

} // namespace velorama

template <> struct std::hash<velorama::VisualDynamicsTuning> {
    size_t operator()(const velorama::VisualDynamicsTuning& tuning) const noexcept;
};
