/*
 * Adapts the output's world factory to the callable that Craft media slots use to build an
 * embedded world.
 */
#include "output/CraftBuiltInWorldMaker.h"

#include "output/VisualBackendFactory.h"
#include "visuals/framework/GeneratedVisualBackend.h"

namespace velorama {

CraftBuiltInWorldMaker craftBuiltInWorldMaker(const VisualBackendFactory& factory,
                                              std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines,
                                              const Clock& clock)
{
    // The factory and the clock are held by reference, so both must outlive the returned callable,
    // while the pipeline library is kept alive by the captured pointer.
    return [&factory, pipelines = std::move(pipelines), &clock](const CraftBuiltInWorldRequest& request) {
        return factory.make(VisualBackendRequest{request.device, request.world, request.tier, request.settings,
                                                 request.fluidDetail, pipelines, request.width, request.height, clock,
                                                 nullptr});
    };
}

} // namespace velorama
