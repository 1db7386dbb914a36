/*
 * Builds the tree world's render pipelines from one table and stores each in the member its row
 * points to. The constructor loads the shader library, then walks the table, looks up a row's
 * functions, fills a descriptor and asks the shared cache for the pipeline. The first failure
 * throws, so a half-filled set never reaches a caller. The prewarm builder at the end runs the
 * same constructor with the shared cache.
 */
#include "visuals/worlds/tree/TreeWorldPipelines.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"

#include <exception>

namespace velorama {

const std::array<TreeWorldPipelines::Description, 11>& TreeWorldPipelines::table()
{
    using P = TreeWorldPipelines;
    static const std::array<Description, 11> descriptions{{
        {&P::skyPipeline, "Tree World Atmosphere", "vrama_tree_fullscreen_vertex", "vrama_tree_sky_fragment", false, false},
        {&P::groundPipeline, "Tree World Terrain", "vrama_tree_ground_vertex", "vrama_tree_ground_fragment", false, true},
        {&P::branchPipeline, "Tree World Solid Branches", "vrama_tree_branch_vertex", "vrama_tree_branch_fragment", false,
         true},
        {&P::canopyPipeline, "Tree World Leaf Sprigs", "vrama_tree_canopy_vertex", "vrama_tree_leaf_fragment", false, true},
        {&P::leafPipeline, "Tree World Leaves", "vrama_tree_leaf_vertex", "vrama_tree_leaf_fragment", false, true},
        {&P::branchShadowPipeline, "Tree World Branch Shadows", "vrama_tree_branch_shadow_vertex", nullptr, false, true},
        {&P::canopyShadowPipeline, "Tree World Canopy Shadows", "vrama_tree_canopy_shadow_vertex", nullptr, false, true},
        {&P::leafShadowPipeline, "Tree World Leaf Shadows", "vrama_tree_leaf_shadow_vertex", nullptr, false, true},
        {&P::grassPipeline, "Forest rooted grass", "vrama_forest_grass_vertex", "vrama_tree_leaf_fragment", false, true},
        {&P::grassShadowPipeline, "Forest grass shadows", "vrama_forest_grass_shadow_vertex", nullptr, false, true},
        {&P::seedPipeline, "Forest airborne seeds", "vrama_forest_seed_vertex", "vrama_forest_seed_fragment", true, true},
    }};
    return descriptions;
}

// Takes the process-wide cache and leaves the folder absent, which means the shipped shaders.
TreeWorldPipelines::TreeWorldPipelines(gpu::Device& device) : TreeWorldPipelines(device, VramaShaderCache::shared()) {}

TreeWorldPipelines::TreeWorldPipelines(gpu::Device& device, VramaShaderCache& shaders,
                                       const std::optional<std::filesystem::path>& shaderFolder)
{
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        // A load that throws and a load that returns null end in the same missingShader error
        // below, so callers have one case to handle.
        library = shaders.library(device, shaderFolder);
    } catch (const std::exception&) {
        library.reset();
    }
    if (!library) {
        throw GeneratedVisualBackendError::missingShader("TreeWorldVisuals");
    }
    for (const Description& description : table()) {
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = description.label;
        descriptor.vertexFunction = shaders.function(library, description.vertexFunction);
        if (!descriptor.vertexFunction) {
            throw GeneratedVisualBackendError::missingShader(description.vertexFunction);
        }
        // A row without a fragment function skips this block, so its colour attachment keeps its
        // default and the pipeline writes depth alone.
        if (description.fragmentFunction) {
            descriptor.fragmentFunction = shaders.function(library, description.fragmentFunction);
            if (!descriptor.fragmentFunction) {
                throw GeneratedVisualBackendError::missingShader(description.fragmentFunction);
            }
            auto& color = descriptor.colorAttachments[0];
            color.pixelFormat = gpu::PixelFormat::rgba16Float;
            if (description.blended) {
                color.blendingEnabled = true;
                color.sourceRGBBlendFactor = gpu::BlendFactor::sourceAlpha;
                color.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
                // Alpha adds up as coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 × 0.5 = 0.75,
                // where a sourceAlpha factor here would give 0.5.
                color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
                color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
            }
        }
        if (description.depth) {
            descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
        }
        // The row's member pointer picks the destination, so a new pipeline needs a member and a
        // row but no change to this loop.
        this->*description.field = shaders.renderPipeline(device, descriptor);
    }
}

void registerTreeWorldPipelineSet(GeneratedVisualPipelineSetBuilders& builders)
{
    // The set is dropped as soon as it is built; the call is made for the work it does through the
    // shared cache. A missing shader throws out of the builder.
    builders.tree = [](gpu::Device& device) { TreeWorldPipelines pipelines(device); };
}

} // namespace velorama
