#pragma once

// Per-frame steps the two run worlds take alike: the shaped audio drive, a
// parameter with its fallback, the hand-over copy of a retained simulation
// buffer, the simulation dispatch and the depth-tested render pass.

#include "model/catalog/VisualDynamicsTuning.h"
#include "model/performance/VisualFrameInput.h"
#include "platform/Clock.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualMotionSnapshot.h"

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

// The frame's time clamped to 0 … 1/30 s; not a number counts as 0.
float runWorldClampedStep(double deltaTime);

// The smoothed band lane one frame on: `bands` approaches `target` at rate 5.
Float4 approachRunWorldBands(Float4 bands, Float4 target, float clampedStep);

// A snapshot's record buffer of exactly `own`'s length becomes `pending`, to be
// copied into `own` at the next frame (the old renderer may still be cached
// and simulating it, so it is never shared); true when taken.
bool takeRunWorldRecords(const std::optional<RetainedGPUResource>& slot, const std::shared_ptr<gpu::Buffer>& own,
                         std::shared_ptr<gpu::Buffer>& pending);

// Copies `pending` into `own` ahead of the simulation, then forgets it.
void encodeRunWorldHandOver(gpu::CommandBuffer& commandBuffer, std::shared_ptr<gpu::Buffer>& pending,
                            const std::shared_ptr<gpu::Buffer>& own, const char* label);

// The simulation pass: records at storage 0, the uniform record as bytes 1,
// the impacts (when given) as bytes 2 and the record count as bytes 3; `count`
// threads in groups of at most 128; the records are then visible to the draws
// that follow. Throws encoderCreation(`failure`).
struct RunWorldSimulationPass {
    const char* label;
    const char* failure;
    std::shared_ptr<gpu::ComputePipelineState> pipeline;
    std::shared_ptr<gpu::Buffer> records;
    const void* uniforms;
    size_t uniformsSize;
    const void* impacts;   // nothing: binding 2 stays unbound
    size_t impactsSize;
    uint32_t count;
};
void encodeRunWorldSimulation(gpu::CommandBuffer& commandBuffer, const RunWorldSimulationPass& pass);

// Clears the target to black and the depth to 1; the depth is not kept.
gpu::RenderPassDescriptor runWorldRenderPass(const std::shared_ptr<gpu::Texture>& target,
                                             const std::shared_ptr<gpu::Texture>& depth);

} // namespace velorama
