#pragma once

// Writes animated GIFs byte by byte: a logical screen of any size and frames of
// one pixel each, with or without a Graphic Control Extension delay. Small
// enough to make thousands of frames, and easy to cut or patch.

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama::testing {

struct GifFrame {
    std::optional<uint16_t> delayHundredths;  // no Graphic Control Extension when absent
};

std::vector<uint8_t> gifBytes(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrame>& frames);

} // namespace velorama::testing
