/*
 * Builds procedural world backends in two stages: an optional asset step prepares the GPU assets,
 * and the maker later hands them to the backend it constructs. They meet in the request's
 * preparedAssets, a type-erased pointer.
 */
#include "output/ProceduralWorldBackendMaker.h"

#include "platform/TaskCancelledError.h"
#include "platform/gpu/ShaderLibrary.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

namespace velorama {

VisualBackendFactory::Maker proceduralWorldBackendMaker()
{
    return [](const VisualBackendRequest& request) -> std::unique_ptr<GeneratedVisualBackend> {
        std::optional<std::filesystem::path> shaders;
        if (request.pipelines && request.pipelines->library()) shaders = request.pipelines->library()->directory();
        // The cast is unchecked, so the pointer must come from proceduralWorldAssetStep or be
        // null. The request keeps ownership; only a raw pointer is passed on.
        const auto* prepared = static_cast<const ProceduralWorldBackend::PreparedAssets*>(request.preparedAssets.get());
        return std::make_unique<ProceduralWorldBackend>(request.device, request.world, request.tier, request.settings,
                                                        request.fluidDetail, prepared, shaders, request.clock);
    };
}

VisualBackendFactory::AssetStep proceduralWorldAssetStep(std::optional<std::filesystem::path> shaders)
{
    return [shaders](const VisualBackendAssetRequest& request, std::stop_token stop) -> std::shared_ptr<const void> {
        if (stop.stop_requested()) throw TaskCancelledError();
        auto assets = ProceduralWorldBackend::prepareAssets(request.device, request.world, request.tier, request.settings,
                                                            request.fluidDetail, shaders);
        // A stop that arrives during the build is noticed here: the finished assets are dropped
        // and the caller gets the cancellation error.
        if (stop.stop_requested()) throw TaskCancelledError();
        return std::make_shared<const ProceduralWorldBackend::PreparedAssets>(std::move(assets));
    };
}

} // namespace velorama
