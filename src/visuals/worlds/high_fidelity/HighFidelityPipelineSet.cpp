#include "visuals/worlds/high_fidelity/HighFidelityPipelineSet.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"

#include <exception>

namespace velorama {

namespace {

using ComputeField = std::shared_ptr<gpu::ComputePipelineState> HighFidelityPipelineSet::*;

struct Kernel {
    ComputeField field;
    const char* function;
};

constexpr Kernel kernels[] = {
    {&HighFidelityPipelineSet::clothInitialize, "vrama_hf_cloth_initialize"},
    {&HighFidelityPipelineSet::clothIntegrate, "vrama_hf_cloth_integrate"},
    {&HighFidelityPipelineSet::clothConstraint, "vrama_hf_cloth_constraint"},
    {&HighFidelityPipelineSet::particleInitialize, "vrama_hf_particle_initialize"},
    {&HighFidelityPipelineSet::gridClear, "vrama_hf_grid_clear"},
    {&HighFidelityPipelineSet::gridBuild, "vrama_hf_grid_build"},
    {&HighFidelityPipelineSet::particleUpdate, "vrama_hf_particle_update"},
    {&HighFidelityPipelineSet::surfaceInitialize, "vrama_hf_surface_initialize"},
    {&HighFidelityPipelineSet::surfaceUpdate, "vrama_hf_surface_update"},
    {&HighFidelityPipelineSet::volumeUpdate, "vrama_hf_volume_update"},
    {&HighFidelityPipelineSet::geometryExport, "vrama_hf_geometry_export"},
    {&HighFidelityPipelineSet::waterSurfaceUpdate, "vrama_hf_water_surface"},
};

// Colour source × source alpha, alpha source × 1; both destinations × `destination`
// (one minus source alpha: laid over; one: added).
void blend(gpu::ColorAttachmentDescriptor& color, gpu::BlendFactor destination)
{
    color.blendingEnabled = true;
    color.sourceRGBBlendFactor = gpu::BlendFactor::sourceAlpha;
    color.destinationRGBBlendFactor = destination;
    color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
    color.destinationAlphaBlendFactor = destination;
}

} // namespace

std::shared_ptr<gpu::ShaderLibrary> loadHighFidelityLibrary(gpu::Device& device, VramaShaderCache& shaders,
                                                            const std::optional<std::filesystem::path>& shaderFolder)
{
    // Linux ships one shader folder and no bundles to search.
    try {
        return shaders.library(device, shaderFolder);
    } catch (const std::exception&) {
        return nullptr;
    }
}

HighFidelityPipelineSet::HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry)
    : HighFidelityPipelineSet(device, sceneGeometry, VramaShaderCache::shared())
{
}

HighFidelityPipelineSet::HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry, VramaShaderCache& shaders,
                                                 const std::optional<std::filesystem::path>& shaderFolder)
    : device_(device), shaders_(shaders)
{
    const auto library = loadHighFidelityLibrary(device, shaders, shaderFolder);
    if (!library) throw GeneratedVisualBackendError::missingShader("HighFidelityVisuals");

    for (const Kernel& kernel : kernels) {
        const auto function = shaders.function(library, kernel.function);
        if (!function) throw GeneratedVisualBackendError::missingShader(kernel.function);
        this->*kernel.field = shaders.computePipeline(device, function);
    }

    auroraBackground = makeFullscreenPipeline("vrama_hf_aurora_background", library, sceneGeometry);
    worldheartRender = makeFullscreenPipeline(sceneGeometry ? "vrama_hf_worldheart_geometry" : "vrama_hf_worldheart",
                                              library, sceneGeometry);
    cinematicWorldRender = makeFullscreenPipeline(
        sceneGeometry ? "vrama_hf_cinematic_world_geometry" : "vrama_hf_cinematic_world", library, sceneGeometry);
    temporalResolve = makeFullscreenPipeline(
        sceneGeometry ? "vrama_hf_temporal_resolve_geometry" : "vrama_hf_temporal_resolve", library, sceneGeometry);

    const auto function = [&](const char* name) {
        auto found = shaders.function(library, name);
        if (!found) throw GeneratedVisualBackendError::missingShader(name);
        return found;
    };

    gpu::RenderPipelineDescriptor cloth;
    cloth.label = "Velorama HF Aurora Cloth";
    cloth.vertexFunction = function("vrama_hf_cloth_vertex");
    cloth.fragmentFunction = function("vrama_hf_cloth_fragment");
    cloth.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    blend(cloth.colorAttachments[0], gpu::BlendFactor::oneMinusSourceAlpha);
    clothRender = shaders.renderPipeline(device, cloth);

    gpu::RenderPipelineDescriptor particles;
    particles.label = "Velorama HF Matter Particles";
    particles.vertexFunction = function("vrama_hf_particle_vertex");
    particles.fragmentFunction = function("vrama_hf_particle_fragment");
    particles.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    blend(particles.colorAttachments[0], gpu::BlendFactor::one);
    if (sceneGeometry) {
        // Present only so the particles can share the two-target scene pass; never written.
        particles.colorAttachments[1].pixelFormat = gpu::PixelFormat::rgba16Float;
        particles.colorAttachments[1].writeMask = 0;
    }
    particleRender = shaders.renderPipeline(device, particles);
}

std::shared_ptr<gpu::RenderPipelineState> HighFidelityPipelineSet::makeFullscreenPipeline(
    const std::string& fragmentName, const std::shared_ptr<gpu::ShaderLibrary>& library, bool sceneGeometry)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "Velorama HF " + fragmentName;
    descriptor.vertexFunction = shaders_.function(library, "vrama_hf_fullscreen_vertex");
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader("vrama_hf_fullscreen_vertex");
    descriptor.fragmentFunction = shaders_.function(library, fragmentName);
    if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragmentName);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    const bool writesGeometry = fragmentName.find("worldheart") != std::string::npos ||
                                fragmentName.find("cinematic_world") != std::string::npos ||
                                fragmentName.find("temporal_resolve") != std::string::npos;
    if (sceneGeometry && writesGeometry) descriptor.colorAttachments[1].pixelFormat = gpu::PixelFormat::rgba16Float;
    return shaders_.renderPipeline(device_, descriptor);
}

void registerHighFidelityPipelineSet(GeneratedVisualPipelineSetBuilders& builders)
{
    builders.highFidelity = [](gpu::Device& device, bool detailed) { HighFidelityPipelineSet pipelines(device, detailed); };
}

} // namespace velorama
