/*
 * Drives one reactive 2-D scene through its renderer and draws it into a texture the caller
 * supplies. The constructor hands the renderer the same scene object that this class keeps, so
 * cues and frame inputs written to it between updates are what the next update works from.
 * Encoding feeds the scene, advances it, and only then decides whether to draw. The depth and
 * stencil surface is carried from frame to frame and matched to the target's size.
 */
#include "visuals/worlds/Scene2DVisualBackend.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/ReactiveSceneFactory.h"

#include <algorithm>

namespace velorama {

Scene2DVisualBackend::Scene2DVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                                           double width, double height, const Clock& clock)
    : Scene2DVisualBackend(device, std::move(systemID), quality, width, height, clock, VramaShaderCache::shared())
{
}

Scene2DVisualBackend::Scene2DVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                                           double width, double height, const Clock& clock,
                                           VramaShaderCache& shaders)
    : GeneratedVisualBackend(device, std::move(systemID), quality, clock), renderer_(device, shaders)
{
    // The ID is read back through this->systemID() because the parameter of the same name has been
    // moved into the base class and can no longer be relied on.
    scene_ = makeReactiveScene(this->systemID(), quality, width, height);
    scene_->scaleMode = SceneScaleMode::resizeFill;
    renderer_.setScene(scene_);
}

void Scene2DVisualBackend::trigger(PerformanceArcState cue)
{
    ReactiveVisualScene& scene = *scene_;
    switch (cue) {
    case PerformanceArcState::preDrop: scene.buildDrive = 1.0f; break;
    case PerformanceArcState::impact:
        scene.eventPulse = 1.0f;
        scene.buildDrive = 0.0f;
        break;
    case PerformanceArcState::peak:
        scene.breakdownDrive = 1.0f;
        scene.buildDrive = 0.0f;
        break;
    // A release does not weaken a stronger pulse: 0.9 stays 0.9, while 0.3 rises to 0.72.
    case PerformanceArcState::release: scene.eventPulse = std::max(scene.eventPulse, 0.72f); break;
    case PerformanceArcState::calm:
    case PerformanceArcState::groove:
    case PerformanceArcState::lift:
    case PerformanceArcState::build: break;
    }
}

void Scene2DVisualBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                  gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)deltaTime;   // the scene measures its own steps from the times it is given
    // Input and speed must be in place before the update, which advances the scene with them.
    scene_->input = input;
    scene_->speed = input.motionSpeedMultiplier();
    renderer_.update(time);
    // Leaving only after the update keeps the scene in step with time on frames that are not
    // drawn, so the next drawn frame does not resume from a stale state.
    if (input.simulationOnly || !target) return;

    const uint32_t width = target->width(), height = target->height();
    if (!depthStencilTexture_ || depthStencilTexture_->width() != width || depthStencilTexture_->height() != height) {
        auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float_stencil8, width, height,
                                                            gpu::textureUsageRenderTarget, depthStencilLabel);
        descriptor.storageMode = gpu::StorageMode::private_;
        // The new surface waits in a local until it is known to exist. The member, and the size
        // compared above, change only on success, so a failed attempt is tried again on the next
        // drawn frame.
        std::shared_ptr<gpu::Texture> surface;
        try {
            surface = device().makeTexture(descriptor);
        } catch (const std::exception&) {
            throw GeneratedVisualBackendError::resourceAllocation(depthStencilResource);
        }
        // A null result is reported as the same failure as an exception.
        if (!surface) throw GeneratedVisualBackendError::resourceAllocation(depthStencilResource);
        depthStencilTexture_ = std::move(surface);
    }

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[0].clearColor = clearColor;
    // One combined surface serves depth and stencil; it is cleared and never kept.
    pass.depthAttachment.texture = depthStencilTexture_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    // 1.0 is the far end of the viewport's 0 to 1 depth range.
    pass.depthAttachment.clearDepth = 1.0;

    renderer_.render(gpu::Viewport{0.0, 0.0, double(width), double(height), 0.0, 1.0}, commandBuffer, pass);
}

} // namespace velorama
