#pragma once

// What the output renders a world with at the internal size: seven RGBA16F
// textures (two render targets the world draws into in turn, two targets of
// the shared post-processing, two transition targets and one held frame of an
// interrupted departure), the shared post-processor at that size and the
// upscaler to the output size. Made only when the configuration changes,
// replaced as a whole, never per frame.

#include "model/performance/VisualQualityTier.h"
#include "output/InternalRenderConfiguration.h"
#include "output/OutputReconstructionPreference.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace velorama {

class OutputSpatialUpscaler;
class SharedVisualPostProcessor;
class VramaShaderCache;

namespace gpu {
class Device;
class Texture;
}

struct InternalResources {
    InternalRenderConfiguration configuration;
    std::array<std::shared_ptr<gpu::Texture>, 2> renderTextures;
    std::array<std::shared_ptr<gpu::Texture>, 2> treatedRenderTextures;
    std::array<std::shared_ptr<gpu::Texture>, 2> transitionTextures;
    std::shared_ptr<gpu::Texture> interruptedDepartureTexture;
    std::shared_ptr<SharedVisualPostProcessor> postProcessor;
    std::shared_ptr<OutputSpatialUpscaler> upscaler;
};

// The configuration from the tier when `derivesFromQuality`, else from the
// internal height. All seven textures or none: a texture the GPU refuses
// throws OutputRendererError::textureAllocation with the internal (not the
// output) size, before anything else is made. Errors of the post-processor
// and the upscaler pass through unchanged. A caller that holds resources
// keeps them when this throws.
InternalResources makeInternalResources(gpu::Device& device, int outputWidth, int outputHeight, VisualQualityTier quality,
                                        int internalHeight, bool derivesFromQuality,
                                        OutputReconstructionPreference reconstruction,
                                        const std::optional<std::filesystem::path>& shaders = std::nullopt);
InternalResources makeInternalResources(gpu::Device& device, int outputWidth, int outputHeight, VisualQualityTier quality,
                                        int internalHeight, bool derivesFromQuality,
                                        OutputReconstructionPreference reconstruction,
                                        const std::optional<std::filesystem::path>& shaders, VramaShaderCache& cache);

} // namespace velorama
