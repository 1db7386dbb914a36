#pragma once

// Pipeline construction the two run worlds share: every render pipeline draws
// into an RGBA16Float target with a Depth32Float depth attachment and is
// labelled with its world's prefix and its vertex function's name; a function
// the library lacks is reported by name.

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
};

} // namespace velorama
