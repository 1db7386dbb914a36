/*
 * Turns a frame's input into smoothed values and GPU passes. A snapshot's records are first
 * accepted as pending, then copied into the world's own buffer, and the simulation updates that
 * buffer before the draws read it; both encoders issue a barrier before ending so that the next
 * step sees their writes. No state is kept here: the pending buffer, the records and the bands
 * belong to the caller.
 */
#include "visuals/worlds/RunWorldFrame.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/PipelineState.h"

#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velorama {

VisualAudioUniforms runWorldAudioDrive(const VisualFrameInput& input, const VisualDynamicsTuning& tuning,
                                       const Clock& clock)
{
    const VisualAudioUniforms lanes =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), std::nullopt, clock);
    return applySceneMotion(input.sceneMotion, softenVisualAudioUniforms(lanes));
}

float runWorldParameter(const VisualFrameInput& input, const char* key, float fallback)
{
    const auto it = input.parameters.find(key);
    return it == input.parameters.end() ? fallback : float(it->second);
}

void encodeRunWorldHandOver(gpu::CommandBuffer& commandBuffer, std::shared_ptr<gpu::Buffer>& pending,
                            const std::shared_ptr<gpu::Buffer>& own, const char* label)
{
    if (!pending) return;
    auto blit = commandBuffer.makeBlitCommandEncoder(label);
    // Copying the full length of the destination stays within the source because
    // takeRunWorldRecords accepts only a buffer of equal length.
    blit.copyBufferToBuffer(pending, 0, own, 0, own->length());
    blit.memoryBarrier(gpu::barrierShaderStorage);
    blit.endEncoding();
    // Makes the copy happen once; otherwise each later frame would overwrite the simulated records
    // with the handed-over ones.
    pending.reset();
}

void encodeRunWorldSimulation(gpu::CommandBuffer& commandBuffer, const RunWorldSimulationPass& pass)
{
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder(pass.label);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(pass.failure);
    }
    encoder.setComputePipelineState(pass.pipeline);
    encoder.setStorageBuffer(pass.records, 0, pass.records->length(), 0);
    encoder.setBytes(pass.uniforms, pass.uniformsSize, 1);
    if (pass.impacts) encoder.setBytes(pass.impacts, pass.impactsSize, 2);
    encoder.setBytes(&pass.count, sizeof(pass.count), 3);
    // The pipeline's own limit wins when it is smaller: a limit of 64 gives groups of 64, a limit
    // of 1024 gives 128.
    const uint32_t width = std::min(pass.pipeline->maxTotalThreadsPerThreadgroup(), 128u);
    encoder.dispatchThreadsCompatibly({pass.count, 1, 1}, {width, 1, 1});
    encoder.memoryBarrier(gpu::barrierShaderStorage | gpu::barrierVertexAttributes);
    encoder.endEncoding();
}

float runWorldClampedStep(double deltaTime)
{
    const auto dt = float(deltaTime);
    // The finite test has to come first, since clamping a NaN returns the NaN. An infinite step
    // also becomes 0, not 1/30, and a negative one becomes 0.
    return std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 1.0f / 30.0f);
}

Float4 approachRunWorldBands(Float4 bands, Float4 target, float clampedStep)
{
    // The exponential makes smoothing independent of frame rate: two steps of 1/60 s move as far
    // towards a steady target as one of 1/30 s. A step of 1/60 gives k of about 0.08, and 0 leaves
    // the bands unchanged.
    const float k = 1.0f - std::exp(-5.0f * clampedStep);
    return {bands.x + (target.x - bands.x) * k, bands.y + (target.y - bands.y) * k, bands.z + (target.z - bands.z) * k,
            bands.w + (target.w - bands.w) * k};
}

bool takeRunWorldRecords(const std::optional<RetainedGPUResource>& slot, const std::shared_ptr<gpu::Buffer>& own,
                         std::shared_ptr<gpu::Buffer>& pending)
{
    if (!slot) return false;
    const auto* buffer = std::get_if<std::shared_ptr<gpu::Buffer>>(&*slot);
    if (!buffer || !*buffer || (*buffer)->length() != own->length()) return false;
    // When the snapshot already holds this world's own buffer there is nothing to copy, so any
    // earlier pending buffer is dropped and the records still count as taken.
    pending = *buffer == own ? nullptr : *buffer;
    return true;
}

gpu::RenderPassDescriptor runWorldRenderPass(const std::shared_ptr<gpu::Texture>& target,
                                             const std::shared_ptr<gpu::Texture>& depth)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    pass.depthAttachment.clearDepth = 1.0;
    return pass;
}

} // namespace velorama
