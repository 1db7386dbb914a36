/*
 * Ties two catalog identifiers to their concrete backends and supplies the callbacks that compile
 * their pipelines ahead of use. The identifier list and the factory's comparisons name the same
 * two worlds and have to change together, or a claimed identifier would get a null backend.
 */
#include "visuals/worlds/RunWorldBackends.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/SummitfallBackend.h"

#include <array>

namespace velorama {

std::span<const VisualSystemID> runWorldIdentifiers()
{
    static const std::array<VisualSystemID, 2> ids{ProceduralWorldCatalog::rocheRun(),
                                                   ProceduralWorldCatalog::summitfall()};
    // The returned span only points at the array, so the array has to be static; a plain local
    // would leave it dangling.
    return ids;
}

std::unique_ptr<GeneratedVisualBackend> makeRunWorldBackend(gpu::Device& device, const VisualSystemID& id,
                                                           VisualQualityTier quality,
                                                           const std::optional<RenderSceneSettings>& settings,
                                                           const Clock& clock)
{
    if (id == ProceduralWorldCatalog::rocheRun()) return std::make_unique<RocheRunBackend>(device, quality, settings, clock);
    if (id == ProceduralWorldCatalog::summitfall())
        return std::make_unique<SummitfallBackend>(device, quality, settings, clock);
    return nullptr;
}

void registerRunWorldPipelineSets(GeneratedVisualPipelineSetBuilders& builders)
{
    // Captures nothing: the shared cache is looked up when the builder runs, not at registration.
    builders.rocheRun = [](gpu::Device& device) { RocheRunBackend::pipelines(device, VramaShaderCache::shared()); };
    builders.summitfall = [](gpu::Device& device) { SummitfallBackend::pipelines(device, VramaShaderCache::shared()); };
}

} // namespace velorama
