#include "model/performance/VisualFrameInput.h"

#include "model/performance/MonotoneCurve.h"

#include <algorithm>

namespace velorama {

VisualFrameInput VisualFrameInput::initial(const Clock& clock)
{
    VisualFrameInput input;
    input.clock = PerformanceClockSnapshot::initial(clock.now());
    return input;
}

float VisualFrameInput::motionSpeedMultiplier() const
{
    static constexpr std::array<float, 5> kSceneMotionCurve{0.35f, 1.0f, 2.0f, 2.5f, 3.0f};
    const float base = sampleMonotoneCurve(kSceneMotionCurve, sceneMotion);
    // Written as "> 0" so a surge that is not a number means no surge.
    const float surge = motionSurge > 0.0f ? 1.0f + 4.0f * std::min(motionSurge, 1.0f) : 1.0f;
    return base * surge;
}

} // namespace velorama
