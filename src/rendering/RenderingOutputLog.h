#pragma once

#include "platform/Logger.h"

#include <string>
#include <string_view>

namespace velorama {

// The output engine's configuration, performance and failure reports as single
// tagged lines on the "render-output" log:
//   RENDER_CONFIG <text>        (info)  when the configuration text changed
//   RENDER_PERFORMANCE <text>   (info)  at most once every 10 seconds
//   RENDER_FAILURE <text>       (error) when the failure text changed
// The output controller owns one and is its only user; main thread only.
class RenderingOutputLog {
public:
    static constexpr double performanceInterval = 10.0;

    RenderingOutputLog();

    // `now` is seconds on the monotonic clock. A non-finite time never writes
    // the performance line.
    void logConfiguration(std::string_view configuration, std::string_view performance, double now);

    // "RENDER_TRACE worldShown=<world> afterSec=<seconds>": a world's first
    // presented frame, so long after it was asked for.
    void logWorldShown(std::string_view world, double seconds);

    // Writes the failure unless it is the text written last.
    void logFailure(std::string_view failure);

    // The output rendered cleanly again after a failure: the next failure is
    // written even when its text is the one written before, so a fault that
    // comes back after a recovery shows up in the log again.
    void noteRecovery();

    const std::string& lastConfiguration() const { return lastConfiguration_; }
    double lastSummary() const { return lastSummary_; }
    const std::string& lastFailure() const { return lastFailure_; }

private:
    Logger logger_;
    std::string lastConfiguration_;
    double lastSummary_ = 0;
    std::string lastFailure_;
};

} // namespace velorama
