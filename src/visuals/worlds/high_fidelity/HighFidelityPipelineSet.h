#pragma once

// The nineteen pipelines of a high-fidelity world: twelve compute kernels
// (cloth, particles and their spatial grid, the material surface and the
// copy of its cell states the scene reads, the luminous volume and the
// retained water surface) and
// seven render pipelines (the aurora background, the worldheart globe, the
// cinematic world, the cloth, the matter particles and the temporal resolve,
// the last also as the upsampling resolve of a scene drawn at a reduced size,
// "_upsample", at the economy tier). Every scene attachment is RGBA16Float;
// nothing has depth.
//
// With the scene-geometry flag (worldheart and basalt-pilgrimage with the
// scene-geometry feature) the globe, cinematic-world and resolve pipelines
// use their "_geometry" fragments and write a second attachment (the resolves
// three more: depth R32Float, motion RG16Float and reactive R8Unorm, the
// textures the output reads), and the
// particle pipeline carries a second attachment it never writes so it can
// draw into the same two-target pass, and leaves the scene's alpha (there the
// depth the resolve compares) alone. The aurora background never has one.
//
// All functions and pipelines go through the shared shader cache, so a
// second world costs lookups, not compilations. Construction fails whole:
// GeneratedVisualBackendError missingShader "HighFidelityVisuals" without a
// library, missingShader naming the first missing function in table order
// (every function is required, whatever the world uses); compile errors pass
// on as the cache reports them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class VramaShaderCache;
struct GeneratedVisualPipelineSetBuilders;

namespace gpu {
class ComputePipelineState;
class Device;
class RenderPipelineState;
class ShaderFunction;
class ShaderLibrary;
}

// The library of the shipped shaders folder (or `shaderFolder`), or nothing
// when there is none; never throws.
std::shared_ptr<gpu::ShaderLibrary> loadHighFidelityLibrary(
    gpu::Device& device, VramaShaderCache& shaders,
    const std::optional<std::filesystem::path>& shaderFolder = std::nullopt);

class HighFidelityPipelineSet {
public:
    // `world` (its index, 0 aurora-loom … 6 umbra-membrane) specialises the
    // scene's fragment functions (background, globe, cinematic world, cloth)
    // to that world's code alone; without it they pick the world per frame.
    explicit HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry, std::optional<uint32_t> world = std::nullopt);
    // `shaderFolder`: the shipped shaders when absent.
    HighFidelityPipelineSet(gpu::Device& device, bool sceneGeometry, VramaShaderCache& shaders,
                            const std::optional<std::filesystem::path>& shaderFolder = std::nullopt,
                            std::optional<uint32_t> world = std::nullopt);

    std::shared_ptr<gpu::ComputePipelineState> clothInitialize, clothIntegrate, clothConstraint;
    std::shared_ptr<gpu::ComputePipelineState> particleInitialize, gridClear, gridBuild, particleUpdate;
    std::shared_ptr<gpu::ComputePipelineState> surfaceInitialize, surfaceUpdate, volumeUpdate;
    std::shared_ptr<gpu::ComputePipelineState> waterSurfaceUpdate, materialState, volumeViewLight, volumeSceneLight;
    std::shared_ptr<gpu::RenderPipelineState> clothRender, particleRender, auroraBackground;
    std::shared_ptr<gpu::RenderPipelineState> worldheartRender, cinematicWorldRender, temporalResolve;
    std::shared_ptr<gpu::RenderPipelineState> temporalResolveUpsampled;
    // The economy's resolve of a scene without geometry, which reads no
    // history (the economy keeps none); none in a set with scene geometry,
    // whose resolve reads the previous depth from the history.
    std::shared_ptr<gpu::RenderPipelineState> temporalResolveWithoutHistory;

private:
    std::shared_ptr<gpu::RenderPipelineState> makeFullscreenPipeline(const std::string& vertexName,
                                                                     const std::string& fragmentName,
                                                                     const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                     bool sceneGeometry, bool perWorld);
    // The named function, for this set's world when `perWorld`; missingShader when the library lacks it.
    std::shared_ptr<const gpu::ShaderFunction> sceneFunction(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                             const std::string& name, bool perWorld);

    gpu::Device& device_;
    VramaShaderCache& shaders_;
    std::optional<uint32_t> world_;
};

// The warm-up's high-fidelity set: built once for the world and its flag, and dropped.
void registerHighFidelityPipelineSet(GeneratedVisualPipelineSetBuilders& builders);

} // namespace velorama
