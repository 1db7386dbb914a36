/*
 * Turns a scene into one GPU render pass in two phases: first it rebuilds the CPU geometry and
 * obtains pipelines and vertex buffers, then it opens the pass and records the draws. Pipelines
 * are built on first use and kept in one map keyed by blend mode and attachment formats, so a
 * target with a new format adds entries beside the old ones. Rendering doesn't run the scene's
 * update callback, so callers update first for the geometry to show the moved nodes.
 */
#include "visuals/scene2d/Scene2DRenderer.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <stdexcept>

namespace velorama {

Scene2DRenderer::Scene2DRenderer(gpu::Device& device) : Scene2DRenderer(device, VramaShaderCache::shared()) {}

Scene2DRenderer::Scene2DRenderer(gpu::Device& device, VramaShaderCache& shaders)
    : device_(device), shaders_(shaders), uploads_(device)
{
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        library = shaders_.library(device);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader("default library");
    }
    // Looking up the shape shaders here makes a missing one fail at construction, not in the
    // middle of a frame. The sprite pair is looked up only when a frame first has sprites to draw.
    for (const char* name : {vertexFunctionName, fragmentFunctionName})
        if (!shaders_.function(library, name)) throw GeneratedVisualBackendError::missingShader(name);
}

void Scene2DRenderer::update(double atTime)
{
    if (scene_) scene_->update(atTime);
}

void Scene2DRenderer::tessellate(double viewportWidth, double viewportHeight)
{
    // Replacing the tessellation keeps shapes of a removed scene from being drawn again. Rendering
    // without a scene still opens and ends its pass.
    if (!scene_) {
        tessellation_ = {};
        sprites_.build(nullptr);
        return;
    }
    // The new size must be set before the build below, which reads the scene. Both sides have to
    // be positive: a 1920 x 0 viewport, as from a minimised window, leaves the scene at its last
    // size.
    if (scene_->scaleMode == SceneScaleMode::resizeFill && viewportWidth > 0 && viewportHeight > 0)
        scene_->setSize(viewportWidth, viewportHeight);
    tessellation_.build(*scene_, viewportWidth, viewportHeight);
    sprites_.build(&scene_->nodeTree());
}

std::shared_ptr<gpu::RenderPipelineState> Scene2DRenderer::pipelineFor(SceneBlendMode mode, gpu::PixelFormat color,
                                                                       gpu::PixelFormat depth, gpu::PixelFormat stencil)
{
    // Indexing inserts an empty pointer for a new key, and an empty pointer counts as not built
    // yet. The reference stays valid while other keys are added, so assigning to it below fills
    // the cache.
    auto& pipeline = pipelines_[PipelineKey{mode, color, depth, stencil}];
    if (pipeline) return pipeline;

    auto library = shaders_.library(device_);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = mode == SceneBlendMode::add ? "2-D scene (add)" : "2-D scene (over)";
    descriptor.vertexFunction = shaders_.function(library, vertexFunctionName);
    descriptor.fragmentFunction = shaders_.function(library, fragmentFunctionName);
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader(vertexFunctionName);
    if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    descriptor.depthAttachmentPixelFormat = depth;
    descriptor.stencilAttachmentPixelFormat = stencil;

    // Colours arrive premultiplied: "over" weights the destination by the
    // source's transparency, "add" keeps all of it.
    auto& attachment = descriptor.colorAttachments[0];
    attachment.pixelFormat = color;
    attachment.blendingEnabled = true;
    attachment.sourceRGBBlendFactor = gpu::BlendFactor::one;
    attachment.sourceAlphaBlendFactor = gpu::BlendFactor::one;
    attachment.destinationRGBBlendFactor =
        mode == SceneBlendMode::add ? gpu::BlendFactor::one : gpu::BlendFactor::oneMinusSourceAlpha;
    // Alpha composes as "over" in both modes, so "add" brightens colour without summing coverage:
    // source alpha 0.5 on destination alpha 0.5 gives 0.5 + 0.5 x 0.5 = 0.75, not 1.
    attachment.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;

    gpu::VertexDescriptor vertex;
    vertex.attributes[0] = {gpu::VertexFormat::float2, offsetof(Scene2DVertex, x), 0};
    // Only the first member of each group is named, so the struct's layout matters: two floats are
    // read from edge and four from red, and the members behind them must stay adjacent and in
    // order.
    vertex.attributes[1] = {gpu::VertexFormat::float2, offsetof(Scene2DVertex, edge), 0};
    vertex.attributes[2] = {gpu::VertexFormat::float4, offsetof(Scene2DVertex, red), 0};
    vertex.attributes[3] = {gpu::VertexFormat::float1, offsetof(Scene2DVertex, depth), 0};
    vertex.layouts[0].stride = sizeof(Scene2DVertex);
    descriptor.vertexDescriptor = vertex;

    try {
        pipeline = shaders_.renderPipeline(device_, descriptor);
    } catch (const std::exception&) {
        // Removes the empty entry. The reference above dangles from here on, so nothing may touch
        // it before the throw.
        pipelines_.erase(PipelineKey{mode, color, depth, stencil});
        throw GeneratedVisualBackendError::missingShader(fragmentFunctionName);
    }
    return pipeline;
}

