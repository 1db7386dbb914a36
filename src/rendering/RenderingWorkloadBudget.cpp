/*
 * Decides how far a shared laptop holds back its rendering. recordSample is fed once per completed
 * frame and turns timings and system pressures into a level by way of three timers: accumulated
 * overload, accumulated recovery and a hold that spaces out changes. The cap methods only read
 * that level, so they can be called at any time between samples. isLimiting gates both sides: when
 * it is false, samples are ignored and the caps are at their widest.
 */
#include "rendering/RenderingWorkloadBudget.h"

#include "platform/JsonCoding.h"
#include "rendering/RenderSize.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr json::EnumCase<RenderingWorkloadBudget::Reason> kReasons[] = {
    {RenderingWorkloadBudget::Reason::normal, "normal"}, {RenderingWorkloadBudget::Reason::shared, "shared"},
    {RenderingWorkloadBudget::Reason::manual, "manual"}, {RenderingWorkloadBudget::Reason::load, "load"},
    {RenderingWorkloadBudget::Reason::heat, "heat"},     {RenderingWorkloadBudget::Reason::memory, "memory"},
    {RenderingWorkloadBudget::Reason::lowPower, "lowPower"},
};

// Levels 2 and 3 share the 720 height; level 3 differs by halving the frame rate to 15.
constexpr int maximumLevel = 3;
constexpr double raiseHoldSeconds = 5;
constexpr double lowerHoldSeconds = 10;
constexpr double overloadToRaiseSeconds = 2;
constexpr double recoveryToLowerSeconds = 60;
constexpr double longestBudgetStepSeconds = 1;

RenderingWorkloadBudget::Reason baseReason(RenderingWorkloadMode mode)
{
    return mode == RenderingWorkloadMode::sharedLaptop ? RenderingWorkloadBudget::Reason::shared
                                                       : RenderingWorkloadBudget::Reason::normal;
}

} // namespace

const char* rawValue(RenderingWorkloadBudget::Reason reason) { return json::encodeEnum(reason, kReasons); }

std::optional<RenderingWorkloadBudget::Reason> workloadReasonFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kReasons);
}

bool RenderingWorkloadBudget::isLimiting() const
{
    return mode == RenderingWorkloadMode::sharedLaptop && !usesCustomRendering;
}

void RenderingWorkloadBudget::setMode(RenderingWorkloadMode newMode)
{
    // The early return keeps a running level and its timers when the same mode is set again.
    if (newMode == mode) return;
    mode = newMode;
    level = 0;
    manualFloor = 0;
    reason = baseReason(newMode);
    usesCustomRendering = false;
    overloadSeconds = 0;
    recoverySeconds = 0;
    holdSeconds = 0;
}

void RenderingWorkloadBudget::reset()
{
    level = 0;
    manualFloor = 0;
    overloadSeconds = 0;
    recoverySeconds = 0;
    holdSeconds = 0;
    reason = baseReason(mode);
}

int64_t RenderingWorkloadBudget::maximumRenderHeight() const
{
    if (!isLimiting()) return unlimitedHeight;
    // The level is a public field, so it is clamped before the choice.
    switch (std::clamp(level, 0, maximumLevel)) {
    case 0: return 1080;
    case 1: return 900;
    default: return 720;
    }
}

int RenderingWorkloadBudget::frameRateLimit() const
{
    if (!isLimiting()) return 60;
    return level >= maximumLevel ? 15 : 30;
}

RenderSize RenderingWorkloadBudget::fittedRenderSize(double width, double height) const
{
    if (!std::isfinite(width)) width = noScreenDrawableSize.width;
    if (!std::isfinite(height)) height = noScreenDrawableSize.height;
    if (!isLimiting()) return {width, height};
    double scale = 1;
    // The smaller ratio wins, which keeps the aspect: 3840 × 1600 gives 0.5 and 0.675, so 1920 ×
    // 800. The guards keep a zero or negative side out of the division; such a side ends as 2.
    if (width > 1) scale = std::min(scale, 1920.0 / width);
    if (height > 1) scale = std::min(scale, 1080.0 / height);
    return {std::max(2.0, std::floor(width * scale)), std::max(2.0, std::floor(height * scale))};
}

bool RenderingWorkloadBudget::recordSample(const Sample& sample)
{
    if (!isLimiting() || !std::isfinite(sample.cadenceSeconds) || sample.cadenceSeconds <= 0) return false;
    const int levelBefore = level;
    // One long gap counts as at most 1 s, so a single stalled frame cannot reach the 2 s of
    // overload.
    const double dt = std::min(sample.cadenceSeconds, longestBudgetStepSeconds);
    holdSeconds = std::max(0.0, holdSeconds - dt);

    const bool hot = sample.thermalState >= 2;
    const int thermalFloor = sample.thermalState >= 3 ? 3 : (hot ? 2 : 0);
    const int floor = std::max({manualFloor, sample.memoryPressure ? 2 : 0, thermalFloor, sample.lowPowerMode ? 1 : 0});
    // Pressure ignores a running hold. The new hold set here also stops the load test below from
    // raising the level again for the same sample.
    if (level < floor) {
        level = std::min(floor, maximumLevel);
        overloadSeconds = 0;
        recoverySeconds = 0;
        holdSeconds = raiseHoldSeconds;
        reason = sample.memoryPressure ? Reason::memory : (hot ? Reason::heat : Reason::lowPower);
    }

    bool overloaded = false;
    const double cpu = sample.cpuMilliseconds, gpu = sample.gpuMilliseconds, wait = sample.queueWaitMilliseconds;
    // Timings that are not finite leave both accumulators as they are.
    if (std::isfinite(cpu) && std::isfinite(gpu) && std::isfinite(wait)) {
        if (cpu > 4 || gpu > 9) {
            overloaded = true;
        } else if (wait > 8) {
            overloaded = true;
        } else {
            // Healthy time drains overload instead of clearing it: 1.5 s of overload followed by 1
            // s of health leaves 0.5 s. Recovery is stricter, and a frame that is neither
            // overloaded nor light, such as 3 ms of CPU, sets it back to 0.
            overloadSeconds = std::max(0.0, overloadSeconds - dt);
            const bool light = cpu < 2.5 && gpu > 0 && gpu < 6;
            recoverySeconds = (light && wait < 3) ? recoverySeconds + dt : 0;
        }
        if (overloaded) {
            overloadSeconds += dt;
            recoverySeconds = 0;
        }
    }

    if (level <= maximumLevel - 1 && overloadSeconds >= overloadToRaiseSeconds && holdSeconds == 0) {
        ++level;
        overloadSeconds = 0;
        recoverySeconds = 0;
        holdSeconds = raiseHoldSeconds;
        reason = Reason::load;
    } else if (!overloaded && floor < level && recoverySeconds >= recoveryToLowerSeconds && holdSeconds == 0) {
        // The strict floor < level test means a single step down cannot pass the floor. The 10 s
        // hold that follows delays load raises too, but not pressure.
        --level;
        recoverySeconds = 0;
        holdSeconds = lowerHoldSeconds;
        reason = (level == manualFloor && manualFloor > 0) ? Reason::manual : Reason::shared;
    }
    return level != levelBefore;
}

} // namespace velorama
