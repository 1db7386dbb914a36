/*
 * Keeps one texture per media layer between frames and tells the caller whether it must be
 * redrawn. visit() stamps a raster with the current frame number and endFrame() drops those with
 * another stamp, so beginFrame() has to come first.
 */
#include "output/OutputLayerRasters.h"

#include "output/VisualLayerOutput.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cmath>

namespace velorama {

std::pair<int, int> OutputLayerRasters::rasterSize(double width, double height)
{
    // Clamping before the cast keeps the value within int: 1080.2 becomes 1081, and NaN or
    // infinity gives 1.
    auto side = [](double v) { return std::isfinite(v) ? int(std::clamp(std::ceil(v), 1.0, 1.0e6)) : 1; };
    return layerRasterSize(side(width), side(height));
}

OutputLayerRasters::Raster* OutputLayerRasters::visit(gpu::Device& device, const Uuid& layer, std::pair<int, int> size,
                                                      const OutputLayerRasterKey& key, bool& current)
{
    Raster& raster = rasters_[layer];
    raster.frame = frame_;
    const bool sized = raster.texture && int(raster.texture->width()) == size.first &&
                       int(raster.texture->height()) == size.second;
    if (!sized) {
        raster.key.clear();
        raster.texture = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::bgra8Unorm_srgb, uint32_t(size.first), uint32_t(size.second),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Velorama media layer raster"));
        if (!raster.texture) {
            rasters_.erase(layer);
            return nullptr;
        }
    }
    // A newly made texture holds nothing yet, so it is not current even against an empty key.
    current = sized && raster.key == key;
    return &raster;
}

void OutputLayerRasters::endFrame()
{
    std::erase_if(rasters_, [this](const auto& entry) { return entry.second.frame != frame_; });
}

} // namespace velorama
