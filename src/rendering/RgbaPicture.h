#pragma once

// An 8-bit RGBA picture in memory, top row first, and the 2 x 2 reduction that
// makes each mipmap level from the one above.

#include <cstdint>
#include <vector>

namespace velorama {

struct RgbaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;   // width x height x 4
};

// Half the size (at least 1 x 1), each pixel the mean of up to 2 x 2 pixels.
// With `srgb` the colour channels are averaged as light, not as encoded bytes,
// so distant levels do not darken; alpha is always averaged as it stands.
RgbaPicture halveRgbaPicture(const RgbaPicture& picture, bool srgb);

} // namespace velorama
