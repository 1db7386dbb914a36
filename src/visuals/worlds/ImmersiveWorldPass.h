#pragma once

// The full-screen world pass the particle and procedural worlds share with
// their shaders: its binding points, its opening (the target cleared, by
// default to the worlds' near-black blue), and the one neutral texel bound
// where a world has no state texture of its own. The sourced material binds
// beside these through SourcedWorldAssets.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace velorama {

namespace gpu {
class Device;
class ShaderFunction;
class Texture;
}
class GeneratedVisualPipelineLibrary;

struct ImmersiveWorldPass {
    static constexpr uint32_t blockBinding = 0;        // the 448-byte lane block
    static constexpr uint32_t pulsesBinding = 2;       // the twelve persistent pulses
    static constexpr uint32_t flowTextureBinding = 0;  // the flow field, or the neutral texel
    static constexpr uint32_t skyTextureBinding = 10;  // the world's sky
    static constexpr gpu::ClearColor nightClear{0.0008, 0.0004, 0.004, 1.0};

    // The economy tier's flow grid, as vrama_procedural_grid_vertex lays it
    // out: 16 × 9 cells of six vertices, row after row from the top, drawn
    // in place of the covering triangle by the worlds with a flow field.
    static constexpr uint32_t flowGridRows = 9;
    static constexpr uint32_t flowGridRowVertices = 6 * 16;
    static constexpr uint32_t flowGridVertices = flowGridRowVertices * flowGridRows;
    // That grid's vertex function, one for every world (it reads no style);
    // throws missingShader("vrama_procedural_grid_vertex").
    static std::shared_ptr<const gpu::ShaderFunction> flowGridVertexFunction(const GeneratedVisualPipelineLibrary& library);

    // A render pass over `target`, cleared to `clear`, labelled `label`;
    // throws encoderCreation(`failure`). Inline, as it runs every frame.
    static gpu::RenderCommandEncoder open(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target,
                                          const char* label, const char* failure, gpu::ClearColor clear = nightClear);

    // One rgba16Float texel of zeros; throws resourceAllocation(`failure`).
    static std::shared_ptr<gpu::Texture> makeNeutralState(gpu::Device& device, const std::string& label,
                                                          const std::string& failure);
};

inline gpu::RenderCommandEncoder ImmersiveWorldPass::open(gpu::CommandBuffer& commandBuffer,
                                                          const std::shared_ptr<gpu::Texture>& target, const char* label,
                                                          const char* failure, gpu::ClearColor clear)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    try {
        return commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(failure);
    }
}

} // namespace velorama
