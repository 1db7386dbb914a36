#include "visuals/worlds/high_fidelity/HighFidelityPipelineSet.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/ShaderLibrary.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include <exception>

namespace velorama {

namespace {

using ComputeField = std::shared_ptr<gpu::ComputePipelineState> HighFidelityPipelineSet::*;

struct Kernel {
    ComputeField field;
    const char* function;
    // Compiled for the set's world: the kernel then reads the world's force
    // bus as uniforms, which its pass binds beside the storage buffer.
    bool perWorld = false;
};

constexpr Kernel kernels[] = {
    {&HighFidelityPipelineSet::clothInitialize, "vrama_hf_cloth_initialize"},
    {&HighFidelityPipelineSet::clothIntegrate, "vrama_hf_cloth_integrate"},
    {&HighFidelityPipelineSet::clothConstraint, "vrama_hf_cloth_constraint"},
    {&HighFidelityPipelineSet::particleInitialize, "vrama_hf_particle_initialize"},
    {&HighFidelityPipelineSet::gridClear, "vrama_hf_grid_clear"},
    {&HighFidelityPipelineSet::gridBuild, "vrama_hf_grid_build"},
    {&HighFidelityPipelineSet::particleUpdate, "vrama_hf_particle_update", true},
    {&HighFidelityPipelineSet::surfaceInitialize, "vrama_hf_surface_initialize"},
    {&HighFidelityPipelineSet::surfaceUpdate, "vrama_hf_surface_update"},
    {&HighFidelityPipelineSet::volumeUpdate, "vrama_hf_volume_update", true},
    {&HighFidelityPipelineSet::waterSurfaceUpdate, "vrama_hf_water_surface"},
    {&HighFidelityPipelineSet::materialState, "vrama_hf_material_state"},
    {&HighFidelityPipelineSet::volumeViewLight, "vrama_hf_volume_view_light", true},
    {&HighFidelityPipelineSet::volumeSceneLight, "vrama_hf_volume_scene_light"},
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

HighFidelityPipelineSet::HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry, std::optional<uint32_t> world)
    : HighFidelityPipelineSet(device, sceneGeometry, VramaShaderCache::shared(), std::nullopt, world)
{
}

HighFidelityPipelineSet::HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry, VramaShaderCache& shaders,
                                                 const std::optional<std::filesystem::path>& shaderFolder,
                                                 std::optional<uint32_t> world)
    : device_(device), shaders_(shaders), world_(world)
{
    const auto library = loadHighFidelityLibrary(device, shaders, shaderFolder);
    if (!library) throw GeneratedVisualBackendError::missingShader("HighFidelityVisuals");

    for (const Kernel& kernel : kernels)
        this->*kernel.field = shaders.computePipeline(device, sceneFunction(library, kernel.function, kernel.perWorld));

    // The scenes that glow where the forces push draw their triangle with a
    // vertex stage that passes each pixel what it needs of the force bus; the
    // globe's passes its ray and camera bases.
    constexpr const char* plainVertex = "vrama_hf_fullscreen_vertex";
    auroraBackground = makeFullscreenPipeline("vrama_hf_aurora_background_vertex", "vrama_hf_aurora_background", library,
                                              sceneGeometry, true);
    worldheartRender = makeFullscreenPipeline("vrama_hf_worldheart_vertex",
                                              sceneGeometry ? "vrama_hf_worldheart_geometry" : "vrama_hf_worldheart",
                                              library, sceneGeometry, true);
    cinematicWorldRender = makeFullscreenPipeline(
        "vrama_hf_cinematic_world_vertex",
        sceneGeometry ? "vrama_hf_cinematic_world_geometry" : "vrama_hf_cinematic_world", library, sceneGeometry, true);
    temporalResolve = makeFullscreenPipeline(
        plainVertex, sceneGeometry ? "vrama_hf_temporal_resolve_geometry" : "vrama_hf_temporal_resolve", library,
        sceneGeometry, false);
    // The economy resolves its reduced scene at the scene's size and brings
    // the picture up with this: colour alone, whatever the geometry.
    temporalResolveUpsampled =
        makeFullscreenPipeline(plainVertex, "vrama_hf_temporal_resolve_upsample", library, false, false);
    if (!sceneGeometry)
        temporalResolveWithoutHistory =
            makeFullscreenPipeline(plainVertex, "vrama_hf_temporal_resolve_economy", library, false, false);

    const auto function = [&](const char* name) { return sceneFunction(library, name, false); };

    gpu::RenderPipelineDescriptor cloth;
    cloth.label = "Velorama HF Aurora Cloth";
    cloth.vertexFunction = function("vrama_hf_cloth_vertex");
    cloth.fragmentFunction = sceneFunction(library, "vrama_hf_cloth_fragment", true);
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
        // The scene's alpha carries its depth for the resolve: the particles
        // add their light and leave it.
        particles.colorAttachments[0].writeMask = gpu::colorWriteRed | gpu::colorWriteGreen | gpu::colorWriteBlue;
        // Present only so the particles can share the two-target scene pass; never written.
        particles.colorAttachments[1].pixelFormat = gpu::PixelFormat::rgba16Float;
        particles.colorAttachments[1].writeMask = 0;
    }
    particleRender = shaders.renderPipeline(device, particles);
}

std::shared_ptr<const gpu::ShaderFunction> HighFidelityPipelineSet::sceneFunction(
    const std::shared_ptr<gpu::ShaderLibrary>& library, const std::string& name, bool perWorld)
{
    auto found = shaders_.function(library, name);
    if (!found) throw GeneratedVisualBackendError::missingShader(name);
    if (!perWorld || !world_) return found;
    return shaders_.styledFunction(library, name, *world_);
}

std::shared_ptr<gpu::RenderPipelineState> HighFidelityPipelineSet::makeFullscreenPipeline(
    const std::string& vertexName, const std::string& fragmentName, const std::shared_ptr<gpu::ShaderLibrary>& library,
    bool sceneGeometry, bool perWorld)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "Velorama HF " + fragmentName;
    descriptor.vertexFunction = sceneFunction(library, vertexName, false);
    descriptor.fragmentFunction = sceneFunction(library, fragmentName, perWorld);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    const bool writesGeometry = fragmentName.find("worldheart") != std::string::npos ||
                                fragmentName.find("cinematic_world") != std::string::npos;
    if (sceneGeometry && writesGeometry) descriptor.colorAttachments[1].pixelFormat = gpu::PixelFormat::rgba16Float;
    // The resolve writes the geometry it hands the output straight into the
    // three textures the output reads, so no pass has to split it after.
    if (sceneGeometry && fragmentName.find("temporal_resolve") != std::string::npos) {
        descriptor.colorAttachments[1].pixelFormat = gpu::PixelFormat::r32Float;
        descriptor.colorAttachments[2].pixelFormat = gpu::PixelFormat::rg16Float;
        descriptor.colorAttachments[3].pixelFormat = gpu::PixelFormat::r8Unorm;
    }
    return shaders_.renderPipeline(device_, descriptor);
}

void registerHighFidelityPipelineSet(GeneratedVisualPipelineSetBuilders& builders)
{
    builders.highFidelity = [](gpu::Device& device, const VisualSystemID& world, bool detailed) {
        const int index = HighFidelityVisualBackend::worldIndex(world);
        HighFidelityPipelineSet pipelines(device, detailed,
                                          index >= 0 ? std::optional<uint32_t>(uint32_t(index)) : std::nullopt);
    };
}

} // namespace velorama
