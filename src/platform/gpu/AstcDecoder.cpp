/*
 * Turns ASTC blocks into RGBA pixels with astcenc, one whole image per call. decodeAstcBlocks
 * checks its input, then borrows a context that codecFor hands over already locked. The lock lives
 * in the caller's frame, so the context stays exclusive until the call returns.
 */
#include "platform/gpu/AstcDecoder.h"

#include "platform/gpu/GpuTypes.h"

#include <astcenc.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace velorama::gpu {
namespace {

struct Codec {
    std::mutex mutex;
    astcenc_context* context = nullptr;
    ~Codec()
    {
        if (context) astcenc_context_free(context);
    }
};

// Contexts are costly to make (tables per block size), so each is made once.
Codec& codecFor(uint32_t edge, bool srgb, std::unique_lock<std::mutex>& hold)
{
    static std::array<Codec, 6> codecs;
    // Two slots per block size, linear first: edge 6 with sRGB gives 1 * 2 + 1 = 3. Any edge other
    // than 4 or 6 lands on the slots for 8, so the caller must have checked it.
    const size_t index = (edge == 4 ? 0 : edge == 6 ? 1 : 2) * 2 + (srgb ? 1 : 0);
    Codec& codec = codecs[index];
    // Locked before the context is looked at, so two first users cannot both build it.
    hold = std::unique_lock(codec.mutex);
    if (!codec.context) {
        astcenc_config config{};
        astcenc_error status = astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, edge, edge, 1,
                                                   ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
        if (status == ASTCENC_SUCCESS) status = astcenc_context_alloc(&config, 1, &codec.context);
        if (status != ASTCENC_SUCCESS)
            throw GpuError(std::string("No ASTC decoder: ") + astcenc_get_error_string(status));
    }
    return codec;
}

} // namespace

std::vector<uint8_t> decodeAstcBlocks(const uint8_t* blocks, size_t size, uint32_t width, uint32_t height,
                                      uint32_t edge, bool srgb)
{
    if (edge != 4 && edge != 6 && edge != 8) throw GpuError("Unknown ASTC block size");
    if (width == 0 || height == 0 || size != astcLevelSize(width, height, edge))
        throw GpuError("The ASTC blocks do not fit the image");
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // astcenc takes an array of slice pointers; with a depth of 1, the address of this one pointer
    // is that array.
    void* slice = pixels.data();
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, &slice};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::unique_lock<std::mutex> hold;
    Codec& codec = codecFor(edge, srgb, hold);
    const astcenc_error status = astcenc_decompress_image(codec.context, blocks, size, &image, &identity, 0);
    // Comes before the status check, so the shared context is reset for its next user after a
    // failed decode too.
    astcenc_decompress_reset(codec.context);
    if (status != ASTCENC_SUCCESS) throw GpuError(std::string("ASTC decoding failed: ") + astcenc_get_error_string(status));
    return pixels;
}

} // namespace velorama::gpu
