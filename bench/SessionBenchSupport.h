#pragma once

// What the benchmarks that build a real performance session share: an output
// that takes every call and does nothing.

#include "session/SessionOutput.h"

namespace velorama::bench {

class QuietOutput final : public SessionOutput {
public:
    void attachSession(std::weak_ptr<PerformanceSession>) override {}
    void prepare() override {}
    void stop() override {}
    bool isSessionPaused() const override { return false; }
    void pauseSession(double) override {}
    void resumeSession(double) override {}
    void prewarmVisualSystem(const VisualSystemID&) override {}
    std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID&) const override { return std::nullopt; }
};

} // namespace velorama::bench
