#pragma once

// How the output's backend factory reaches the two run worlds: the
// identifiers they claim, a builder that answers for those identifiers only,
// and the pipeline sets that preparing either world compiles ahead.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "platform/Clock.h"

#include <memory>
#include <optional>
#include <span>

namespace velorama {

class GeneratedVisualBackend;
struct GeneratedVisualPipelineSetBuilders;

namespace gpu {
class Device;
}

// Roche Run and Summitfall.
std::span<const VisualSystemID> runWorldIdentifiers();

// The world's backend, or nothing for an identifier that is not a run world.
// Throws what the backend's construction throws.
std::unique_ptr<GeneratedVisualBackend> makeRunWorldBackend(gpu::Device& device, const VisualSystemID& id,
                                                           VisualQualityTier quality,
                                                           const std::optional<RenderSceneSettings>& settings,
                                                           const Clock& clock = systemClock());

// Fills the rocheRun and summitfall builders: each compiles its world's
// pipelines through the shared shader cache and drops them.
void registerRunWorldPipelineSets(GeneratedVisualPipelineSetBuilders& builders);

} // namespace velorama
