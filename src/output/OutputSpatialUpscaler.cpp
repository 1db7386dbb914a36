/*
 * Prepares one render pipeline for a given pair of sizes, then records the work that brings each
 * frame to the output size into the caller's command buffer. The constructor fixes the pipeline
 * and its description from the sizes it is given, while encode and upscaled look at the actual
 * textures to decide whether a pass is needed at all. Neither changes the object, so frames share
 * only the pipeline.
 */
#include "output/OutputSpatialUpscaler.h"

#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <stdexcept>

namespace velorama {

OutputSpatialUpscaler::OutputSpatialUpscaler(gpu::Device& device, int inputWidth, int inputHeight, int outputWidth,
                                             int outputHeight, OutputReconstructionPreference preference,
                                             const std::optional<std::filesystem::path>& shaders)
    : OutputSpatialUpscaler(device, inputWidth, inputHeight, outputWidth, outputHeight, preference, shaders,
                            VramaShaderCache::shared())
{
}

// The pipeline is made even for equal sizes, where it is the upscaling variant. Only the heights
// choose the variant: 2160 to 1080 lines reduces, 1080 to 2160 does not, and neither does a change
// of width alone.
OutputSpatialUpscaler::OutputSpatialUpscaler(gpu::Device& device, int inputWidth, int inputHeight, int outputWidth,
                                             int outputHeight, OutputReconstructionPreference preference,
                                             const std::optional<std::filesystem::path>& shaders,
                                             VramaShaderCache& cache)
    : fallbackPipeline_(makeFallbackPipeline(device, outputHeight < inputHeight, shaders, cache)),
      modeDescription_(modeDescriptionFor(inputWidth, inputHeight, outputWidth, outputHeight)),
      preference_(preference)
{
}

std::shared_ptr<gpu::RenderPipelineState> OutputSpatialUpscaler::makeFallbackPipeline(
    gpu::Device& device, bool reduces, const std::optional<std::filesystem::path>& shaders, VramaShaderCache& cache)
{
    // The label and the final 1 or 0 must follow the same flag, and the flag must use the same
    // height test as modeDescriptionFor, or the reported mode would differ from the pass that
    // runs.
    return makeFullScreenPipeline(device, reduces ? "Velorama filtered downsampling" : "Velorama spatial upscale",
                                  "upscale_vertex", "upscale_fragment", gpu::PixelFormat::rgba16Float, shaders, cache,
                                  reduces ? 1u : 0u);
}

std::string OutputSpatialUpscaler::modeDescriptionFor(int inputWidth, int inputHeight, int outputWidth, int outputHeight)
{
    // Both dimensions must match here: 1920 × 1080 to 2560 × 1080 is not native and, as the height
    // does not shrink, is reported as "Sharp Spatial".
    if (inputWidth == outputWidth && inputHeight == outputHeight) return "Native";
    if (outputHeight < inputHeight) return "Filtered downsampling";
    return "Sharp Spatial";
}

void OutputSpatialUpscaler::encode(const std::shared_ptr<gpu::Texture>& source,
                                   const std::shared_ptr<gpu::Texture>& destination,
                                   gpu::CommandBuffer& commandBuffer) const
{
    if (!source || !destination) return;
    if (source->width() == destination->width() && source->height() == destination->height()) {
        copyTexture(source, destination, commandBuffer);
        return;
    }
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = destination;
    // The old contents need not be loaded because the pass covers the whole destination; anything
    // drawn smaller would leave undefined pixels around it.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder encoder;
    // Only a logic_error is taken as "no encoder" and leaves the destination as it was; any other
    // exception reaches the caller.
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "Velorama spatial upscale");
    } catch (const std::logic_error&) {
        return;
    }
    encoder.setRenderPipelineState(fallbackPipeline_);
    encoder.setTexture(source, 0);
    // Three vertices make the single triangle of the full-screen pass; no vertex buffer is bound
    // here.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

std::shared_ptr<gpu::Texture> OutputSpatialUpscaler::upscaled(const std::shared_ptr<gpu::Texture>& source,
                                                              const std::shared_ptr<gpu::Texture>& destination,
                                                              gpu::CommandBuffer& commandBuffer) const
{
    // Callers must use the returned texture rather than assume it is the destination, which stays
    // unwritten on this path.
    if (source && destination && source->width() == destination->width() && source->height() == destination->height())
        return source;
    encode(source, destination, commandBuffer);
    return destination;
}

} // namespace velorama