std::shared_ptr<gpu::RenderPipelineState> Scene2DRenderer::spritePipelineFor(gpu::PixelFormat color,
                                                                             gpu::PixelFormat depth,
                                                                             gpu::PixelFormat stencil)
{
    // Sprites share the map with a key no shape pipeline uses.
    const PipelineKey key{SceneBlendMode(-1), color, depth, stencil};
    auto& pipeline = pipelines_[key];
    if (pipeline) return pipeline;

    auto library = shaders_.library(device_);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "2-D scene sprites";
    descriptor.vertexFunction = shaders_.function(library, spriteVertexFunctionName);
    descriptor.fragmentFunction = shaders_.function(library, spriteFragmentFunctionName);
    if (!descriptor.vertexFunction || !descriptor.fragmentFunction) {
        pipelines_.erase(key);
        throw GeneratedVisualBackendError::missingShader(spriteFragmentFunctionName);
    }
    descriptor.depthAttachmentPixelFormat = depth;
    descriptor.stencilAttachmentPixelFormat = stencil;
    auto& attachment = descriptor.colorAttachments[0];
    attachment.pixelFormat = color;
    attachment.blendingEnabled = true;
    attachment.sourceRGBBlendFactor = gpu::BlendFactor::one;
    attachment.sourceAlphaBlendFactor = gpu::BlendFactor::one;
    attachment.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    attachment.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;

    gpu::VertexDescriptor vertex;
    vertex.attributes[0] = {gpu::VertexFormat::float2, offsetof(Scene2DSpriteVertex, x), 0};
    vertex.attributes[1] = {gpu::VertexFormat::float2, offsetof(Scene2DSpriteVertex, u), 0};
    vertex.attributes[2] = {gpu::VertexFormat::float1, offsetof(Scene2DSpriteVertex, alpha), 0};
    vertex.layouts[0].stride = sizeof(Scene2DSpriteVertex);
    descriptor.vertexDescriptor = vertex;
    try {
        pipeline = shaders_.renderPipeline(device_, descriptor);
    } catch (const std::exception&) {
        pipelines_.erase(key);
        throw GeneratedVisualBackendError::missingShader(spriteFragmentFunctionName);
    }
    return pipeline;
}

