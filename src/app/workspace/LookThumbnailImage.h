#pragma once

// A decoded look thumbnail: straight RGBA pixels, top row first, and the
// picture's size. Pictures are small; a file that claims a larger size than
// any thumbnail could need is refused before a pixel is allocated.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velorama::ui {

struct LookThumbnailImage {
    // Longer sides are refused unread: a thumbnail is drawn at 64 × 42 points.
    static constexpr uint32_t maximumSide = 4096;

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    // What the cache charges for it: 4 × width × height.
    size_t cost() const { return size_t(4) * size_t(width) * size_t(height); }
};

// Decodes a baseline or progressive JPEG. Nothing for bytes that are not a
// JPEG, a file cut short or damaged (libjpeg's warnings count as damage), or a
// size of zero or beyond maximumSide. Safe on any thread; it logs nothing.
std::shared_ptr<const LookThumbnailImage> decodeLookThumbnail(std::span<const uint8_t> jpeg);

} // namespace velorama::ui
