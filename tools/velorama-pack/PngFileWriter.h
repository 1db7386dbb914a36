#pragma once

// Writes pictures as PNG files through libpng, in the colour types and depths
// the texture loader must read: 8-bit RGBA, RGB, grey, grey with alpha,
// 16-bit RGBA, and palette.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velorama::pack {

enum class PngLayout { rgba8, rgb8, grey8, greyAlpha8, rgba16, palette8 };

// `rgba` holds width x height x 4 bytes, top row first; it is converted to the
// layout (grey takes the red channel; 16-bit repeats each byte; the palette
// gets one entry per distinct colour, at most 256). Throws std::runtime_error
// when the file cannot be written or a palette would need more than 256 colours.
void writePngFile(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
                  PngLayout layout = PngLayout::rgba8);

} // namespace velorama::pack
