/*
 * Keeps the tables that turn the layer's own enumerations into GL's and into facts callers can
 * use. A format's row holds both its public description and its GL storage, and pixelFormatInfo
 * and glPixelFormat hand out references to the two halves of the same row, so the views cannot
 * drift apart. The ASTC helpers work out block edges and level sizes, since the bytes per pixel in
 * the rows do not describe compressed data. Lookups do not throw for a value outside the
 * enumeration: each has a fallback result.
 */
#include "platform/gpu/GpuTypes.h"

#include "platform/gpu/GlResources.h"

#include <epoxy/gl.h>

namespace velorama::gpu {

namespace {

// One row per format: what callers see and how GL stores it, written once.
struct FormatEntry {
    PixelFormatInfo info;
    GlPixelFormat gl;
    // Whether shaders may write a format is derived from imageFormat instead of being passed
    // separately: rgba8 gives GL_RGBA8 and becomes writable, rgba8s gives 0 and does not.
    FormatEntry(uint32_t internalFormat, uint32_t clientFormat, uint32_t clientType, uint32_t bytesPerPixel,
                uint32_t imageFormat, bool isDepth, bool hasStencil, const char* name, bool isInteger = false)
        : info{bytesPerPixel, isDepth, hasStencil, name, isInteger, imageFormat != 0},
          gl{internalFormat, clientFormat, clientType, imageFormat}
    {
    }
};

// The rows are function-local statics, built once on the first call; C++ makes that initialisation
// thread-safe, so worker threads may look formats up too. The returned reference stays valid until
// static destruction.
const FormatEntry& formatEntry(PixelFormat format)
{
    static const FormatEntry invalid{0, 0, 0, 0, 0, false, false, "invalid"};
    static const FormatEntry r8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, GL_R8, false, false, "r8Unorm"};
    static const FormatEntry rg8{GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, GL_RG8, false, false, "rg8Unorm"};
    static const FormatEntry rgba8{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA8, false, false, "rgba8Unorm"};
    // The image format is 0 because GL has no sRGB format for image load/store.
    static const FormatEntry rgba8s{GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "rgba8Unorm_srgb"};
    // GL has no BGRA storage format, so this row shares GL_RGBA8 with rgba8 and differs only in
    // the client format: the driver swaps red and blue on upload and read-back.
    static const FormatEntry bgra8{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, GL_RGBA8, false, false, "bgra8Unorm"};
    static const FormatEntry bgra8s{GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, false, false, "bgra8Unorm_srgb"};
    // With the _REV type red sits in the lowest ten bits of the 32-bit word and alpha in the top
    // two.
    static const FormatEntry rgb10a2{GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, GL_RGB10_A2, false, false, "rgb10a2Unorm"};
    static const FormatEntry rg11b10{GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, GL_R11F_G11F_B10F, false, false, "rg11b10Float"};
    static const FormatEntry r16f{GL_R16F, GL_RED, GL_HALF_FLOAT, 2, GL_R16F, false, false, "r16Float"};
    static const FormatEntry rg16f{GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, GL_RG16F, false, false, "rg16Float"};
    static const FormatEntry rgba16f{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, GL_RGBA16F, false, false, "rgba16Float"};
    // Integer textures need a client format of the _INTEGER kind; GL rejects transfers with plain
    // GL_RED. The trailing true sets isInteger.
    static const FormatEntry r32u{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, GL_R32UI, false, false, "r32Uint", true};
    static const FormatEntry r32f{GL_R32F, GL_RED, GL_FLOAT, 4, GL_R32F, false, false, "r32Float"};
    static const FormatEntry rg32f{GL_RG32F, GL_RG, GL_FLOAT, 8, GL_RG32F, false, false, "rg32Float"};
    static const FormatEntry rgba32f{GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, GL_RGBA32F, false, false, "rgba32Float"};
    static const FormatEntry d32f{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 0, true, false, "depth32Float"};
    static const FormatEntry d24s8{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, true, true, "depth24Unorm_stencil8"};
    // A pixel is 8 bytes here: a 32-bit float depth, then a 32-bit word with the stencil in its
    // low 8 bits.
    static const FormatEntry d32fs8{GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 0, true, true, "depth32Float_stencil8"};
    // For the ASTC rows, the client format, type and 4 bytes per pixel describe decoded pixels;
    // the size of the stored blocks comes from astcLevelSize.
    static const FormatEntry astc4{GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc4x4_ldr"};
    static const FormatEntry astc6{GL_COMPRESSED_RGBA_ASTC_6x6_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc6x6_ldr"};
    static const FormatEntry astc8{GL_COMPRESSED_RGBA_ASTC_8x8_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc8x8_ldr"};
    static const FormatEntry astc4s{GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc4x4_srgb"};
    static const FormatEntry astc6s{GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc6x6_srgb"};
    static const FormatEntry astc8s{GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false, "astc8x8_srgb"};
    // There is no default case, so a compiler with switch warnings on can point out a new format
    // that lacks a row. A value outside the enumeration falls through to the invalid row.
    switch (format) {
    case PixelFormat::invalid: return invalid;
    case PixelFormat::astc4x4_ldr: return astc4;
    case PixelFormat::astc6x6_ldr: return astc6;
    case PixelFormat::astc8x8_ldr: return astc8;
    case PixelFormat::astc4x4_srgb: return astc4s;
    case PixelFormat::astc6x6_srgb: return astc6s;
    case PixelFormat::astc8x8_srgb: return astc8s;
    case PixelFormat::r8Unorm: return r8;
    case PixelFormat::rg8Unorm: return rg8;
    case PixelFormat::rgba8Unorm: return rgba8;
    case PixelFormat::rgba8Unorm_srgb: return rgba8s;
    case PixelFormat::bgra8Unorm: return bgra8;
    case PixelFormat::bgra8Unorm_srgb: return bgra8s;
    case PixelFormat::rgb10a2Unorm: return rgb10a2;
    case PixelFormat::rg11b10Float: return rg11b10;
    case PixelFormat::r16Float: return r16f;
    case PixelFormat::rg16Float: return rg16f;
    case PixelFormat::rgba16Float: return rgba16f;
    case PixelFormat::r32Uint: return r32u;
    case PixelFormat::r32Float: return r32f;
    case PixelFormat::rg32Float: return rg32f;
    case PixelFormat::rgba32Float: return rgba32f;
    case PixelFormat::depth32Float: return d32f;
    case PixelFormat::depth24Unorm_stencil8: return d24s8;
    case PixelFormat::depth32Float_stencil8: return d32fs8;
    }
    return invalid;
}

} // namespace

const PixelFormatInfo& pixelFormatInfo(PixelFormat format) { return formatEntry(format).info; }

const GlPixelFormat& glPixelFormat(PixelFormat format) { return formatEntry(format).gl; }

// A result of 0 also means "not ASTC"; test for it before passing the edge to astcLevelSize, which
// divides by it.
uint32_t astcBlockEdge(PixelFormat format)
{
    switch (format) {
    case PixelFormat::astc4x4_ldr:
    case PixelFormat::astc4x4_srgb: return 4;
    case PixelFormat::astc6x6_ldr:
    case PixelFormat::astc6x6_srgb: return 6;
    case PixelFormat::astc8x8_ldr:
    case PixelFormat::astc8x8_srgb: return 8;
    default: return 0;
    }
}

bool isAstcSrgb(PixelFormat format)
{
    return format == PixelFormat::astc4x4_srgb || format == PixelFormat::astc6x6_srgb || format == PixelFormat::astc8x8_srgb;
}

// Partly covered blocks count whole, so both divisions round up. A 10 x 10 level with edge 6 gives
// (10 + 5) / 6 = 2 blocks each way, hence 2 * 2 * 16 = 64 bytes; a 1 x 1 mip still takes 16.
size_t astcLevelSize(uint32_t width, uint32_t height, uint32_t edge)
{
    return size_t((width + edge - 1) / edge) * size_t((height + edge - 1) / edge) * 16;
}

// Returns string literals, never null, so the result can be kept or printed without a check.
const char* shaderStageName(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::vertex: return "vertex";
    case ShaderStage::fragment: return "fragment";
    case ShaderStage::compute: return "compute";
    }
    return "unknown";
}

uint32_t glTextureTarget(TextureType type)
{
    switch (type) {
    case TextureType::type2D: return GL_TEXTURE_2D;
    case TextureType::type2DMultisample: return GL_TEXTURE_2D_MULTISAMPLE;
    case TextureType::type2DArray: return GL_TEXTURE_2D_ARRAY;
    case TextureType::type3D: return GL_TEXTURE_3D;
    case TextureType::typeCube: return GL_TEXTURE_CUBE_MAP;
    }
    return GL_TEXTURE_2D;
}

} // namespace velorama::gpu
