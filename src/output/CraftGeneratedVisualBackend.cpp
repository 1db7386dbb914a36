#include "output/CraftGeneratedVisualBackend.h"

#include "output/CraftLiveRuntime.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <stdexcept>

namespace velorama {

CraftGeneratedVisualBackend::CraftGeneratedVisualBackend(gpu::Device& device, VisualQualityTier quality,
                                                         const CraftLiveRuntime& runtime, const Clock& clock)
    : GeneratedVisualBackend(device, VisualSystemID(std::string()), quality, clock), runtime_(runtime)
{
}

void CraftGeneratedVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                         gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)time;
    (void)deltaTime;
    if (input.simulationOnly) return;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 1.0};
    try {
        commandBuffer.makeRenderCommandEncoder(pass, "Velorama Craft visual").endEncoding();
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("the Craft visual");
    }
    historyValid = true;
}

} // namespace velorama
