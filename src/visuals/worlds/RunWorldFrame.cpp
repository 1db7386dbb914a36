#include "visuals/worlds/RunWorldFrame.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/PipelineState.h"

#include <algorithm>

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
    blit.copyBufferToBuffer(pending, 0, own, 0, own->length());
    blit.memoryBarrier(gpu::barrierShaderStorage);
    blit.endEncoding();
    pending.reset();
}

void dispatchRunWorldSimulation(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
                                uint32_t count)
{
    const uint32_t width = std::min(pipeline.maxTotalThreadsPerThreadgroup(), 128u);
    encoder.dispatchThreadsCompatibly({count, 1, 1}, {width, 1, 1});
    encoder.memoryBarrier(gpu::barrierShaderStorage | gpu::barrierVertexAttributes);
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
