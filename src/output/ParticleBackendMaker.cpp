#include "output/ParticleBackendMaker.h"

#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/worlds/ParticleVisualBackend.h"

namespace velorama {

VisualBackendFactory::Maker particleBackendMaker()
{
    return [](const VisualBackendRequest& request) -> std::unique_ptr<GeneratedVisualBackend> {
        // The factory's library outlives every backend it builds; share it without owning it.
        std::shared_ptr<GeneratedVisualPipelineLibrary> library(std::shared_ptr<void>(), &request.pipelines);
        return makeParticleVisualBackend(request.device, request.world, request.tier, request.fluidDetail,
                                         std::move(library), request.settings, request.internalWidth,
                                         request.internalHeight, request.clock);
    };
}

} // namespace velorama
