/*
 * Wraps the conformer's hooks in fixed steps, so that a derived world need not manage its
 * simulation driver. A frame makes the driver if there is none and hands it this backend to call
 * back into; reset and restore discard it first.
 */
#include "visuals/framework/GeneratedVisualBackend.h"

#include "visuals/framework/VisualSimulationDriver.h"

namespace velorama {

GeneratedVisualBackend::GeneratedVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                                               const Clock& clock)
    : device_(device), systemID_(std::move(systemID)), quality_(quality), clock_(clock)
{
}

GeneratedVisualBackend::~GeneratedVisualBackend() = default;

void GeneratedVisualBackend::reset(uint64_t seed)
{
    removeSimulationDriver();
    resetState(seed);
}

void GeneratedVisualBackend::restore(const VisualMotionSnapshot& snapshot)
{
    removeSimulationDriver();
    restoreState(snapshot);
}

void GeneratedVisualBackend::removeSimulationDriver() { driver_.reset(); }

void GeneratedVisualBackend::encodeFixedStepFrame(const VisualFrameInput& input,
                                                  const std::shared_ptr<gpu::Texture>& target,
                                                  gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    if (!driver_) driver_ = std::make_shared<VisualSimulationDriver>();
    // If encode calls reset, driver_ becomes empty while this copy keeps the running driver alive
    // until encodeFrame returns; the following frame makes a new one.
    const std::shared_ptr<VisualSimulationDriver> driver = driver_;
    driver->encodeFrame(*this, input, target, commandBuffer, time, deltaTime, clock_.now());
}

} // namespace velorama
