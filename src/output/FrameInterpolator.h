#pragma once

// Our frame interpolator: given two rendered frames and the new frame's depth and
// motion at a lower input size, it encodes the frame halfway between them. It is
// the GPU service the connected frame interpolator drives, set up the way such
// services are: a descriptor fixes the sizes and formats, settings describe the
// camera, and each frame names its textures before it is encoded.
//
// Two compute passes and a draw: vrama_frame_block_candidates lists, per
// 16 x 16 square of the input, the distinct motions around it;
// vrama_frame_midpoint_motion then decides, once per 2 x 2 texels of the input,
// which of them each midpoint shows and from which frames it is read (with the
// last frame's motion as history); vrama_frame_interpolate, drawn over the
// output, warps and blends the two frames at the output size.

#include "platform/gpu/GpuTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velorama {

namespace gpu {
class CommandBuffer;
class ComputePipelineState;
class RenderPipelineState;
class Device;
class ShaderLibrary;
class Texture;
}

struct FrameInterpolatorDescriptor {
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    gpu::PixelFormat colorTextureFormat = gpu::PixelFormat::rgba16Float;
    gpu::PixelFormat outputTextureFormat = gpu::PixelFormat::rgba16Float;
    gpu::PixelFormat depthTextureFormat = gpu::PixelFormat::r32Float;
    gpu::PixelFormat motionTextureFormat = gpu::PixelFormat::rg16Float;
    gpu::PixelFormat uiTextureFormat = gpu::PixelFormat::rgba16Float;

    // Whether a device can run the interpolator: GL 4.5 compute with room for
    // the kernels' 8 x 8 groups.
    static bool supportsDevice(const gpu::Device& device);
};

// A kernel of `library` compiled through the shader cache; throws the cache's
// missingFunction when the library lacks it, and compile errors.
std::shared_ptr<gpu::ComputePipelineState> frameInterpolationKernel(gpu::Device& device,
                                                                    const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                    const std::string& name);

class FrameInterpolator {
public:
    // Throws GpuError or the shader cache's error when a kernel is missing or
    // does not build, or a private texture cannot be made; std::invalid_argument
    // for a descriptor it cannot serve (zero sizes, other formats).
    FrameInterpolator(gpu::Device& device, const FrameInterpolatorDescriptor& descriptor,
                      const std::shared_ptr<gpu::ShaderLibrary>& library);
    ~FrameInterpolator();
    FrameInterpolator(const FrameInterpolator&) = delete;
    FrameInterpolator& operator=(const FrameInterpolator&) = delete;

    const FrameInterpolatorDescriptor& descriptor() const { return descriptor_; }
    uint32_t inputWidth() const { return descriptor_.inputWidth; }
    uint32_t inputHeight() const { return descriptor_.inputHeight; }
    uint32_t outputWidth() const { return descriptor_.outputWidth; }
    uint32_t outputHeight() const { return descriptor_.outputHeight; }

    // Settings: motion is multiplied by the scale; depth runs from the near to
    // the far plane (0 near unless reversed); the jitter is in input texels.
    float motionVectorScaleX = 1;
    float motionVectorScaleY = 1;
    float nearPlane = 0.1f;
    float farPlane = 1000;
    float fieldOfView = 90;
    float aspectRatio = 1;
    bool isDepthReversed = false;
    float jitterOffsetX = 0;
    float jitterOffsetY = 0;

    // The frame to encode next.
    std::shared_ptr<gpu::Texture> prevColorTexture;
    std::shared_ptr<gpu::Texture> colorTexture;
    std::shared_ptr<gpu::Texture> depthTexture;
    std::shared_ptr<gpu::Texture> motionTexture;
    std::shared_ptr<gpu::Texture> outputTexture;
    float deltaTime = 1.0f / 60.0f;
    bool shouldResetHistory = false;

    // Encodes every pass. Throws std::logic_error when a texture is missing or
    // the command buffer takes no more encoders.
    void encode(gpu::CommandBuffer& commandBuffer);

    // The parameter record both kernels read (bytes at index 0).
    struct Parameters {
        float motionScale[4];   // x, y, delta time, reset
        float camera[4];        // near, far, field of view, aspect
        float jitter[4];        // x, y, reversed, unused
    };
    static_assert(sizeof(Parameters) == 48);
    Parameters parameters() const;

private:
    FrameInterpolatorDescriptor descriptor_;
    std::shared_ptr<gpu::ComputePipelineState> candidatesPipeline_;
    std::shared_ptr<gpu::ComputePipelineState> midpointPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> interpolatePipeline_;
    std::shared_ptr<gpu::Texture> historyMotion_;
    std::shared_ptr<gpu::Texture> midpoint_;
    std::shared_ptr<gpu::Texture> candidates_;   // rgba32Float, 8 texels a 16 x 16 square
};

} // namespace velorama
