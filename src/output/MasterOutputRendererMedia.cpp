// The media composite of MasterOutputRenderer: the shown layers stacked by
// z-index over the upscaled world, each media layer rasterised alone through
// the overlay scene and blended with the layer-compositing pipeline.

#include "output/MasterOutputRenderer.h"

#include "output/OutputMediaLayerHost.h"
#include "output/OutputRenderPasses.h"
#include "output/VisualLayerOutput.h"
#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/scene2d/Scene2D.h"
#include "visuals/scene2d/Scene2DRenderer.h"

#include <algorithm>

namespace velorama {

void MasterOutputRenderer::releaseLayerRasterResources()
{
    overlayTexture_.reset();
    overlayCompositeTextures_.clear();
    overlayRasterSize_ = {0, 0};
}

bool MasterOutputRenderer::ensureLayerRasterResources(int count)
{
    const auto raster = layerRasterSize(width_, height_);
    if (overlayTexture_ && raster == overlayRasterSize_ && int(overlayCompositeTextures_.size()) == count) return true;
    releaseLayerRasterResources();
    overlayTexture_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::bgra8Unorm_srgb, uint32_t(raster.first), uint32_t(raster.second),
        gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Velorama media layer raster"));
    for (int i = 0; i < count; ++i) {
        auto texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, uint32_t(std::max(width_, 1)), uint32_t(std::max(height_, 1)),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "Velorama media composite " + std::to_string(overlayCompositeTextures_.size())));
        if (texture) overlayCompositeTextures_.push_back(std::move(texture));
    }
    overlayRasterSize_ = raster;
    return overlayTexture_ && int(overlayCompositeTextures_.size()) == count;
}

void MasterOutputRenderer::hideMediaLayerNodes() { mediaHost_->hideLayerNodes(); }

std::shared_ptr<gpu::Texture> MasterOutputRenderer::compositeLayers(
    const std::shared_ptr<gpu::Texture>& world, const VisualDocument& document,
    const std::map<Uuid, std::map<std::string, double>>& properties, gpu::CommandBuffer& commandBuffer)
{
    // The order is decided on the stored z-index, before modulation.
    auto& layers = compositeLayerScratch_;
    layers.clear();
    for (const VisualLayer* layer : shownVisualLayers(document.layers)) layers.push_back(*layer);
    sortVisualLayersByZIndex(layers);
    for (VisualLayer& layer : layers)
        if (auto found = properties.find(layer.id); found != properties.end())
            layer = layer.applyingLayerProperties(&found->second);

    if (layers.size() == 1 && isPlainWorldLayer(layers.front())) {
        releaseLayerRasterResources();
        return world;
    }
    const bool worldIsBase = !layers.empty() && isPlainWorldLayer(layers.front());
    if (worldIsBase) layers.erase(layers.begin());
    if (layers.empty()) {
        releaseLayerRasterResources();
        return world;
    }
    const int count = worldIsBase && layers.size() == 1 ? 1 : 2;
    if (!ensureLayerRasterResources(count) || !overlayTexture_) return world;

    const auto flags = mediaHost_->hideSceneForRaster(overlayScene_->nodeTree());
    std::shared_ptr<gpu::Texture> current;
    size_t next = 0;
    if (worldIsBase) {
        current = world;
    } else {
        clearTexture(overlayCompositeTextures_[0], commandBuffer, 0.0);
        current = overlayCompositeTextures_[0];
        next = 1;
    }

    const float aspect = OutputLayerCompositeConstants::aspectOf(width_, height_);
    const auto [rasterWidth, rasterHeight] = overlayRasterSize_;
    for (const VisualLayer& layer : layers) {
        OutputLayerCompositeConstants constants;
        constants.blendMode = layer.blendMode;
        constants.aspect = aspect;
        std::shared_ptr<gpu::Texture> source;
        if (layer.kind != VisualLayerKind::generated) {
            mediaHost_->isolateLayer(layer.id);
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
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = overlayTexture_;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
            pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
            try {
                overlayRenderer_->render(gpu::Viewport{0, 0, double(rasterWidth), double(rasterHeight), 0, 1},
                                         commandBuffer, pass);
            } catch (const std::exception&) {
                continue;   // this layer is skipped; the stack goes on from what it had
            }
            try {
                auto barrier = commandBuffer.makeBlitCommandEncoder("Velorama media raster barrier");
                barrier.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierFramebuffer);
                barrier.endEncoding();
            } catch (const std::logic_error&) {
            }
            constants.uniforms = mediaHost_->cropUniforms(layer.id);
            constants.sourceIsWorldImage = false;
            source = overlayTexture_;
        } else {
            constants.uniforms = outputCropUniforms(layer, width_, height_);
            constants.sourceIsWorldImage = true;
            source = world;
        }
        const auto& destination = overlayCompositeTextures_[next % overlayCompositeTextures_.size()];
        if (encodeLayerComposite(commandBuffer, overlayPipeline_, current, source, destination, constants)) {
            current = destination;
            ++next;
        }
    }
    mediaHost_->restoreSceneAfterRaster(flags);
    return current;
}

} // namespace velorama
