/*
 * Compresses RGBA pictures into ASTC blocks and lays them out as a KTX 1.1 texture. writeAstcKtx()
 * looks up the format code, then halves the picture level by level, encodes each one and hands the
 * results to writeKtxLevels(), which only arranges bytes and checks nothing. zeroAstcLevels()
 * gives level data of matching sizes without running the encoder. Both ways of sizing a level rest
 * on the same rule: a block takes 16 bytes whatever its edge, and a block only partly covered
 * counts in full.
 */
#include "velorama-pack/AstcKtxWriter.h"

#include "platform/LittleEndian.h"

#include <astcenc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace velorama::pack {

uint32_t astcGlInternalFormat(uint32_t edge, bool srgb)
{
    switch (edge) {
    case 4: return srgb ? 0x93D0 : 0x93B0;
    case 6: return srgb ? 0x93D4 : 0x93B4;
    case 8: return srgb ? 0x93D7 : 0x93B7;
    default: throw std::invalid_argument("ASTC blocks are 4, 6 or 8 pixels wide here");
    }
}

std::vector<uint8_t> encodeAstcBlocks(const AstcPicture& picture, uint32_t edge, bool srgb)
{
    // Called only for its exception on an unsupported edge; the code it returns is not needed
    // here.
    astcGlInternalFormat(edge, srgb);
    // Widening to size_t comes first, since 65536 * 65536 would wrap to 0 in 32 bits.
    if (picture.width == 0 || picture.height == 0 || picture.rgba.size() != size_t(picture.width) * picture.height * 4)
        throw std::invalid_argument("The picture's bytes do not match its size");
    astcenc_config config{};
    astcenc_error status = astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, edge, edge, 1,
                                               ASTCENC_PRE_FAST, 0, &config);
    // Stays null unless the allocation runs; the shared status lets one check report whichever
    // step failed first.
    astcenc_context* raw = nullptr;
    if (status == ASTCENC_SUCCESS) status = astcenc_context_alloc(&config, 1, &raw);
    if (status != ASTCENC_SUCCESS) throw std::runtime_error(std::string("ASTC encoder: ") + astcenc_get_error_string(status));
    // Frees the context on every way out, including the exceptions below.
    std::unique_ptr<astcenc_context, void (*)(astcenc_context*)> context(raw, astcenc_context_free);

    // Rounds up: 100 pixels with an edge of 6 need 105 / 6 = 17 blocks.
    const size_t blocksX = (picture.width + edge - 1) / edge;
    const size_t blocksY = (picture.height + edge - 1) / edge;
    std::vector<uint8_t> blocks(blocksX * blocksY * 16);
    void* slice = const_cast<uint8_t*>(picture.rgba.data());
    astcenc_image image{picture.width, picture.height, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    // Index 0 is the only valid one, as the context was allocated for a single thread. Each call
    // has a fresh context, so no reset between pictures is needed.
    status = astcenc_compress_image(context.get(), &image, &identity, blocks.data(), blocks.size(), 0);
    if (status != ASTCENC_SUCCESS) throw std::runtime_error(std::string("ASTC encoder: ") + astcenc_get_error_string(status));
    return blocks;
}

std::vector<uint8_t> writeKtxLevels(uint32_t width, uint32_t height, uint32_t glInternalFormat,
                                    const std::vector<std::vector<uint8_t>>& levels,
                                    const std::vector<uint8_t>& keyValueData)
{
    std::vector<uint8_t> out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // These 13 words of 4 bytes follow the 12 identifier bytes, which makes the 64-byte header;
    // their order is fixed by the format.
    for (uint32_t value : {0x04030201u, 0u, 1u, 0u, glInternalFormat, 0x1908u, width, height, 0u, 0u, 1u,
                           uint32_t(levels.size()), uint32_t(keyValueData.size())})
        littleEndian::append32(out, value);
    out.insert(out.end(), keyValueData.begin(), keyValueData.end());
    for (const auto& level : levels) {
        // No padding follows a level: ASTC data is a multiple of 16 bytes, so the next size field
        // stays on a 4-byte border as long as the key/value data keeps to one too.
        littleEndian::append32(out, uint32_t(level.size()));
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> zeroAstcLevels(uint32_t width, uint32_t height, uint32_t edge)
{
    std::vector<std::vector<uint8_t>> levels;
    // Each side halves on its own and stops at 1: 5 x 3 is followed by 2 x 1 and 1 x 1. The edge
    // is not checked here and must not be 0, since it divides.
    for (uint32_t w = width, h = height;; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        levels.emplace_back(size_t((w + edge - 1) / edge) * ((h + edge - 1) / edge) * 16, 0);
        if (w == 1 && h == 1) break;
    }
    return levels;
}

std::vector<uint8_t> writeAstcKtx(const AstcPicture& picture, const AstcKtxOptions& options)
{
    const uint32_t internalFormat = astcGlInternalFormat(options.blockEdge, options.srgb);
    uint32_t count = 1;
    // The longer side decides the count: 100, 50, 25, 12, 6, 3, 1 makes 7 levels.
    if (options.fullChain)
        for (uint32_t side = std::max(picture.width, picture.height); side > 1; side >>= 1) ++count;
    std::vector<std::vector<uint8_t>> levels;
    AstcPicture level = picture;
    for (uint32_t i = 0; i < count; ++i) {
        // Each level is made from the one before, and the same sRGB flag goes to the halving and
        // the encoder so that both read the colours alike.
        if (i > 0) level = halveRgbaPicture(level, options.srgb);
        levels.push_back(encodeAstcBlocks(level, options.blockEdge, options.srgb));
    }
    return writeKtxLevels(picture.width, picture.height, internalFormat, levels, options.keyValueData);
}

} // namespace velorama::pack
