#pragma once

// Draws a 2-D scene with the GPU layer. Per frame: update(atTime) runs the
// scene's update callback; render(...) opens one render pass from the given
// descriptor, fills the viewport with the scene's background colour and draws
// every node in z order. The whole scene is tessellated into one vertex
// buffer from the renderer's upload pool, drawn with the shader pair
// vrama_scene2d_vertex / vrama_scene2d_fragment and two blend states (over and
// add). Sprites of the node tree follow in the same pass, one draw each, with
// vrama_scene2d_sprite_vertex / vrama_scene2d_sprite_fragment blended "over"
// (premultiplied). A resize-fill scene takes the viewport's size before it is drawn.
// When the pass has a depth attachment, each node's fill, glow and stroke
// cover a pixel once however often the outline crosses itself; without one
// they add up where they overlap.
//
// Render thread only.

#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/scene2d/Scene2D.h"
#include "visuals/scene2d/Scene2DSpriteList.h"
#include "visuals/scene2d/Scene2DTessellation.h"

#include <map>
#include <memory>
#include <utility>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class CommandBuffer;
class Device;
class DepthStencilState;
class RenderPipelineState;
class SamplerState;
struct RenderPassDescriptor;
}

class Scene2DRenderer {
public:
    static constexpr const char* vertexFunctionName = "vrama_scene2d_vertex";
    static constexpr const char* fragmentFunctionName = "vrama_scene2d_fragment";
    static constexpr const char* spriteVertexFunctionName = "vrama_scene2d_sprite_vertex";
    static constexpr const char* spriteFragmentFunctionName = "vrama_scene2d_sprite_fragment";

    // Throws GeneratedVisualBackendError (missingShader) when the shipped
    // library lacks the layer's functions.
    explicit Scene2DRenderer(gpu::Device& device);
    Scene2DRenderer(gpu::Device& device, VramaShaderCache& shaders);

    void setScene(std::shared_ptr<Scene2D> scene) { scene_ = std::move(scene); }
    Scene2D* scene() const { return scene_.get(); }

    // Runs the scene's per-frame update callback with `atTime`.
    void update(double atTime);
    // Encodes one render pass into `pass` that draws the scene into `viewport`.
    // Throws GeneratedVisualBackendError: missingShader when a pipeline cannot
    // be built, resourceAllocation when the vertex buffer cannot be,
    // encoderCreation when the pass cannot be opened.
    void render(const gpu::Viewport& viewport, gpu::CommandBuffer& commandBuffer, const gpu::RenderPassDescriptor& pass);

    // The last frame's triangles, for tests and benchmarks.
    const Scene2DTessellation& tessellation() const { return tessellation_; }
    const Scene2DSpriteList& sprites() const { return sprites_; }
    // Tessellates without drawing: what render does on the CPU.
    void tessellate(double viewportWidth, double viewportHeight);

private:
    std::shared_ptr<gpu::RenderPipelineState> pipelineFor(SceneBlendMode mode, gpu::PixelFormat color,
                                                          gpu::PixelFormat depth, gpu::PixelFormat stencil);

    std::shared_ptr<gpu::RenderPipelineState> spritePipelineFor(gpu::PixelFormat color, gpu::PixelFormat depth,
                                                                gpu::PixelFormat stencil);

    gpu::Device& device_;
    VramaShaderCache& shaders_;
    VisualGPUUploadPool uploads_;
    std::shared_ptr<Scene2D> scene_;
    Scene2DTessellation tessellation_;
    Scene2DSpriteList sprites_;
    std::shared_ptr<gpu::SamplerState> spriteSampler_;
    struct PipelineKey {
        SceneBlendMode mode;
        gpu::PixelFormat color, depth, stencil;
        auto operator<=>(const PipelineKey&) const = default;
    };
    std::map<PipelineKey, std::shared_ptr<gpu::RenderPipelineState>> pipelines_;
    std::shared_ptr<gpu::DepthStencilState> pieceDepthState_;
};

} // namespace velorama
