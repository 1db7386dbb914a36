#pragma once

// What a media layer's raster shows, to tell whether it must be drawn again:
// the textures of its sprites (held, so a freed texture's address can never
// pass for a new one) and every number that moves or sizes them. Placement,
// rotation, scale and opacity of the layer itself are not in it: the
// composite applies those. Filled again each frame into storage that only
// grows, so an unchanged layer allocates nothing.

#include <memory>
#include <vector>

namespace velorama {

namespace gpu {
class Texture;
}

struct OutputLayerRasterKey {
    std::vector<std::shared_ptr<gpu::Texture>> textures;
    std::vector<double> values;

    void clear()
    {
        textures.clear();
        values.clear();
    }
    bool operator==(const OutputLayerRasterKey&) const = default;
};

} // namespace velorama
