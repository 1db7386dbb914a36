#pragma once

// What the output benchmarks share: one stage screen and a session that
// holds a still state and takes the telemetry without looking at it.

#include "output/ProfessionalOutputSession.h"
#include "platform/window/ScreenProvider.h"

#include <benchmark/benchmark.h>

namespace velorama::bench {

class StageScreens final : public ScreenProvider {
public:
    StageScreens(int width, int height) : width_(width), height_(height) {}
    std::vector<Screen> screens() const override
    {
        Screen s;
        s.identity = "stage";
        s.name = "Stage";
        s.width = width_;
        s.height = height_;
        s.refreshRate = 60;
        return {s};
    }

private:
    int width_;
    int height_;
};

class StillSession final : public ProfessionalOutputSession {
public:
    const PerformanceSessionState& outputState() const override { return state; }
    const VisualDocument& outputDocument() const override { return document; }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return std::nullopt; }
    void traceLatency(double, double, double) override {}
    void publishRenderTelemetry(double frame, double, double, VisualQualityTier, const std::string& reason,
                                uint64_t) override
    {
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(reason.data());
    }
    PerformanceSessionState state;
    VisualDocument document;
};

} // namespace velorama::bench
