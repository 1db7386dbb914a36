#pragma once

// Draws a 3-D scene through a camera into a render pass. The pass's colour
// attachment 0 is cleared to the renderer's clear colour; the renderer adds a
// depth surface of its own size. Sky meshes are drawn first without depth,
// then every other mesh depth-tested, each as one indexed draw of its first
// `drawCount` instances. Standard materials receive the hemispheric ambient
// term (scaled by the scene's environment intensity) and up to four
// directional lights, lit on both faces.
//
// One pipeline per colour format, shaders vrama_scene3d_vertex and
// vrama_scene3d_fragment. Main (render) thread only.

#include "visuals/framework/Float4.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/scene3d/Scene3D.h"

#include <cstdint>
#include <map>
#include <memory>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class CommandBuffer;
class DepthStencilState;
class RenderPipelineState;
class Texture;
struct RenderPassDescriptor;
enum class PixelFormat : uint32_t;
}

class Scene3DRenderer {
public:
    static constexpr const char* vertexFunctionName = "vrama_scene3d_vertex";
    static constexpr const char* fragmentFunctionName = "vrama_scene3d_fragment";

    // Throws GeneratedVisualBackendError (missingShader) when the library lacks
    // the layer's functions.
    explicit Scene3DRenderer(gpu::Device& device);
    Scene3DRenderer(gpu::Device& device, VramaShaderCache& shaders);

    Float4 clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    void setSize(uint32_t width, uint32_t height)
    {
        width_ = width;
        height_ = height;
    }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Encodes one render pass. Throws GeneratedVisualBackendError:
    // missingShader when the pipeline cannot be built, resourceAllocation when
    // a buffer or the depth surface cannot be made, encoderCreation when the
    // pass cannot be opened.
    void render(Scene3D& scene, const Scene3DCamera& camera, gpu::CommandBuffer& commandBuffer,
                const gpu::RenderPassDescriptor& pass);

private:
    std::shared_ptr<gpu::RenderPipelineState> pipelineFor(gpu::PixelFormat color);

    gpu::Device& device_;
    VramaShaderCache& shaders_;
    VisualGPUUploadPool uploads_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::map<uint32_t, std::shared_ptr<gpu::RenderPipelineState>> pipelines_;
    std::shared_ptr<gpu::DepthStencilState> solidDepth_;
    std::shared_ptr<gpu::DepthStencilState> skyDepth_;
    std::shared_ptr<gpu::Texture> depth_;
};

} // namespace velorama
