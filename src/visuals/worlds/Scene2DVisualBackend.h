#pragma once

// The world backend that plays a reactive 2-D scene: every world that no
// dedicated backend claims. The scene is made once, from the world catalogue,
// at the render size and in resize-fill mode, and lives as long as the
// backend: reset keeps its drives and positions (it only drops the
// simulation driver). Cues kick the scene's drives.
//
// Per step: the input is handed to the scene, the scene's speed follows the
// input's motion speed, the scene is updated at the step time; a
// simulation-only step draws nothing. A drawn step clears the target to a
// deep night, clears a depth-and-stencil surface of the target's size (made
// again only when the size changes; never stored) and renders the scene over
// the whole target.

#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/scene2d/Scene2DRenderer.h"
#include "visuals/worlds/ReactiveVisualScene.h"

#include <memory>

namespace velorama {

class VramaShaderCache;

class Scene2DVisualBackend final : public GeneratedVisualBackend {
public:
    static constexpr gpu::ClearColor clearColor{0.0015, 0.001, 0.006, 1.0};
    static constexpr const char* depthStencilLabel = "2-D scene visual depth and stencil";
    static constexpr const char* depthStencilResource = "2-D scene depth and stencil surface";

    // Throws GeneratedVisualBackendError (missingShader) when the layer's shaders are missing.
    Scene2DVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality, double width,
                         double height, const Clock& clock = systemClock());
    Scene2DVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality, double width,
                         double height, const Clock& clock, VramaShaderCache& shaders);

    // preDrop: build 1; impact: pulse 1, build 0; peak: breakdown 1, build 0;
    // release: pulse at least 0.72; the other cues change nothing.
    void trigger(PerformanceArcState cue) override;
    // Throws resourceAllocation "2-D scene depth and stencil surface" when the
    // surface cannot be made (a surface made earlier is kept), and what the
    // renderer throws.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    ReactiveVisualScene& scene() const { return *scene_; }
    const Scene2DRenderer& renderer() const { return renderer_; }
    const std::shared_ptr<gpu::Texture>& depthStencilTexture() const { return depthStencilTexture_; }

protected:
    void resetState(uint64_t seed) override { (void)seed; }

private:
    Scene2DRenderer renderer_;
    std::shared_ptr<ReactiveVisualScene> scene_;
    std::shared_ptr<gpu::Texture> depthStencilTexture_;
};

} // namespace velorama
