#pragma once

// The tree world's eleven render pipelines, built in table order through the
// shared shader cache: the sky (no depth), the ground, branches, canopy
// sprigs and leaves, their three depth-only shadow pipelines, rooted grass
// and its shadows, and the blended airborne seeds. Colour goes to RGBA16Float,
// depth to Depth32Float. No pipeline has a vertex layout: every vertex
// function fetches its records by vertex and instance index.
//
// Construction fails whole: GeneratedVisualBackendError missingShader with
// "TreeWorldVisuals" when the library cannot be loaded, with the missing
// function's name when a function is absent (the first in table order); a
// compile failure passes on as the cache reports it. Registered as the tree
// world's prewarm set.

#include "platform/gpu/GpuTypes.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace velorama {

class VramaShaderCache;
struct GeneratedVisualPipelineSetBuilders;

namespace gpu {
class Device;
class RenderPipelineState;
}

class TreeWorldPipelines {
public:
    struct Description {
        std::shared_ptr<gpu::RenderPipelineState> TreeWorldPipelines::*field;
        const char* label;
        const char* vertexFunction;
        const char* fragmentFunction;  // nullptr: depth only
        bool blended;
        bool depth;
    };

    static const std::array<Description, 11>& table();

    // `shaderFolder`: the shipped shaders when absent.
    explicit TreeWorldPipelines(gpu::Device& device, VramaShaderCache& shaders,
                                const std::optional<std::filesystem::path>& shaderFolder = std::nullopt);
    explicit TreeWorldPipelines(gpu::Device& device);

    std::shared_ptr<gpu::RenderPipelineState> skyPipeline;
    std::shared_ptr<gpu::RenderPipelineState> groundPipeline;
    std::shared_ptr<gpu::RenderPipelineState> branchPipeline;
    std::shared_ptr<gpu::RenderPipelineState> canopyPipeline;
    std::shared_ptr<gpu::RenderPipelineState> leafPipeline;
    std::shared_ptr<gpu::RenderPipelineState> branchShadowPipeline;
    std::shared_ptr<gpu::RenderPipelineState> canopyShadowPipeline;
    std::shared_ptr<gpu::RenderPipelineState> leafShadowPipeline;
    std::shared_ptr<gpu::RenderPipelineState> grassPipeline;
    std::shared_ptr<gpu::RenderPipelineState> grassShadowPipeline;
    std::shared_ptr<gpu::RenderPipelineState> seedPipeline;
};

// Installs the tree world's set in the prewarm builders.
void registerTreeWorldPipelineSet(GeneratedVisualPipelineSetBuilders& builders);

} // namespace velorama
