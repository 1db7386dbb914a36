#pragma once

// Per-frame steps the two run worlds take alike: the shaped audio drive, a
// parameter with its fallback, the hand-over copy of a retained simulation
// buffer, the simulation dispatch and the depth-tested render pass.

#include "model/VisualDynamicsTuning.h"
#include "model/VisualFrameInput.h"
#include "platform/Clock.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/VisualAudioUniforms.h"

#include <memory>

namespace velorama {

namespace gpu {
class Buffer;
class CommandBuffer;
class ComputeCommandEncoder;
class ComputePipelineState;
class Texture;
}

// makeVisualAudioUniforms from the frame's audio, parameters and drives,
// shaped (compressed bands, activity lifted by the energy band), then scaled
// along the scene-motion curve.
VisualAudioUniforms runWorldAudioDrive(const VisualFrameInput& input, const VisualDynamicsTuning& tuning,
                                       const Clock& clock);

float runWorldParameter(const VisualFrameInput& input, const char* key, float fallback);

// Copies `pending` into `own` ahead of the simulation, then forgets it.
void encodeRunWorldHandOver(gpu::CommandBuffer& commandBuffer, std::shared_ptr<gpu::Buffer>& pending,
                            const std::shared_ptr<gpu::Buffer>& own, const char* label);

// Dispatches `count` threads in groups of at most 128, then makes the records
// visible to the draws that follow.
void dispatchRunWorldSimulation(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
                                uint32_t count);

// Clears the target to black and the depth to 1; the depth is not kept.
gpu::RenderPassDescriptor runWorldRenderPass(const std::shared_ptr<gpu::Texture>& target,
                                             const std::shared_ptr<gpu::Texture>& depth);

} // namespace velorama
