/*
 * Supplies a stateless maker that unpacks a backend request field by field into
 * makeParticleVisualBackend. It reads no prepared assets, so whatever the backend needs has to
 * come from the remaining request fields.
 */
#include "output/ParticleBackendMaker.h"

#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/worlds/ParticleVisualBackend.h"

namespace velorama {

VisualBackendFactory::Maker particleBackendMaker()
{
    return [](const VisualBackendRequest& request) -> std::unique_ptr<GeneratedVisualBackend> {
        return makeParticleVisualBackend(request.device, request.world, request.tier, request.fluidDetail,
                                         request.pipelines, request.settings, request.internalWidth,
                                         request.internalHeight, request.clock);
    };
}

} // namespace velorama
