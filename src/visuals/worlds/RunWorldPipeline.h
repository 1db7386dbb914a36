#pragma once

// Pipeline construction the two run worlds share: every render pipeline draws
// into an RGBA16Float target with a Depth32Float depth attachment and is
// labelled with its world's prefix and its vertex function's name; a function
// the library lacks is reported by name. A world's set is compiled through the
// shared shader cache; preparing the world builds one and drops it, so the
// first frame finds every program compiled.

#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/PipelineState.h"

#include <memory>
#include <string>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Device;
class ShaderLibrary;
}

// The sky and the ground drawn opaque, solid pieces (a world may have none),
// the blended dust, and the simulation kernel.
struct RunWorldPipelines {
    std::shared_ptr<gpu::RenderPipelineState> sky;
    std::shared_ptr<gpu::RenderPipelineState> terrain;
    std::shared_ptr<gpu::RenderPipelineState> rocks;
    std::shared_ptr<gpu::RenderPipelineState> dust;
    std::shared_ptr<gpu::ComputePipelineState> simulation;
};

struct RunWorldPipelineSource {
    gpu::Device& device;
    VramaShaderCache& shaders;
    std::shared_ptr<gpu::ShaderLibrary> library;
    std::string labelPrefix;   // "Roche Run: "

    // The shipped library; throws missingShader(`libraryName`) when there is none.
    RunWorldPipelineSource(gpu::Device& device, VramaShaderCache& shaders, std::string labelPrefix,
                           const std::string& libraryName);

    // Opaque unless `blend` is given (its source and destination RGB factors;
    // alpha keeps the destination's).
    struct Blend {
        gpu::BlendFactor sourceRGB;
        gpu::BlendFactor destinationRGB;
    };
    std::shared_ptr<gpu::RenderPipelineState> render(const std::string& vertexName, const std::string& fragmentName,
                                                     const Blend* blend = nullptr);
    std::shared_ptr<gpu::ComputePipelineState> compute(const std::string& functionName);

    // A world's set from the functions named vrama_<stem>_sky, _terrain,
    // _rock (when `rocks`) and _dust (each _vertex and _fragment) and
    // vrama_<stem>_debris_update, made in that order; the dust blended by `dust`.
    RunWorldPipelines set(const std::string& stem, bool rocks, const Blend& dust);
};

} // namespace velorama
