// The output controller's per-frame protections: the shared-laptop workload
// budget fed by every finished frame, the thermal protection re-read every
// tick, the memory-pressure window, and the renderer rebuild after repeated
// GPU failures.

#include "output/ProfessionalOutputController.h"

#include "platform/Localization.h"
#include "rendering/ThermalStateReader.h"

#include <limits>

namespace velorama {

int ProfessionalOutputController::thermalState() const
{
    return services_.thermal ? services_.thermal->state() : int(thermalNominal);
}

bool ProfessionalOutputController::lowPowerMode() const
{
    return services_.thermal && services_.thermal->lowPowerMode();
}

void ProfessionalOutputController::recordWorkloadSample(double cpuMilliseconds, double gpuMilliseconds,
                                                        double queueWaitMilliseconds, double cadenceSeconds)
{
    if (workloadBudget_.mode == RenderingWorkloadMode::dedicated) return;
    const int levelBefore = workloadBudget_.level;
    RenderingWorkloadBudget::Sample sample;
    sample.cpuMilliseconds = cpuMilliseconds;
    sample.gpuMilliseconds = gpuMilliseconds;
    sample.queueWaitMilliseconds = queueWaitMilliseconds;
    sample.cadenceSeconds = cadenceSeconds;
    sample.memoryPressure = services_.clock.now() < memoryPressureUntil();
    sample.thermalState = thermalState();
    sample.lowPowerMode = lowPowerMode();
    workloadBudget_.recordSample(sample);
    publishWorkloadBudget();
    // The frame-rate cap follows the level; nothing else changes the cadence here.
    if (workloadBudget_.level != levelBefore) updateFrameScheduler();
}

void ProfessionalOutputController::recordDetailSample(double cadenceSeconds, std::optional<double> gpuSeconds)
{
    if (!activeRenderingSettings().protectPerformance) {
        detailProtection_.reset();
        return;
    }
    // The scene settings follow on the next tick, once no frame is in flight.
    detailProtection_.recordFrame(cadenceSeconds, gpuSeconds.value_or(std::numeric_limits<double>::quiet_NaN()),
                                  targetFrameRate());
}

void ProfessionalOutputController::recordGPUFrameResult(const std::optional<std::string>& error)
{
    if (!error) {
        consecutiveGPUFailures_ = 0;
        return;
    }
    ++consecutiveGPUFailures_;
    lastError_.set(localized("A GPU output frame failed: ") + *error);
    outputLog_.logFailure(*error);
    if (consecutiveGPUFailures_ < gpuFailuresBeforeRebuild) return;
    consecutiveGPUFailures_ = 0;
    if (rebuildRenderer()) lastError_.set(localized("The visual engine recovered after repeated GPU frame failures."));
}

void ProfessionalOutputController::updateThermalProtection()
{
    const ThermalRenderingProtection before = thermalProtection();
    const ThermalRenderingProtection after = before.updated(thermalState(), services_.clock.now());
    if (after == before) return;
    thermalProtection_.set(after);
    // The first step gives up the next world's background work.
    if (before.level == 0 && after.level >= 1 && renderer_) renderer_->discardPreparedBackend(sessionWorld());
}

void ProfessionalOutputController::handleMemoryPressure()
{
    memoryPressureUntil_.set(services_.clock.now() + memoryPressureSeconds);
    if (renderer_) renderer_->releaseCachedBackends();
}

} // namespace velorama