void Scene2DRenderer::render(const gpu::Viewport& viewport, gpu::CommandBuffer& commandBuffer,
                             const gpu::RenderPassDescriptor& pass)
{
    tessellate(viewport.width, viewport.height);

    const auto& colorTexture = pass.colorAttachments[0].texture;
    const gpu::PixelFormat color = colorTexture ? colorTexture->pixelFormat() : gpu::PixelFormat::invalid;
    gpu::PixelFormat depth = gpu::PixelFormat::invalid, stencil = gpu::PixelFormat::invalid;
    if (const auto& surface = pass.depthAttachment.texture) {
        depth = surface->pixelFormat();
        // A format that combines depth and stencil is given to the pipeline as both, since its
        // formats have to match the attachments of the pass.
        if (gpu::pixelFormatInfo(depth).hasStencil) stencil = depth;
    }

    // Pipelines first: a failure leaves no half-recorded pass behind.
    std::shared_ptr<gpu::RenderPipelineState> over, add;
    for (const auto& range : tessellation_.drawRanges()) {
        if (range.count == 0) continue;
        // Each blend mode is looked up at most once per frame, and a mode with only empty ranges
        // builds no pipeline.
        auto& slot = range.blendMode == SceneBlendMode::add ? add : over;
        if (!slot) slot = pipelineFor(range.blendMode, color, depth, stencil);
    }

    std::shared_ptr<gpu::RenderPipelineState> spritePipeline;
    std::shared_ptr<gpu::Buffer> spriteVertices;
    // A frame without sprites skips all of this, so it needs neither the sprite shaders nor the
    // sampler.
    if (!sprites_.draws().empty()) {
        spritePipeline = spritePipelineFor(color, depth, stencil);
        if (!spriteSampler_) {
            gpu::SamplerDescriptor sampler;
            sampler.minFilter = gpu::SamplerMinMagFilter::linear;
            sampler.magFilter = gpu::SamplerMinMagFilter::linear;
            // Clamping keeps linear filtering from blending in texels of the opposite edge at a
            // sprite's border.
            sampler.sAddressMode = gpu::SamplerAddressMode::clampToEdge;
            sampler.tAddressMode = gpu::SamplerAddressMode::clampToEdge;
            spriteSampler_ = device_.makeSamplerState(sampler);
        }
        const auto spriteBytes = sprites_.vertices();
        spriteVertices = uploads_.upload(spriteBytes.data(), spriteBytes.size_bytes(), commandBuffer);
        if (!spriteVertices) throw GeneratedVisualBackendError::resourceAllocation("2-D scene sprite buffer");
    }

    std::shared_ptr<gpu::Buffer> vertices;
    const auto padded = tessellation_.paddedVertices();
    // With no shape vertices the buffer stays null, which is what skips the shape draws further
    // down.
    if (!padded.empty()) {
        vertices = uploads_.upload(padded.data(), padded.size_bytes(), commandBuffer);
        if (!vertices) throw GeneratedVisualBackendError::resourceAllocation("2-D scene vertex buffer");
    }

    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, "2-D scene");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("2-D scene pass");
    }
    encoder.setViewport(viewport);
    // Writing depth with a strict "less" test rejects a second fragment at the same depth, so a
    // piece that crosses itself blends once. An "over" stroke of alpha 0.5 stays at 0.5 at the
    // crossing; without a depth attachment it would reach 0.75.
    if (depth != gpu::PixelFormat::invalid) {
        if (!pieceDepthState_)
            pieceDepthState_ = device_.makeDepthStencilState({gpu::CompareFunction::less, true, "2-D scene pieces"});
        encoder.setDepthStencilState(pieceDepthState_);
    }
    if (vertices) {
        const auto& transform = tessellation_.sceneToClip();
        encoder.setBytes(transform.data(), sizeof(transform), 0);
        encoder.setVertexBuffer(vertices, 0, 0);
        const gpu::RenderPipelineState* bound = nullptr;
        // Ranges are drawn in list order and not grouped by mode, because blending depends on
        // order. The pipeline is set only when it changes: over, over, add, over takes three
        // binds.
        for (const auto& range : tessellation_.drawRanges()) {
            if (range.count == 0) continue;
            const auto& pipeline = range.blendMode == SceneBlendMode::add ? add : over;
            if (pipeline.get() != bound) {
                encoder.setRenderPipelineState(pipeline);
                bound = pipeline.get();
            }
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, range.first, range.count);
        }
    }
    if (spriteVertices) {
        // Set again because a scene with sprites but no shapes skips the block above.
        const auto& transform = tessellation_.sceneToClip();
        encoder.setBytes(transform.data(), sizeof(transform), 0);
        encoder.setRenderPipelineState(spritePipeline);
        encoder.setVertexBuffer(spriteVertices, 0, 0);
        encoder.setSamplerState(spriteSampler_, 0);
        const auto draws = sprites_.draws();
        const auto textures = sprites_.textures();
        // Draws and textures are parallel lists: entry i of one belongs to entry i of the other.
        // Each sprite is two triangles, six vertices starting at its own offset in the shared
        // buffer, and gets its own draw because the texture is bound per sprite.
        for (size_t i = 0; i < draws.size(); ++i) {
            encoder.setTexture(textures[i], 0);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, draws[i].first, 6);
        }
    }
    // The command buffer accepts no further encoder until this one has ended.
    encoder.endEncoding();
}

} // namespace velorama
