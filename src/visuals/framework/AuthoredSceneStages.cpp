/*
 * Turns a stage and its progress into two neighbouring weights that add up to 1.
 */
#include "visuals/framework/AuthoredSceneStages.h"

#include <algorithm>
#include <array>

namespace velorama {

AuthoredSceneStages::AuthoredSceneStages(int stage, float progress)
{
    const int s = std::clamp(stage, 0, stageCount - 1);
    float t = progress / fadeLength;
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    // Progress 0.11 gives t = 0.5 and equal weights; from 0.22 on the stage stands alone.
    t = t * t * (3.0f - 2.0f * t);

    std::array<float, stageCount> weights{};
    weights[size_t(s == 0 ? stageCount - 1 : s - 1)] = 1.0f - t;
    weights[size_t(s)] = t;
    opening = {weights[0], weights[1], weights[2], weights[3]};
    ending = {weights[4], weights[5], 0.0f, 0.0f};
}

} // namespace velorama
