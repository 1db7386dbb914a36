#pragma once

// Six cross-fading stage weights for a world authored in stages: stage s fades
// in over the first 22 percent of its progress (smoothstep) while the stage
// before it fades out; stage 0 follows stage 5. Packed as two uniform lanes.

#include "visuals/framework/Float4.h"

namespace velorama {

struct AuthoredSceneStages {
    static constexpr int stageCount = 6;
    static constexpr float fadeLength = 0.22f;

    Float4 opening;   // weights of stages 0, 1, 2, 3
    Float4 ending;    // weights of stages 4, 5, then 0, 0

    AuthoredSceneStages() = default;
    // `stage` is limited to 0 … 5; `progress` (0–1 through the stage; not a
    // number counts as 0) sets how far the fade has gone.
    AuthoredSceneStages(int stage, float progress);

    bool operator==(const AuthoredSceneStages&) const = default;
};

} // namespace velorama
