#pragma once

// The movie the media benchmarks decode: a gradient that moves every frame,
// so the encoder cannot skip it and the decoder does real work.

#include "support/VideoFiles.h"

namespace velorama::bench {

inline testing::VideoRecipe movingGradientRecipe(int width, int height, int frames)
{
    testing::VideoRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.frameCount = frames;
    recipe.frame = [width, height](int i) {
        std::vector<uint8_t> frame(size_t(width) * size_t(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = frame.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
                p[0] = uint8_t(x + i * 4), p[1] = uint8_t(y + i * 2), p[2] = uint8_t((x ^ y) + i);
            }
        return frame;
    };
    return recipe;
}

} // namespace velorama::bench
