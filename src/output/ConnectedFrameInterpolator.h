#pragma once

// Generates the output frame halfway between two rendered master frames. The
// output engine keeps at most one, made at its output size, and runs one step
// per generated frame: a motion and depth pair is prepared at a reduced input
// size (at most 512 wide, the output's aspect) from whatever geometry the world
// exported, then the frame interpolator warps and blends the two frames into
// the next texture of a ring of three.
//
// Main thread, where the output encodes its frames; the GPU work is ordered by
// the one command buffer the step is given.

#include "output/FrameInterpolator.h"
#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/VisualTemporalGeometry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

namespace gpu {
class SamplerState;
}

class ConnectedFrameInterpolator {
public:
    // What the step reads of a rendered master frame.
    struct Frame {
        std::shared_ptr<gpu::Texture> masterTexture;              // rgba16Float, output size
        std::optional<VisualTemporalGeometry> temporalGeometry;   // the world's depth and motion
        std::shared_ptr<gpu::Texture> interpolationDepth;         // a scene depth of any size
        bool geometryFlipped = false;                             // geometry rows run bottom-up
    };

    // The record of "prepare_frame_motion" (bytes at index 0).
    struct MotionParameters {
        uint32_t bringsDepth = 0;      // exported geometry or an interpolation depth
        uint32_t bringsGeometry = 0;   // exported geometry
        uint32_t flipped = 0;          // the frame's geometryFlipped
        uint32_t resetHistory = 0;     // a reset asked for, or no history yet
    };
    static_assert(sizeof(MotionParameters) == 16);

    static constexpr int outputCount = 3;

    // Whether this device can interpolate frames at all (GL 4.5 compute).
    static bool isSupported(const gpu::Device& device);

    // The input size for an output size: at most 512 wide, the output's aspect,
    // at least 2 high.
    static gpu::Size3 inputSize(int width, int height);

    // Nothing, and no exception, when the device is unsupported, a kernel is
    // missing or does not build, or a texture cannot be made. Without a folder
    // the shipped shaders are used.
    static std::unique_ptr<ConnectedFrameInterpolator> make(
        gpu::Device& device, int width, int height,
        const std::optional<std::filesystem::path>& shaderDirectory = std::nullopt) noexcept;

    // One generated frame between `previousMaster` and the frame's master
    // texture. Nothing, with every field unchanged, when the master texture is
    // not of the construction size or the motion pass cannot be encoded.
    std::shared_ptr<gpu::Texture> interpolate(const std::shared_ptr<gpu::Texture>& previousMaster, const Frame& frame,
                                              bool reset, gpu::CommandBuffer& commandBuffer) noexcept;

    // The record the next step would bind for this frame and reset flag.
    MotionParameters motionParameters(const Frame& frame, bool reset) const;

    std::unique_ptr<FrameInterpolator> interpolator;
    std::shared_ptr<gpu::ComputePipelineState> inputs;      // "prepare_frame_motion"
    std::shared_ptr<gpu::ComputePipelineState> depthCopy;   // "copy_scene_depth"
    std::shared_ptr<gpu::Texture> depth;                    // r32Float, input size
    std::shared_ptr<gpu::Texture> motion;                   // rg16Float, input size
    std::shared_ptr<gpu::Texture> convertedDepth;           // r32Float, input size
    std::array<std::shared_ptr<gpu::Texture>, outputCount> outputs;   // rgba16Float, output size
    int index = 0;             // ring position of the last output used
    bool hasHistory = false;   // true once an interpolation has been encoded
    std::string inputDescription = "Preparing motion inputs";

private:
    ConnectedFrameInterpolator() = default;
    std::shared_ptr<gpu::SamplerState> linear_;
    std::shared_ptr<gpu::ComputePipelineState> lumaPass_;      // "vrama_frame_luma"
    std::shared_ptr<gpu::ComputePipelineState> blockSearch_;   // "vrama_frame_block_motion"
    std::shared_ptr<gpu::Texture> luma_;                       // rg16Float, input size: previous, new
    std::shared_ptr<gpu::Texture> blockMotion_;                // rg16Float, one texel per 8 x 8 block
};

} // namespace velorama
