#pragma once

// An economy-tier world frame the shared post-processing left for the output
// to finish in its own full-size pass (SharedVisualPostProcessor::
// encodeUnfinishedFrame): everything that pass needs besides the output's own
// grade. Finishing it — trails, the glow of the eighth-size bloom, the haze
// and the highlight roll-off — gives the picture the post's own economy pass
// would have written, so the finished world frame need not be written at full
// size and read back once more. With trails the finishing pass also writes the
// trailed picture into `history`, the world's history for its next frame.
//
// Holds the textures, not their contents: what it names is valid until the
// post-processor encodes its next frame (the bloom is rewritten then).

#include "visuals/framework/Float4.h"

#include <memory>

namespace velorama {

namespace gpu {
class Texture;
}

struct VisualPostProcessFinish {
    std::shared_ptr<gpu::Texture> scene;      // the world's picture of this frame
    // The history and the bloom hold light in the 8-bit form of vrama_economy_store.glsl.
    std::shared_ptr<gpu::Texture> previous;   // the history the trails follow
    std::shared_ptr<gpu::Texture> history;    // where the trailed picture goes; none when trails are off
    std::shared_ptr<gpu::Texture> bloom;      // eighth size, blurred
    Float4 strengths;                         // trails, bloom strength, wide bloom strength, 0
    // Where a pixel's light was a frame ago: (dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z).
    Float4 carryX, carryY;
    Float4 grade;   // local contrast, prismatic scatter, atmospheric spread, highlight preservation
};

} // namespace velorama
