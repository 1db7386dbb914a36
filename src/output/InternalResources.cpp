/*
 * Builds the complete set of internal-size textures, then the post-processor and the upscaler that
 * work from that size, and returns them as one value. The configuration is settled first, because
 * the textures and both helper objects take their dimensions from it. Textures are requested in
 * turn until one is refused, and a refusal throws before either helper is constructed.
 */
#include "output/InternalResources.h"

#include "output/OutputRendererError.h"
#include "output/OutputSpatialUpscaler.h"
#include "platform/gpu/Device.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/SharedVisualPostProcessor.h"

#include <string>

namespace velorama {

namespace {

std::shared_ptr<gpu::Texture> makeInternalTexture(gpu::Device& device, const InternalRenderConfiguration& c,
                                                  const char* label)
{
    // The sizes are signed, so a zero or negative one is turned away here, before the casts below
    // could wrap it to a huge unsigned value.
    if (c.width < 1 || c.height < 1) return nullptr;
    gpu::TextureDescriptor d = gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, uint32_t(c.width), uint32_t(c.height),
        gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite | gpu::textureUsageRenderTarget, label);
    d.storageMode = gpu::StorageMode::private_;
    // Only GpuError becomes a null result; an exception of another type leaves the whole build at
    // once.
    try {
        return device.makeTexture(d);
    } catch (const gpu::GpuError&) {
        return nullptr;   // too large, or the GPU is out of memory: reported for the whole set below
    }
}

} // namespace

InternalResources makeInternalResources(gpu::Device& device, int outputWidth, int outputHeight, VisualQualityTier quality,
                                        int internalHeight, bool derivesFromQuality,
                                        OutputReconstructionPreference reconstruction,
                                        const std::optional<std::filesystem::path>& shaders)
{
    // Supplies the shared shader cache; the other overload lets the caller pass its own.
    return makeInternalResources(device, outputWidth, outputHeight, quality, internalHeight, derivesFromQuality,
                                 reconstruction, shaders, VramaShaderCache::shared());
}

InternalResources makeInternalResources(gpu::Device& device, int outputWidth, int outputHeight, VisualQualityTier quality,
                                        int internalHeight, bool derivesFromQuality,
                                        OutputReconstructionPreference reconstruction,
                                        const std::optional<std::filesystem::path>& shaders, VramaShaderCache& cache)
{
    InternalResources r;
    r.configuration = derivesFromQuality
                          ? InternalRenderConfiguration::forQualityTier(outputWidth, outputHeight, quality)
                          : InternalRenderConfiguration::forInternalHeight(outputWidth, outputHeight, internalHeight);
    const auto& c = r.configuration;

    bool complete = true;
    auto make = [&](std::shared_ptr<gpu::Texture>& slot, const char* label) {
        if (!complete) return;   // the set is lost already; asking for more only adds memory pressure
        slot = makeInternalTexture(device, c, label);
        complete = complete && slot != nullptr;
    };
    make(r.renderTextures[0], "Velorama internal render 0");
    make(r.renderTextures[1], "Velorama internal render 1");
    make(r.treatedRenderTextures[0], "Velorama treated render 0");
    make(r.treatedRenderTextures[1], "Velorama treated render 1");
    make(r.transitionTextures[0], "Velorama transition 0");
    make(r.transitionTextures[1], "Velorama transition 1");
    make(r.interruptedDepartureTexture, "Velorama interrupted departure");
    // The textures already stored in r are released as the exception unwinds it, so a half-filled
    // set never reaches the caller.
    if (!complete) throw OutputRendererError::textureAllocation(c.width, c.height);

    // The tier goes in even when the size came from internalHeight: it then no longer picks the
    // size but still reaches the post-processor.
    r.postProcessor = std::make_shared<SharedVisualPostProcessor>(device, c.width, c.height, quality, shaders, cache);
    r.upscaler = std::make_shared<OutputSpatialUpscaler>(device, c.width, c.height, c.outputWidth, c.outputHeight,
                                                         reconstruction, shaders, cache);
    return r;
}

} // namespace velorama
