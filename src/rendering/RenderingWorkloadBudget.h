#pragma once

#include "rendering/RenderingSettingsEnums.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace velorama {

struct RenderSize;

// The restraint of a laptop that renders the audience output next to other work:
// a reduction level 0…3 (0 is none) with the caps that follow from it. Only the
// sharedLaptop mode without the user's own shared-laptop settings reduces
// anything. The output controller owns one, on the main thread; never persisted.
struct RenderingWorkloadBudget {
    // Why the level is where it is. The raw value is the case name.
    enum class Reason { normal, shared, manual, load, heat, memory, lowPower };

    static constexpr int64_t unlimitedHeight = std::numeric_limits<int64_t>::max();

    RenderingWorkloadMode mode = RenderingWorkloadMode::dedicated;
    int level = 0;
    int manualFloor = 0;   // the level never recovers below it; nothing raises it yet
    Reason reason = Reason::normal;
    bool usesCustomRendering = false;   // the user stored shared-laptop settings: no cap applies
    double overloadSeconds = 0;
    double recoverySeconds = 0;
    double holdSeconds = 0;   // time left before the level may change again

    bool operator==(const RenderingWorkloadBudget&) const = default;

    // True while the budget may cap anything: sharedLaptop without custom rendering.
    bool isLimiting() const;

    // A new mode starts from level 0 with no custom rendering; the same mode changes nothing.
    void setMode(RenderingWorkloadMode newMode);

    // Level, floor and timers back to 0; mode and custom rendering are kept.
    void reset();

    // Highest internal render height in pixels: 1080, 900, 720, 720 for levels 0…3
    // while limiting, else unlimitedHeight.
    int64_t maximumRenderHeight() const;

    // Frame-rate cap: 60 unless limiting; then 15 at level 3 and 30 below.
    int frameRateLimit() const;

    // The render-target size after the budget: while limiting, scaled down (never
    // up) to fit 1920 × 1080, each side rounded down and at least 2; otherwise
    // unchanged. A non-finite side is taken as the 1920 × 1080 no-screen size
    // first, so the result is always finite.
    RenderSize fittedRenderSize(double width, double height) const;

    // What the output measured for one completed frame and the pressures in force.
    struct Sample {
        double cpuMilliseconds = 0;
        double gpuMilliseconds = 0;
        double queueWaitMilliseconds = 0;
        double cadenceSeconds = 0;           // time since the previous frame
        bool memoryPressure = false;         // inside the memory-pressure window
        int thermalState = 0;                // 0 nominal … 3 critical
        bool lowPowerMode = false;
    };

    // The per-frame update while limiting: pressures lift the level to a floor at
    // once (hold 5 s); 2 s of accumulated overload raise it by one (reason load,
    // hold 5 s) up to 3; 60 s of healthy frames lower it by one (hold 10 s), never
    // below the floor. Does nothing unless limiting with a finite cadence above 0.
    // Returns true when the level changed.
    bool recordSample(const Sample& sample);
};

const char* rawValue(RenderingWorkloadBudget::Reason reason);
std::optional<RenderingWorkloadBudget::Reason> workloadReasonFromRawValue(std::string_view raw);

} // namespace velorama
