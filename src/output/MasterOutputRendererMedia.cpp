// The media composite of MasterOutputRenderer: the shown layers stacked by
// z-index over the upscaled world. Each media layer's content box is drawn
// through the overlay scene into its own raster when what it shows changed;
// then the stack is blended with the layer-compositing shader, as many layers
// per pass as their blend modes allow.

#include "output/MasterOutputRenderer.h"

#include "output/OutputMediaLayerHost.h"
#include "output/OutputRenderPasses.h"
#include "output/VisualLayerOutput.h"
#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/scene2d/Scene2D.h"
#include "visuals/scene2d/Scene2DRenderer.h"

#include <algorithm>
#include <optional>

namespace velorama {

namespace {

// Passes the stack needs: a layer the target can blend continues the open
// pass (or opens one); screen and overlay read the composite so far, so each
// begins a pass of its own after the open one ends, over a cleared texture
// when nothing lies below yet.
int compositePassCount(const std::vector<const VisualLayer*>& layers, size_t first, bool worldIsBase)
{
    int passes = 0;
    bool open = false, below = worldIsBase;
    for (size_t i = first; i < layers.size(); ++i) {
        if (OutputLayerCompositeConstants::blendsInTarget(layers[i]->blendMode)) {
            if (!open) ++passes;
            open = true;
            continue;
        }
        if (open) below = true;
        if (!below) ++passes;   // the clear
        below = true;
        ++passes;
        open = true;
    }
    return passes;
}

// The layer node placed so that its content box fills a scene of the box's
// size: upright, unscaled and opaque, as the composite adds all of those.
struct RasterPlacement {
    ScenePoint position;
    double zRotation, xScale, yScale, alpha;

    static RasterPlacement of(const SceneNode& node)
    {
        return {node.position, node.zRotation, node.xScale, node.yScale, node.alpha};
    }
    void applyTo(SceneNode& node) const
    {
        node.position = position;
        node.zRotation = zRotation;
        node.xScale = xScale;
        node.yScale = yScale;
        node.alpha = alpha;
    }
};

} // namespace

void MasterOutputRenderer::releaseLayerRasterResources()
{
    layerRasters_.clear();
    overlayCompositeTextures_.clear();
}

bool MasterOutputRenderer::ensureLayerRasterResources(int count)
{
    if (int(overlayCompositeTextures_.size()) == count) return true;
    overlayCompositeTextures_.clear();
    for (int i = 0; i < count; ++i) {
        auto texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(std::max(width_, 1)), uint32_t(std::max(height_, 1)),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "Velorama media composite " + std::to_string(overlayCompositeTextures_.size())));
        if (texture) overlayCompositeTextures_.push_back(std::move(texture));
    }
    return int(overlayCompositeTextures_.size()) == count;
}

void MasterOutputRenderer::hideMediaLayerNodes() { mediaHost_->hideLayerNodes(); }

std::shared_ptr<gpu::Texture> MasterOutputRenderer::compositeLayers(
    const std::shared_ptr<gpu::Texture>& world, const VisualDocument& document,
    const std::map<Uuid, std::map<std::string, double>>& properties, gpu::CommandBuffer& commandBuffer)
{
    orderShownLayers(document, properties);
    return compositeOrderedLayers(world, commandBuffer);
}

bool MasterOutputRenderer::orderShownLayers(const VisualDocument& document,
                                            const std::map<Uuid, std::map<std::string, double>>& properties)
{
    // The order is decided on the stored z-index, before modulation.
    auto& layers = compositeOrderScratch_;
    shownVisualLayers(document.layers, layers);
    sortVisualLayersByZIndex(layers);
    auto& modulated = compositeModulatedScratch_;
    modulated.clear();
    modulated.reserve(layers.size());   // the pointers into it stay valid
    for (const VisualLayer*& layer : layers)
        if (auto found = properties.find(layer->id); found != properties.end()) {
            modulated.push_back(layer->applyingLayerProperties(&found->second));
            layer = &modulated.back();
        }

    return layers.empty() || (layers.size() == 1 && isPlainWorldLayer(*layers.front()));
}

