// The output controller's protections: the thermal protection and the
// memory-pressure window.

#include "output/ProfessionalOutputController.h"

#include "rendering/ThermalStateReader.h"

namespace velorama {

int ProfessionalOutputController::thermalState() const
{
    return services_.thermal ? services_.thermal->state() : int(thermalNominal);
}

bool ProfessionalOutputController::lowPowerMode() const
{
    return services_.thermal && services_.thermal->lowPowerMode();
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
