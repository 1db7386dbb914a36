#pragma once

// Encodes an 8-bit RGBA picture into ASTC blocks with libastcenc and writes it
// with its whole mipmap chain as a KTX 1.1 texture: 64-byte header, key/value
// data, then each level (largest first) as its imageSize and its blocks.

#include "rendering/RgbaPicture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velorama::pack {

using AstcPicture = RgbaPicture;

struct AstcKtxOptions {
    uint32_t blockEdge = 6;            // 4, 6 or 8
    bool srgb = true;                  // sRGB-encoded colour, else linear data
    bool fullChain = true;             // every level down to 1 x 1, else the top level only
    std::vector<uint8_t> keyValueData; // written as it is after the header
};

// The glInternalFormat of ASTC with square blocks of `edge` pixels.
uint32_t astcGlInternalFormat(uint32_t edge, bool srgb);

// The ASTC blocks of one picture. Throws std::invalid_argument for a block
// size other than 4, 6, 8 or a picture whose bytes do not match its size.
std::vector<uint8_t> encodeAstcBlocks(const AstcPicture& picture, uint32_t edge, bool srgb);

std::vector<uint8_t> writeAstcKtx(const AstcPicture& picture, const AstcKtxOptions& options);

// The KTX 1.1 layout around given level data (largest level first), written
// exactly as told, for fixtures whose block contents do not matter.
std::vector<uint8_t> writeKtxLevels(uint32_t width, uint32_t height, uint32_t glInternalFormat,
                                    const std::vector<std::vector<uint8_t>>& levels,
                                    const std::vector<uint8_t>& keyValueData = {});

// Zero-filled blocks for every level of a full chain of `edge`-pixel ASTC blocks.
std::vector<std::vector<uint8_t>> zeroAstcLevels(uint32_t width, uint32_t height, uint32_t edge);

} // namespace velorama::pack
