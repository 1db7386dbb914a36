/*
 * Sets up the wrapper, passing world, quality and clock to the parent class and taking ownership
 * of the base backend.
 */
#include "visuals/framework/HighFidelitySceneAugmentedBackend.h"

#include <stdexcept>

namespace velorama {

HighFidelitySceneAugmentedBackend::HighFidelitySceneAugmentedBackend(gpu::Device& device,
                                                                     std::unique_ptr<GeneratedVisualBackend> base,
                                                                     VisualSystemID world, VisualQualityTier quality,
                                                                     const Clock& clock)
    : GeneratedVisualBackend(device, std::move(world), quality, clock), base_(std::move(base))
{
    // Checks the member because the parameter has been moved from; the forwarding methods
    // dereference it without a test.
    if (!base_) throw std::invalid_argument("an augmented world needs a base backend");
}

} // namespace velorama
