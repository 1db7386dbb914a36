#pragma once

// The four pipelines of the alpine run world, compiled through the shared
// shader cache: the sky and the mountain drawn opaque, the powder blended
// over them (source alpha over one minus source alpha), and the powder
// simulation kernel. Preparing the world builds a set and drops it.

#include "platform/gpu/PipelineState.h"

#include <memory>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Device;
}

struct SummitfallPipelines {
    std::shared_ptr<gpu::RenderPipelineState> sky;
    std::shared_ptr<gpu::RenderPipelineState> terrain;
    std::shared_ptr<gpu::RenderPipelineState> dust;
    std::shared_ptr<gpu::ComputePipelineState> simulation;

    // Throws missingShader ("Summitfall library", or the missing function's
    // name); a compile error of the cache is passed on.
    explicit SummitfallPipelines(gpu::Device& device);
    SummitfallPipelines(gpu::Device& device, VramaShaderCache& shaders);
};

} // namespace velorama
