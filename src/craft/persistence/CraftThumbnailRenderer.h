#pragma once

// The still picture of a Craft document that becomes its thumbnail and its
// package's preview: the program's graph passes at one moment of the
// timeline (a quarter of the way in, at most 8 s), with fixed music, no
// motion fields, no history, no smoothing and no embedded worlds, tone-mapped
// to 8 bits and stored as HEIC (quality 86, sRGB, no alpha).
//
// No main-loop turn waits for the GPU or compiles: the still's worker
// compiles the document, makes its pipelines and images, records the graph
// and an asynchronous read-back into one command buffer and commits it to the
// render thread. The read-back picture comes back through the main executor,
// is tone-mapped and encoded on the worker, and the result comes back as a
// completion on the main executor. Before drawing, the still waits (at most
// 2 s, without blocking the main loop) for each media slot's first decoded
// picture, so images and captions appear in thumbnails; the GPU gets at most
// 30 s. Where the main thread is itself the render thread (a headless
// device), later main-loop turns run the committed buffer.

#include "craft/model/CraftDocument.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velorama {

class MainExecutor;

// The HEIC bytes, or the failure: a compiler error as the compiler threw it,
// a GPU execution error, else CraftError::archiveFailure.
struct CraftThumbnailResult {
    std::string heic;
    std::exception_ptr error;
};
using CraftThumbnailCompletion = std::function<void(CraftThumbnailResult)>;

// One channel of a rendered pixel as a byte: (v / (1 + v))^(1/2.2) × 255,
// truncated; 0 for v ≤ 0 or NaN, 255 for +∞.
uint8_t craftThumbnailToneMap(float v);
// Rows of RGB bytes from rows of RGBA half floats (8 bytes a pixel).
std::vector<uint8_t> craftThumbnailBytes(const std::vector<uint8_t>& halfPixels, int width, int height);
// The moment drawn: a quarter of `duration`, within 0...8 s, on the 1/60000 s grid.
CraftTime craftThumbnailPlayhead(const CraftTime& duration);

inline constexpr int craftThumbnailQuality = 86;
inline constexpr double craftThumbnailMediaWait = 2.0;

// Renders `document` at width × height on the process's GPU device and calls
// `completion` on `main` exactly once (never from within this call). The
// media locations are those of the document's assets.
void renderCraftThumbnail(const CraftDocument& document, const std::map<Uuid, std::filesystem::path>& mediaURLs,
                          int width, int height, MainExecutor& main, CraftThumbnailCompletion completion);

} // namespace velorama
