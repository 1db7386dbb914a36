#pragma once

// What the output reads from the performance session that owns it. The session
// sets itself on the controller and is held weakly: without one the output
// renders nothing and new renderers start on their default world.

#include "model/performance/PerformanceSessionState.h"
#include "model/catalog/VisualDocument.h"
#include "model/performance/VisualQualityTier.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velorama {

class ProfessionalOutputSession {
public:
    virtual ~ProfessionalOutputSession() = default;

    // The session's published state; read once per frame.
    virtual const PerformanceSessionState& outputState() const = 0;
    // The composition's document, for the media layers.
    virtual const VisualDocument& outputDocument() const = 0;
    virtual std::optional<std::filesystem::path> managedMediaRoot() const = 0;
    // A frame reached the screen: the analysis it showed, when its work started
    // and when the GPU finished it (all monotonic seconds).
    virtual void traceLatency(double analysisHostTime, double startUptime, double completionUptime) = 0;
    // The output's smoothed frame timings (seconds), at most four times a
    // second: the frame cadence, the render and the GPU durations, the quality
    // the scenes run at, why, and the running count of dropped frames.
    virtual void publishRenderTelemetry(double frame, double render, double gpu, VisualQualityTier quality,
                                        const std::string& reason, uint64_t dropped) = 0;
};

} // namespace velorama
