#pragma once

// The rasters of the output's media layers: one texture per layer, holding
// the layer's content box drawn upright and unscaled (BGRA 8-bit sRGB,
// "Velorama media layer raster"), drawn again only when what the layer shows
// changes. Moving, turning, scaling or fading a layer only changes its
// composite draw. A raster is the content box's size in output pixels, at
// most 1920 on its longer side, so it never holds more than the layer shows
// at its own size.
//
// Each frame the composite visits the layers it draws; a raster no layer
// visited is released when the frame ends. Main thread.

#include "output/OutputLayerRasterKey.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace velorama {

namespace gpu {
class Device;
class Texture;
}

class OutputLayerRasters {
public:
    struct Raster {
        std::shared_ptr<gpu::Texture> texture;
        OutputLayerRasterKey key;   // what the texture holds; empty until drawn
        uint64_t frame = 0;         // the last frame that visited it
    };

    // The raster size of a content box of `width` × `height` output pixels.
    static std::pair<int, int> rasterSize(double width, double height);

    void beginFrame() { ++frame_; }
    // The raster of `layer` at `size`, made (or made again at a new size) when
    // needed; null when the device cannot make it. `current` tells whether
    // it already holds `key`; if not, the caller draws it and calls `drawn`.
    Raster* visit(gpu::Device& device, const Uuid& layer, std::pair<int, int> size, const OutputLayerRasterKey& key,
                  bool& current);
    void drawn(Raster& raster, const OutputLayerRasterKey& key) { raster.key = key; }
    // A raster whose draw failed holds nothing certain: the next frame draws it again.
    void forget(Raster& raster) { raster.key.clear(); raster.key.values.push_back(-1.0); }
    // Releases the rasters no layer visited this frame.
    void endFrame();
    void clear() { rasters_.clear(); }

    const std::map<Uuid, Raster>& rasters() const { return rasters_; }

private:
    std::map<Uuid, Raster> rasters_;
    uint64_t frame_ = 0;
};

} // namespace velorama
