#pragma once

// The five pipelines of the lunar run world, compiled through the shared
// shader cache: the sky, the terrain and the rocks drawn opaque, the dust
// added on top (source alpha over one), and the debris simulation kernel.
// Preparing the world builds a set and drops it, so the first frame finds
// every program compiled.

#include "platform/gpu/PipelineState.h"

#include <memory>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Device;
}

struct RocheRunPipelines {
    std::shared_ptr<gpu::RenderPipelineState> sky;
    std::shared_ptr<gpu::RenderPipelineState> terrain;
    std::shared_ptr<gpu::RenderPipelineState> rocks;
    std::shared_ptr<gpu::RenderPipelineState> dust;
    std::shared_ptr<gpu::ComputePipelineState> simulation;

    // Throws missingShader ("Roche Run library", or the missing function's
    // name); a compile error of the cache is passed on.
    explicit RocheRunPipelines(gpu::Device& device);
    RocheRunPipelines(gpu::Device& device, VramaShaderCache& shaders);
};

} // namespace velorama