std::shared_ptr<gpu::Texture> MasterOutputRenderer::compositeOrderedLayers(const std::shared_ptr<gpu::Texture>& world,
                                                                           gpu::CommandBuffer& commandBuffer)
{
    const auto& layers = compositeOrderScratch_;
    if (layers.size() == 1 && isPlainWorldLayer(*layers.front())) {
        releaseLayerRasterResources();
        return world;
    }
    const bool worldIsBase = !layers.empty() && isPlainWorldLayer(*layers.front());
    const size_t first = worldIsBase ? 1 : 0;
    if (first == layers.size()) {
        releaseLayerRasterResources();
        return world;
    }
    if (!ensureLayerRasterResources(compositePassCount(layers, first, worldIsBase) > 1 ? 2 : 1)) return world;

    // Rasters first: the composite passes below read them all.
    auto& sources = compositeSourceScratch_;
    sources.assign(layers.size(), nullptr);
    rasterMediaLayers(layers, first, sources, commandBuffer);

    const float aspect = OutputLayerCompositeConstants::aspectOf(width_, height_);
    std::shared_ptr<gpu::Texture> current = worldIsBase ? world : nullptr;   // none: transparent black
    size_t next = 0;
    gpu::RenderCommandEncoder encoder;
    bool open = false;
    auto target = [&]() -> const std::shared_ptr<gpu::Texture>& {
        return overlayCompositeTextures_[next % overlayCompositeTextures_.size()];
    };
    auto closePass = [&] {
        if (!open) return;
        encoder.endEncoding();
        open = false;
        current = target();
        ++next;
    };
    for (size_t i = first; i < layers.size(); ++i) {
        const VisualLayer& layer = *layers[i];
        OutputLayerCompositeConstants constants;
        constants.blendMode = layer.blendMode;
        constants.aspect = aspect;
        std::shared_ptr<gpu::Texture> source;
        if (layer.kind != VisualLayerKind::generated) {
            if (!sources[i]) continue;   // nothing drawn for it: the stack goes on from what it had
            source = sources[i];
            constants.uniforms = mediaHost_->cropUniforms(layer.id);
        } else {
            source = world;
            constants.uniforms = outputCropUniforms(layer, width_, height_);
            constants.sourceIsWorldImage = true;
        }

        if (OutputLayerCompositeConstants::blendsInTarget(layer.blendMode)) {
            if (!open) {
                // The composite so far goes under the layers by a copy, which
                // costs a software rasteriser far less than a full-screen draw.
                if (current) copyTexture(current, target(), commandBuffer);
                const auto load = current ? gpu::LoadAction::load : gpu::LoadAction::clear;
                if (!openLayerCompositePass(commandBuffer, target(), load, encoder)) continue;
                open = true;
            }
            constants.targetBlends = true;
            drawLayerComposite(encoder, overlayBlendPipelines_[size_t(layer.blendMode)], source, source, constants);
            continue;
        }
        closePass();
        if (!current) {
            // Screen or overlay at the bottom: they read what lies below, transparent black.
            if (!openLayerCompositePass(commandBuffer, target(), gpu::LoadAction::clear, encoder)) continue;
            open = true;
            closePass();
        }
        if (target() == current || !openLayerCompositePass(commandBuffer, target(), gpu::LoadAction::dontCare, encoder)) continue;
        open = true;
        drawLayerComposite(encoder, overlayPipeline_, current, source, constants);
    }
    closePass();
    if (!current && openLayerCompositePass(commandBuffer, target(), gpu::LoadAction::clear, encoder)) {
        open = true;   // nothing was drawn over transparent black: that is the picture
        closePass();
    }
    return current ? current : world;
}

void MasterOutputRenderer::rasterMediaLayers(const std::vector<const VisualLayer*>& layers, size_t first,
                                             std::vector<std::shared_ptr<gpu::Texture>>& sources,
                                             gpu::CommandBuffer& commandBuffer)
{
    layerRasters_.beginFrame();
    std::optional<OutputMediaLayerHost::HiddenFlags> flags;   // taken before the first raster drawn
    const ContentSize canvas{double(width_), double(height_)};
    for (size_t i = first; i < layers.size(); ++i) {
        const VisualLayer& layer = *layers[i];
        if (layer.kind == VisualLayerKind::generated) continue;
        const auto found = mediaHost_->resources().find(layer.id);
        if (found == mediaHost_->resources().end()) continue;
        OutputMediaLayerResource& resource = *found->second;
        const ContentSize box = layer.contentSize(canvas);
        if (!(box.width > 0.0 && box.height > 0.0)) continue;

        auto& key = rasterKeyScratch_;
        resource.writeRasterKey(key);
        key.values.push_back(box.width);
        key.values.push_back(box.height);
        bool current = false;
        auto* raster = layerRasters_.visit(device_, layer.id, OutputLayerRasters::rasterSize(box.width, box.height), key,
                                           current);
        if (!raster) continue;
        if (current) {
            sources[i] = raster->texture;
            continue;
        }

        if (!overlayRenderer_ && !overlayRendererFailed_) {
            try {
                overlayRenderer_ = std::make_unique<Scene2DRenderer>(device_);
                overlayRenderer_->setScene(overlayScene_);
            } catch (const std::exception& e) {
                overlayRendererFailed_ = true;
                setError(e.what());
            }
        }
        if (!overlayRenderer_) continue;
        if (!flags) flags = mediaHost_->hideSceneForRaster(overlayScene_->nodeTree());
        mediaHost_->isolateLayer(layer.id);

        SceneNode& node = *resource.node();
        const RasterPlacement placed = RasterPlacement::of(node);
        const ScenePoint anchor = resource.contentNode()->anchorPoint;
        RasterPlacement{{anchor.x * box.width, anchor.y * box.height}, 0.0, 1.0, 1.0, 1.0}.applyTo(node);
        overlayScene_->setSize(box.width, box.height);

        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = raster->texture;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        const gpu::Viewport viewport{0, 0, double(raster->texture->width()), double(raster->texture->height()), 0, 1};
        bool drawn = true;
        try {
            overlayRenderer_->render(viewport, commandBuffer, pass);
        } catch (const std::exception&) {
            drawn = false;   // this layer is skipped; the next frame draws it again
        }
        placed.applyTo(node);
        if (drawn) {
            layerRasters_.drawn(*raster, key);
            sources[i] = raster->texture;
        } else {
            layerRasters_.forget(*raster);
        }
    }
    layerRasters_.endFrame();
    if (!flags) return;
    overlayScene_->setSize(double(width_), double(height_));
    mediaHost_->restoreSceneAfterRaster(*flags);
    try {
        auto barrier = commandBuffer.makeBlitCommandEncoder("Velorama media raster barrier");
        barrier.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierFramebuffer);
        barrier.endEncoding();
    } catch (const std::logic_error&) {
    }
}

} // namespace velorama
