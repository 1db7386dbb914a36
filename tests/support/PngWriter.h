#pragma once

// Writes 8-bit RGB pictures as PNG files, for tests that keep their frames to
// be looked at. Uncompressed (stored deflate blocks): small code, no library.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velorama::testing {

// `rgb` holds width × height × 3 bytes, top row first. False when the file cannot be written.
bool writePng(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

// A PNG whose chunks stop where the image data would begin (an empty IDAT), for
// readers that only look at the header: any size costs a few dozen bytes.
// Colour type as in IHDR (2 RGB, 3 palette, 6 RGBA); `transparency` adds tRNS.
std::vector<uint8_t> pngHeaderBytes(uint32_t width, uint32_t height, uint8_t colourType = 2, bool transparency = false);

} // namespace velorama::testing
