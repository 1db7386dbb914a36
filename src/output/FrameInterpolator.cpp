#include "output/FrameInterpolator.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <stdexcept>

namespace velorama {

namespace {

constexpr gpu::Size3 group{8, 8, 1};
// The squares of the input that share one list of the surfaces the midpoint
// chooses among, and the list's length: as the kernels have them.
constexpr uint32_t tile = 16;
constexpr uint32_t candidatesPerTile = 8;

gpu::Size3 tileGrid(const FrameInterpolatorDescriptor& descriptor)
{
    return {(descriptor.inputWidth + tile - 1) / tile, (descriptor.inputHeight + tile - 1) / tile, 1};
}

// The midpoint decides once per 2 x 2 texels of the input: a surface's motion
// is the same over such a square but for its edges, and the decision, a walk
// over the candidate surfaces, costs the most of all the passes.
gpu::Size3 midpointGrid(const FrameInterpolatorDescriptor& descriptor)
{
    return {(descriptor.inputWidth + 1) / 2, (descriptor.inputHeight + 1) / 2, 1};
}

std::shared_ptr<gpu::Texture> privateTexture(gpu::Device& device, gpu::PixelFormat format, uint32_t width,
                                             uint32_t height, const char* label)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(
        format, width, height, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, label);
    descriptor.storageMode = gpu::StorageMode::private_;
    return device.makeTexture(descriptor);
}

// The last pass draws one covering triangle over the output: the software
// rasteriser writes drawn pixels to a half-float target far more cheaply than
// a kernel stores them, and this pass writes every pixel of the output.
std::shared_ptr<gpu::RenderPipelineState> interpolationPipeline(gpu::Device& device,
                                                                const std::shared_ptr<gpu::ShaderLibrary>& library)
{
    auto& cache = VramaShaderCache::shared();
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "Velorama Frame Interpolation Blend";
    for (auto [function, name] : {std::pair{&descriptor.vertexFunction, "vrama_fullscreen_vertex"},
                                  std::pair{&descriptor.fragmentFunction, "vrama_frame_interpolate"}}) {
        *function = cache.function(library, name);
        if (!*function) throw VramaShaderCache::CacheError::missingFunction(name);
    }
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    return cache.renderPipeline(device, descriptor);
}

} // namespace

std::shared_ptr<gpu::ComputePipelineState> frameInterpolationKernel(gpu::Device& device,
                                                                    const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                    const std::string& name)
{
    auto& cache = VramaShaderCache::shared();
    auto function = cache.function(library, name);
    if (!function) throw VramaShaderCache::CacheError::missingFunction(name);
    return cache.computePipeline(device, function);
}

bool FrameInterpolatorDescriptor::supportsDevice(const gpu::Device& device)
{
    return device.limits().maxComputeInvocations >= group.width * group.height;
}

FrameInterpolator::FrameInterpolator(gpu::Device& device, const FrameInterpolatorDescriptor& descriptor,
                                     const std::shared_ptr<gpu::ShaderLibrary>& library)
    : descriptor_(descriptor)
{
    if (descriptor.inputWidth == 0 || descriptor.inputHeight == 0 || descriptor.outputWidth == 0 ||
        descriptor.outputHeight == 0)
        throw std::invalid_argument("frame interpolation needs non-empty input and output sizes");
    if (descriptor.colorTextureFormat != gpu::PixelFormat::rgba16Float ||
        descriptor.outputTextureFormat != gpu::PixelFormat::rgba16Float ||
        descriptor.depthTextureFormat != gpu::PixelFormat::r32Float ||
        descriptor.motionTextureFormat != gpu::PixelFormat::rg16Float)
        throw std::invalid_argument("frame interpolation runs on rgba16Float colour, r32Float depth and rg16Float motion");
    candidatesPipeline_ = frameInterpolationKernel(device, library, "vrama_frame_block_candidates");
    midpointPipeline_ = frameInterpolationKernel(device, library, "vrama_frame_midpoint_motion");
    interpolatePipeline_ = interpolationPipeline(device, library);
    const gpu::Size3 midpoints = midpointGrid(descriptor);
    historyMotion_ = privateTexture(device, gpu::PixelFormat::rg16Float, midpoints.width, midpoints.height,
                                    "Velorama Frame Interpolation History Motion");
    midpoint_ = privateTexture(device, gpu::PixelFormat::r32Uint, midpoints.width, midpoints.height,
                               "Velorama Frame Interpolation Midpoint");
    const gpu::Size3 tiles = tileGrid(descriptor);
    candidates_ = privateTexture(device, gpu::PixelFormat::rgba32Float, tiles.width * candidatesPerTile, tiles.height,
                                 "Velorama Frame Interpolation Candidates");
}

FrameInterpolator::~FrameInterpolator() = default;

FrameInterpolator::Parameters FrameInterpolator::parameters() const
{
    return Parameters{
        {motionVectorScaleX, motionVectorScaleY, deltaTime, shouldResetHistory ? 1.0f : 0.0f},
        {nearPlane, farPlane, fieldOfView, aspectRatio},
        {jitterOffsetX, jitterOffsetY, isDepthReversed ? 1.0f : 0.0f, 0.0f},
    };
}

void FrameInterpolator::encode(gpu::CommandBuffer& commandBuffer)
{
    if (!prevColorTexture || !colorTexture || !depthTexture || !motionTexture || !outputTexture)
        throw std::logic_error("frame interpolation needs the previous and new colour, depth, motion and output textures");
    const Parameters record = parameters();
    auto encoder = commandBuffer.makeComputeCommandEncoder("Velorama Frame Interpolation");
    // The motion and depth were written by an earlier pass of this buffer.
    encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);

    // Both kernels read their inputs as images: the software rasteriser loads
    // an image texel for less than it fetches a texture's.
    encoder.setComputePipelineState(candidatesPipeline_);
    encoder.setImage(depthTexture, 0, gpu::ImageAccess::read);
    encoder.setImage(motionTexture, 1, gpu::ImageAccess::read);
    encoder.setImage(candidates_, 4, gpu::ImageAccess::write);
    encoder.setBytes(&record, sizeof record, 0);
    encoder.dispatchThreadsCompatibly(tileGrid(descriptor_), group);
    encoder.memoryBarrier(gpu::barrierShaderImage);

    encoder.setComputePipelineState(midpointPipeline_);
    encoder.setImage(depthTexture, 0, gpu::ImageAccess::read);
    encoder.setImage(motionTexture, 1, gpu::ImageAccess::read);
    encoder.setImage(candidates_, 4, gpu::ImageAccess::read);
    encoder.setImage(historyMotion_, 2, gpu::ImageAccess::readWrite);
    encoder.setImage(midpoint_, 3, gpu::ImageAccess::write);
    encoder.setBytes(&record, sizeof record, 0);
    encoder.dispatchThreadsCompatibly(midpointGrid(descriptor_), group);
    // The midpoint pass wrote what the draw reads.
    encoder.memoryBarrier(gpu::barrierTextureFetch);
    encoder.endEncoding();

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = outputTexture;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto blend = commandBuffer.makeRenderCommandEncoder(pass, "Velorama Frame Interpolation Blend");
    blend.setRenderPipelineState(interpolatePipeline_);
    blend.setTexture(prevColorTexture, 0);
    blend.setTexture(colorTexture, 1);
    blend.setTexture(midpoint_, 2);
    blend.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    blend.endEncoding();
}

} // namespace velorama
