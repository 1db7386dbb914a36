#pragma once

// The thumbnail of a Craft visual that has none of its own: the same picture
// for every document, a dark fill with a spiral of 160 softly glowing dots
// that add up where they overlap. 960×540, no alpha, stored as HEIC
// (quality 84, sRGB).

#include "craft/model/CraftDocument.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velorama {

inline constexpr int craftThumbnailWidth = 960;
inline constexpr int craftThumbnailHeight = 540;

// Rows of RGB bytes, top row first. Throws CraftError::archiveFailure when the
// drawing surface cannot be made.
std::vector<uint8_t> drawPlaceholderThumbnail();

// Draws the placeholder (the document is not drawn) and writes it to
// `destination` as HEIC, atomically. Throws CraftError::archiveFailure on any
// failure to draw, encode or write.
void writePlaceholderThumbnail(const CraftDocument& document, const std::filesystem::path& destination);

} // namespace velorama
