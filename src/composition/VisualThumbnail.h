#pragma once

// The preview picture of a saved visual: a 960×540 drawing made from the
// document alone (no rendering of the world), so the library can show every
// visual without a GPU. A dark fill, a radial glow in the library's palette,
// then, added on top, the line motif of a few built-in worlds or 180 dots
// placed by the SHA-256 of the world's identifier (or of the document's id).
// Drawn in sRGB with Cairo and stored as HEIC (quality 82).

#include "model/catalog/VisualDocument.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace velorama {

inline constexpr int visualThumbnailWidth = 960;
inline constexpr int visualThumbnailHeight = 540;

// The picture as rows of RGB bytes, top row first (960 × 540 × 3 bytes).
// Throws CompositionError::archiveFailure when the drawing surface cannot be made.
std::vector<uint8_t> drawVisualThumbnail(const VisualDocument& document);

// The picture as HEIC bytes. Throws CompositionError::archiveFailure on any
// failure to draw or encode.
std::string encodeVisualThumbnail(const VisualDocument& document);

// Draws the picture and writes it to `file` as HEIC, atomically. Throws
// CompositionError::archiveFailure on any failure to draw, encode or write.
void writeVisualThumbnail(const VisualDocument& document, const std::filesystem::path& file);

// Encodes rows of RGB bytes (width × height × 3, top row first) as one HEIC
// picture through x265, tagged sRGB full range, at quality 0...100. Throws
// CompositionError::archiveFailure when the encoder fails.
std::string encodeThumbnailHeic(const std::vector<uint8_t>& rgb, int width, int height, int quality);

// Draws the line motif of `world` when it has one and reports whether it drew.
bool drawThumbnailMotif(const VisualSystemID& world, cairo_t* context, double width, double height);

} // namespace velorama
