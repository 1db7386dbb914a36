/*
 * Encodes one in-between frame from two master frames. Construction builds the kernels, the
 * working textures and a ring of outputs for a fixed size, or yields nothing. Each step then fills
 * a reduced depth and motion pair, from the world's geometry when it has some and otherwise from a
 * block search over luminance, and hands that pair with both masters to the frame interpolator.
 * The ring position and the history flag carry over between steps and change only after the motion
 * pass has been encoded.
 */
#include "output/ConnectedFrameInterpolator.h"

#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <exception>

namespace velorama {

namespace {

constexpr gpu::Size3 group{8, 8, 1};
// A fixed step handed to the interpolator, whatever the real spacing of the two masters.
constexpr float interpolationDeltaTime = 1.0f / 30.0f;

// The motion is estimated on whole 8 x 8 blocks of the input, one texel each.
gpu::Size3 blockGrid(gpu::Size3 input)
{
    // Adding 7 rounds up, so a partly filled block at the edge still gets a texel: 512 x 288 gives
    // 64 x 36, while a height of 289 gives 37 rows.
    return {(input.width + 7) / 8, (input.height + 7) / 8, 1};
}

std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device, gpu::PixelFormat format, gpu::Size3 size,
                                          const char* label)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(
        format, size.width, size.height,
        gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite | gpu::textureUsageRenderTarget, label);
    // Private storage keeps these textures on the GPU; they are filled and read by passes, not by
    // the CPU.
    descriptor.storageMode = gpu::StorageMode::private_;
    return device.makeTexture(descriptor);
}

} // namespace

bool ConnectedFrameInterpolator::isSupported(const gpu::Device& device)
{
    return FrameInterpolatorDescriptor::supportsDevice(device);
}

// 1920 x 1080 becomes 512 x 288, since 1080 * 512 / 1920 = 288, and 320 x 180 stays as it is
// because small outputs are not enlarged. The height is truncated and then raised to 2, so 3840 x
// 1 gives 512 x 2. The inner max keeps a zero width from dividing by zero.
gpu::Size3 ConnectedFrameInterpolator::inputSize(int width, int height)
{
    const int inputWidth = std::min(width, 512);
    const int inputHeight = std::max(int(double(height) * double(inputWidth) / double(std::max(width, 1))), 2);
    return {uint32_t(std::max(inputWidth, 0)), uint32_t(inputHeight), 1};
}

