#pragma once

// What the layer-compositing pass needs to place, rotate and crop one layer,
// handed to the GPU as four 16-byte blocks. Positions and sizes are fractions
// of the canvas with y measured from the top.

#include "visuals/framework/Float4.h"

namespace velorama {

struct OutputLayerCropUniforms {
    // positionX, positionY (where the anchor lands), content width and height × scale
    Float4 geometry{0.5f, 0.5f, 1.0f, 1.0f};
    // cos and sin of the clockwise rotation, anchorX, anchorY (fractions of the content)
    Float4 transform{1.0f, 0.0f, 0.5f, 0.5f};
    // cropLeft, cropTop, cropRight, cropBottom, each 0 … 0.99 of the content
    Float4 edges{0.0f, 0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;

    bool operator==(const OutputLayerCropUniforms&) const = default;
};

} // namespace velorama
