#pragma once

// Real picture files made by the tests themselves: JPEGs of any RGB content
// with an optional EXIF orientation, and GIFs whose frames carry their own
// area, palette indices, delay, disposal and transparent index.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velorama::testing {

// `rgb` holds width × height × 3 bytes, top row first.
std::vector<uint8_t> jpegPictureBytes(int width, int height, const std::vector<uint8_t>& rgb,
                                      std::optional<int> orientation = std::nullopt, int quality = 95);

struct GifPictureFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;  // width × height palette indices, top row first
    uint16_t delayHundredths = 10;
    int disposal = 0;              // 0 none, 1 keep, 2 background, 3 previous
    int transparentIndex = -1;     // none when negative
};

// A GIF with a global palette (padded to a power of two) and the frames as given.
std::vector<uint8_t> gifPictureBytes(int screenWidth, int screenHeight,
                                     const std::vector<std::array<uint8_t, 3>>& palette,
                                     const std::vector<GifPictureFrame>& frames);

// A frame covering the whole screen in one palette index.
GifPictureFrame solidGifFrame(int width, int height, uint8_t index, uint16_t delayHundredths);

bool writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

} // namespace velorama::testing