// Building is all or nothing: an exception from a kernel, texture or sampler drops the half-built
// object and becomes a null result, as nothing may leave a noexcept function.
std::unique_ptr<ConnectedFrameInterpolator> ConnectedFrameInterpolator::make(
    gpu::Device& device, int width, int height, const std::optional<std::filesystem::path>& shaderDirectory) noexcept
{
    try {
        std::unique_ptr<ConnectedFrameInterpolator> made(new ConnectedFrameInterpolator());
        if (!FrameInterpolatorDescriptor::supportsDevice(device) || width < 1 || height < 1) return nullptr;

        // The sizes are known to be at least 1 here, so the casts to unsigned cannot wrap.
        const gpu::Size3 input = inputSize(width, height);
        const gpu::Size3 output{uint32_t(width), uint32_t(height), 1};
        FrameInterpolatorDescriptor descriptor;
        descriptor.inputWidth = input.width;
        descriptor.inputHeight = input.height;
        descriptor.outputWidth = output.width;
        descriptor.outputHeight = output.height;

        auto& cache = VramaShaderCache::shared();
        auto library = cache.library(device, shaderDirectory);
        made->interpolator = std::make_unique<FrameInterpolator>(device, descriptor, library);
        made->inputs = frameInterpolationKernel(device, library, "prepare_frame_motion");
        made->depthCopy = frameInterpolationKernel(device, library, "copy_scene_depth");
        made->lumaPass_ = frameInterpolationKernel(device, library, "vrama_frame_luma");
        made->blockSearch_ = frameInterpolationKernel(device, library, "vrama_frame_block_motion");

        made->depth = makeTexture(device, gpu::PixelFormat::r32Float, input, "Velorama Connected Depth");
        made->motion = makeTexture(device, gpu::PixelFormat::rg16Float, input, "Velorama Connected Motion");
        made->convertedDepth = makeTexture(device, gpu::PixelFormat::r32Float, input, "Velorama Connected Scene Depth");
        made->luma_ = makeTexture(device, gpu::PixelFormat::rg16Float, input, "Velorama Connected Luminance");
        made->blockMotion_ = makeTexture(device, gpu::PixelFormat::rg16Float, blockGrid(input),
                                         "Velorama Connected Block Motion");
        const char* outputLabels[outputCount] = {"Velorama Connected Output 0", "Velorama Connected Output 1",
                                                 "Velorama Connected Output 2"};
        for (int i = 0; i < outputCount; ++i)
            made->outputs[size_t(i)] = makeTexture(device, gpu::PixelFormat::rgba16Float, output, outputLabels[i]);

        gpu::SamplerDescriptor sampler;
        sampler.minFilter = gpu::SamplerMinMagFilter::linear;
        sampler.magFilter = gpu::SamplerMinMagFilter::linear;
        sampler.label = "Velorama Connected Motion Sampler";
        made->linear_ = device.makeSamplerState(sampler);

        // These settings stay the same for every step; interpolate sets just the textures, the
        // time step and the reset flag.
        auto& settings = *made->interpolator;
        settings.motionVectorScaleX = 1;
        settings.motionVectorScaleY = 1;
        settings.nearPlane = 0.1f;
        settings.farPlane = 200;
        settings.fieldOfView = 60;
        settings.aspectRatio = float(width) / float(std::max(height, 1));
        settings.isDepthReversed = false;
        settings.jitterOffsetX = 0;
        settings.jitterOffsetY = 0;
        return made;
    } catch (const std::exception& error) {
        Logger("output").error(std::string("Frame interpolation is unavailable: ") + error.what());
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// The values follow the field order of MotionParameters, so reordering either one alone would mix
// up the flags. A first step with only an interpolation depth gives 1, 0, 0, 1; a later one
// without a reset gives 1, 0, 0, 0.
ConnectedFrameInterpolator::MotionParameters ConnectedFrameInterpolator::motionParameters(const Frame& frame,
                                                                                          bool reset) const
{
    const bool geometry = frame.temporalGeometry.has_value();
    return MotionParameters{
        geometry || frame.interpolationDepth ? 1u : 0u,
        geometry ? 1u : 0u,
        frame.geometryFlipped ? 1u : 0u,
        reset || !hasHistory ? 1u : 0u,
    };
}

// Checks the inputs, encodes the depth and motion preparation, then advances the ring and encodes
// the interpolation into its next texture. The result belongs to the ring and is written again
// three steps later, so a caller must be done with it by then.
std::shared_ptr<gpu::Texture> ConnectedFrameInterpolator::interpolate(const std::shared_ptr<gpu::Texture>& previousMaster,
                                                                      const Frame& frame, bool reset,
                                                                      gpu::CommandBuffer& commandBuffer) noexcept
{
    const auto& master = frame.masterTexture;
    if (!master || !previousMaster || master->width() != interpolator->outputWidth() ||
        master->height() != interpolator->outputHeight() || previousMaster->width() != master->width() ||
        previousMaster->height() != master->height())
        return nullptr;
    const bool geometry = frame.temporalGeometry.has_value();
    // Exported geometry counts only as a pair; with one texture missing the step is refused rather
    // than switched to the estimate.
    if (geometry && (!frame.temporalGeometry->depth || !frame.temporalGeometry->motion)) return nullptr;
    // Read back from the depth texture, so the dispatches match the size chosen at construction.
    const gpu::Size3 input{depth->width(), depth->height(), 1};

    try {
        // Brings a scene depth of any size to the input size. Exported geometry has its own depth,
        // so the copy is skipped then.
        if (frame.interpolationDepth && !geometry) {
            try {
                auto encoder = commandBuffer.makeComputeCommandEncoder("Velorama Connected Scene Depth Copy");
                encoder.setComputePipelineState(depthCopy);
                encoder.setTexture(frame.interpolationDepth, 0);
                encoder.setImage(convertedDepth, 1, gpu::ImageAccess::write);
                encoder.dispatchThreadsCompatibly(input, group);
                encoder.endEncoding();
            } catch (const std::logic_error&) {
                // No encoder: the motion pass reads the depth the last copy left.
            }
        }

        // Taken before hasHistory is set below, so the first step still asks for a reset.
        const MotionParameters record = motionParameters(frame, reset);
        {
            auto encoder = commandBuffer.makeComputeCommandEncoder("Connected output motion and depth");
            // The scene depth copy, and the world's own passes, wrote what this pass samples.
            encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
            if (!geometry) {
                encoder.setComputePipelineState(lumaPass_);
                encoder.setTexture(previousMaster, 0);
                encoder.setTexture(master, 1);
                encoder.setImage(luma_, 7, gpu::ImageAccess::write);
                encoder.dispatchThreadsCompatibly(input, group);
                // The block search loads the luminance just stored, and image writes are not
                // visible to a later dispatch without this barrier.
                encoder.memoryBarrier(gpu::barrierShaderImage);

                encoder.setComputePipelineState(blockSearch_);
                encoder.setImage(luma_, 7, gpu::ImageAccess::read);
                // Still holds the motion of the previous step, because the pass that overwrites it
                // is encoded further down.
                encoder.setImage(motion, 5, gpu::ImageAccess::read);
                encoder.setImage(blockMotion_, 6, gpu::ImageAccess::write);
                encoder.setBytes(&record, sizeof record, 0);
                // One thread per block, so a 512 x 288 input runs 64 x 36 threads.
                encoder.dispatchThreadsCompatibly(blockGrid(input), group);
                // Makes the block motion visible to the next pass, which reads it at image index
                // 6.
                encoder.memoryBarrier(gpu::barrierShaderImage);
            }
            encoder.setComputePipelineState(inputs);
            encoder.setTexture(previousMaster, 0);
            encoder.setTexture(master, 1);
            encoder.setSamplerState(linear_, 0);
            encoder.setSamplerState(linear_, 1);
            encoder.setTexture(geometry ? frame.temporalGeometry->depth : convertedDepth, 2);
            // Without geometry the converted depth fills this slot too, and bringsGeometry in the
            // record tells the kernel which case it has.
            encoder.setTexture(geometry ? frame.temporalGeometry->motion : convertedDepth, 3);
            encoder.setImage(depth, 4, gpu::ImageAccess::write);
            encoder.setImage(motion, 5, gpu::ImageAccess::write);
            encoder.setImage(blockMotion_, 6, gpu::ImageAccess::read);
            encoder.setBytes(&record, sizeof record, 0);
            encoder.dispatchThreadsCompatibly(input, group);
            encoder.endEncoding();
        }
    } catch (const std::logic_error&) {
        // The ring position, history flag and description have not been touched yet, so a failure
        // here leaves them as they were.
        return nullptr;
    }

    inputDescription = geometry                   ? "Scene motion + depth"
                       : frame.interpolationDepth ? "Estimated motion + scene depth"
                                                  : "Estimated motion · screen-space depth";
    // Advances before use: starting from 0, the steps write outputs 1, 2, 0 and then 1 again.
    index = (index + 1) % outputCount;
    const auto& output = outputs[size_t(index)];

    FrameInterpolator& fx = *interpolator;
    fx.prevColorTexture = previousMaster;
    fx.colorTexture = master;
    fx.depthTexture = depth;
    fx.motionTexture = motion;
    fx.outputTexture = output;
    fx.deltaTime = interpolationDeltaTime;
    // Must be read before the next line sets hasHistory, or the first step would run without a
    // reset.
    fx.shouldResetHistory = reset || !hasHistory;
    hasHistory = true;
    try {
        fx.encode(commandBuffer);
    } catch (const std::logic_error&) {
        // Unreachable in practice: the motion pass has just been encoded into
        // this buffer. Whatever the output holds is not this frame.
        Logger("output").error("The frame interpolation pass could not be encoded");
        return nullptr;
    }
    return output;
}

} // namespace velorama
