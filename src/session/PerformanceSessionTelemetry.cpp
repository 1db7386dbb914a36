// The output's frame telemetry taken into the realtime state.

#include "session/PerformanceSession.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// Bounds in seconds for one frame, about 4.17 ms to 1000 ms, so a single odd frame cannot throw
// the averages far off.
constexpr double shortestFrame = 1.0 / 240.0;
constexpr double longestFrame = 1.0;
constexpr double highestRate = 60.0;

bool usableDuration(double seconds)
{
    // Zero is accepted as a measurement. A NaN fails both comparisons, and an infinity fails
    // isfinite.
    return seconds == 0 || (seconds > 0 && std::isfinite(seconds));
}

} // namespace

void PerformanceSession::publishRenderTelemetry(double frame, double render, double gpu, VisualQualityTier quality,
                                                const std::string& reason, uint64_t dropped)
{
    // Written as a negated test so that NaN is rejected along with zero, negative and infinite
    // values. The whole report is then skipped, including the dropped count and the quality.
    if (!(frame > 0 && std::isfinite(frame))) return;
    // These starting values stand for frames of 1/240 s or shorter. A frame of 0.02 s gives a rate
    // of 50 and 20 ms instead; one of 0.01 s still gives 60, but 10 ms.
    double rate = highestRate;
    double milliseconds = 1000.0 / 240.0;
    if (frame > longestFrame) {
        rate = 1;
        milliseconds = 1000;
    } else if (frame > shortestFrame) {
        rate = std::min(1.0 / frame, highestRate);
        milliseconds = frame * 1000.0;
    }
    mutateState([&](PerformanceSessionState& s) {
        // A moving average with a tenth of the weight on the new frame: a rate of 50 after an
        // average of 60 gives 59.
        s.framesPerSecond = std::min(0.1 * rate + 0.9 * s.framesPerSecond, highestRate);
    });
    mutateState([&](PerformanceSessionState& s) {
        s.frameDurationMilliseconds = 0.1 * milliseconds + 0.9 * s.frameDurationMilliseconds;
    });
    // An unusable duration leaves the previous average standing instead of pulling it towards
    // zero. A new value weighs a fifth here: 5 ms after an average of 10 ms gives 9 ms.
    if (usableDuration(render))
        mutateState([&](PerformanceSessionState& s) {
            s.renderDurationMilliseconds = 0.2 * (render * 1000.0) + 0.8 * s.renderDurationMilliseconds;
        });
    if (usableDuration(gpu))
        mutateState([&](PerformanceSessionState& s) {
            s.gpuDurationMilliseconds = 0.2 * (gpu * 1000.0) + 0.8 * s.gpuDurationMilliseconds;
        });
    mutateState([&](PerformanceSessionState& s) { s.droppedFrameCount = dropped; });
    mutateState([&](PerformanceSessionState& s) { s.visualQuality = quality; });
    mutateState([&](PerformanceSessionState& s) { s.qualityConstraintReason = reason; });
    publishInterface(true);
}

} // namespace velorama
