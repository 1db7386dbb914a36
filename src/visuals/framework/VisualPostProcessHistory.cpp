/*
 * Allocates the pair of feedback textures for one world, in a format chosen by quality tier. The
 * constructor either fills both slots or throws, and it leaves the history marked as not yet
 * valid.
 */
#include "visuals/framework/VisualPostProcessHistory.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

namespace velorama {

VisualPostProcessHistory::VisualPostProcessHistory(gpu::Device& device, uint32_t width, uint32_t height,
                                                   VisualQualityTier quality)
{
    const auto format = quality == VisualQualityTier::economy ? economyFormat : gpu::PixelFormat::rgba16Float;
    // Both textures need both usages, because they swap between being read and being written.
    auto descriptor = gpu::TextureDescriptor::texture2D(format, width, height,
                                                        gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget);
    for (size_t i = 0; i < feedbackTextures.size(); ++i) {
        descriptor.label = "Velorama Feedback History " + std::to_string(i);
        try {
            feedbackTextures[i] = device.makeTexture(descriptor);
        } catch (const std::exception&) {
        }
        // A caught exception and a null result both leave the slot empty, so either one ends in
        // the same error type.
        if (!feedbackTextures[i]) throw GeneratedVisualBackendError::resourceAllocation("isolated feedback history");
    }
}

} // namespace velorama
