#pragma once

// Decodes ASTC blocks into 8-bit RGBA on the CPU, for GPUs without native ASTC
// sampling. Thread-safe: one codec context per block size and colour space,
// made on first use and used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorama::gpu {

// `blocks` holds exactly the blocks of a `width` x `height` image with square
// blocks of `edge` pixels (4, 6 or 8), rows of blocks top first. Returns
// width x height x 4 bytes, top row first; sRGB blocks decode to sRGB-encoded
// bytes. Throws GpuError for a wrong size or a block size it does not know.
std::vector<uint8_t> decodeAstcBlocks(const uint8_t* blocks, size_t size, uint32_t width, uint32_t height,
                                      uint32_t edge, bool srgb);

} // namespace velorama::gpu
