/*
 * Scales a stage's place in the arc to 0–1.
 */
#include "model/audio/PerformanceArcState.h"

namespace velorama {

float normalizedIndex(PerformanceArcState state)
{
    // 7 is the last position, so adding a stage means changing it. Build, at position 3, gives
    // about 0.43.
    return static_cast<float>(static_cast<int>(state)) / 7.0f;
}

} // namespace velorama
