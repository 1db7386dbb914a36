#include "visuals/worlds/high_fidelity/HighFidelityAugmentationPipelines.h"

#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace velorama {

namespace {

constexpr const char* missingText = "high-fidelity legacy enhancement";

} // namespace

HighFidelityAugmentationPipelines::HighFidelityAugmentationPipelines(gpu::Device& device, int sceneStyle)
{
    auto& cache = VramaShaderCache::shared();
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        library = cache.library(device);
    } catch (const std::exception&) {
        // The cache's own reason is dropped: the world names what it lacks.
    }
    if (!library) throw GeneratedVisualBackendError::missingShader(missingText);

    const auto function = [&](const char* name) {
        auto found = cache.function(library, name);
        if (!found) throw GeneratedVisualBackendError::missingShader(missingText);
        return found;
    };
    const auto initialize = function("vrama_hf_surface_initialize");
    const auto update = function("vrama_hf_surface_update");
    const auto vertex = function("vrama_hf_fullscreen_vertex");
    const auto styled = [&](const char* name, uint32_t style) {
        try {
            return cache.styledFunction(library, name, style);
        } catch (const gpu::ShaderCompileError&) {
            throw;
        } catch (const std::exception&) {
            throw GeneratedVisualBackendError::missingShader(missingText);
        }
    };
    // The transport compiled for a style reads the force bus from uniforms
    // 2 (the pass binds it there) rather than voxel by voxel from storage;
    // its code is the same for every style, so the augmentation shares the
    // first high-fidelity world's copy.
    const auto volume = styled("vrama_hf_volume_update", 0u);
    const auto style = uint32_t(std::max(sceneStyle, 0));
    const auto gather = styled("vrama_hf_enhancement_light", style);
    const auto fragment = styled("vrama_hf_legacy_enhancement", style);

    volumeUpdate = cache.computePipeline(device, volume);
    surfaceInitialize = cache.computePipeline(device, initialize);
    surfaceUpdate = cache.computePipeline(device, update);
    light = cache.computePipeline(device, gather);

    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "Velorama HF legacy enhancement";
    descriptor.vertexFunction = vertex;
    descriptor.fragmentFunction = fragment;
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    if (!HighFidelitySceneAugmentedBackend::readsBasePicture(int(style))) {
        // Added to the base picture in the target; the alpha is the shader's (1).
        auto& attachment = descriptor.colorAttachments[0];
        attachment.blendingEnabled = true;
        attachment.sourceRGBBlendFactor = gpu::BlendFactor::one;
        attachment.destinationRGBBlendFactor = gpu::BlendFactor::one;
        attachment.sourceAlphaBlendFactor = gpu::BlendFactor::one;
        attachment.destinationAlphaBlendFactor = gpu::BlendFactor::zero;
    }
    composite = cache.renderPipeline(device, descriptor);
}

void registerAugmentationPipelineSet(GeneratedVisualPipelineSetBuilders& builders)
{
    builders.augmentation = [](gpu::Device& device, const VisualSystemID& world) {
        HighFidelityAugmentationPipelines pipelines(device, HighFidelitySceneAugmentedBackend::sceneStyle(world));
    };
}

} // namespace velorama
