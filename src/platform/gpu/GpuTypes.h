#pragma once

// The vocabulary of the GPU layer: formats, storage, fixed-function settings and
// the small geometry records that commands carry. Enumerations have explicit raw
// values because pipeline fingerprints store them.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velorama::gpu {

// A failure the GPU reports: a shader that does not compile, a resource it cannot make.
class GpuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A shader whose source does not compile or link: trying again cannot help.
class ShaderCompileError : public GpuError {
public:
    using GpuError::GpuError;
};

enum class PixelFormat : uint32_t {
    invalid = 0,
    r8Unorm = 10,
    rg8Unorm = 30,
    rgba8Unorm = 70,
    rgba8Unorm_srgb = 71,
    bgra8Unorm = 80,
    bgra8Unorm_srgb = 81,
    rgb10a2Unorm = 90,
    rg11b10Float = 92,
    r16Float = 25,
    rg16Float = 65,
    rgba16Float = 115,
    r32Uint = 53,
    r32Float = 55,
    rg32Float = 105,
    rgba32Float = 125,
    depth32Float = 252,
    depth24Unorm_stencil8 = 255,
    depth32Float_stencil8 = 260,
    // Block-compressed (16 bytes a block), uploaded level by level through
    // Device::replaceCompressedLevel.
    astc4x4_srgb = 186,
    astc6x6_srgb = 190,
    astc8x8_srgb = 194,
    astc4x4_ldr = 204,
    astc6x6_ldr = 208,
    astc8x8_ldr = 212,
};

// The block edge in pixels of an ASTC format, 0 for every other format.
uint32_t astcBlockEdge(PixelFormat format);
bool isAstcSrgb(PixelFormat format);
// Bytes of one level of `width` x `height` pixels in an ASTC format with block edge `edge`.
size_t astcLevelSize(uint32_t width, uint32_t height, uint32_t edge);

// What callers need to know of a format. `bytesPerPixel` is the size of a pixel
// in uploads and read-back (0 only for the invalid format); compressed formats
// read back decoded, as 8-bit RGBA.
struct PixelFormatInfo {
    uint32_t bytesPerPixel = 0;
    bool isDepth = false;
    bool hasStencil = false;
    const char* name = "invalid";
    // Integer formats (texelFetch only): GL calls a texture incomplete, and reads 0
    // from it, when its filtering is linear, so they are always sampled nearest.
    bool isInteger = false;
    bool shaderWritable = false;   // usable for image load/store (textureUsageShaderWrite)
};
const PixelFormatInfo& pixelFormatInfo(PixelFormat format);

// Shared storage is mapped for the CPU for its whole life (`Buffer::contents`);
// private storage lives on the GPU only. Memoryless textures are render targets
// that exist only during a pass (a GL renderbuffer): never sampled, copied or read back.
enum class StorageMode : uint32_t { shared = 0, private_ = 2, memoryless = 3 };

enum class TextureType : uint32_t { type2D = 2, type2DMultisample = 4, type2DArray = 3, type3D = 7, typeCube = 5 };

enum TextureUsage : uint32_t {
    textureUsageShaderRead = 1,
    textureUsageShaderWrite = 2,
    textureUsageRenderTarget = 4,
};

enum class LoadAction : uint32_t { dontCare = 0, load = 1, clear = 2 };
// multisampleResolve writes the averaged samples into the attachment's resolve
// texture and discards the samples; storeAndMultisampleResolve keeps them too.
enum class StoreAction : uint32_t { dontCare = 0, store = 1, multisampleResolve = 2, storeAndMultisampleResolve = 3 };

enum class BlendFactor : uint32_t {
    zero = 0,
    one = 1,
    sourceColor = 2,
    oneMinusSourceColor = 3,
    sourceAlpha = 4,
    oneMinusSourceAlpha = 5,
    destinationColor = 6,
    oneMinusDestinationColor = 7,
    destinationAlpha = 8,
    oneMinusDestinationAlpha = 9,
    sourceAlphaSaturated = 10,
    blendColor = 11,
    oneMinusBlendColor = 12,
    blendAlpha = 13,
    oneMinusBlendAlpha = 14,
};
enum class BlendOperation : uint32_t { add = 0, subtract = 1, reverseSubtract = 2, min = 3, max = 4 };

enum ColorWriteMask : uint32_t {
    colorWriteNone = 0,
    colorWriteAlpha = 1,
    colorWriteBlue = 2,
    colorWriteGreen = 4,
    colorWriteRed = 8,
    colorWriteAll = 15,
};

enum class PrimitiveTopologyClass : uint32_t { unspecified = 0, point = 1, line = 2, triangle = 3 };
enum class PrimitiveType : uint32_t { point = 0, line = 1, lineStrip = 2, triangle = 3, triangleStrip = 4 };
enum class IndexType : uint32_t { uint16 = 0, uint32 = 1 };

enum class CompareFunction : uint32_t {
    never = 0, less = 1, equal = 2, lessEqual = 3, greater = 4, notEqual = 5, greaterEqual = 6, always = 7,
};
enum class CullMode : uint32_t { none = 0, front = 1, back = 2 };
enum class Winding : uint32_t { clockwise = 0, counterClockwise = 1 };

enum class SamplerMinMagFilter : uint32_t { nearest = 0, linear = 1 };
enum class SamplerMipFilter : uint32_t { notMipmapped = 0, nearest = 1, linear = 2 };
enum class SamplerAddressMode : uint32_t { clampToEdge = 0, mirrorClampToEdge = 1, repeat = 2, mirrorRepeat = 3, clampToZero = 4 };

enum class VertexFormat : uint32_t {
    invalid = 0,
    uchar4Normalized = 9,
    half2 = 25,
    half4 = 27,
    float1 = 28,
    float2 = 29,
    float3 = 30,
    float4 = 31,
    int1 = 32,
    uint1 = 36,
};
enum class VertexStepFunction : uint32_t { constant = 0, perVertex = 1, perInstance = 2 };

// Which later reads must see earlier shader writes. OpenGL tracks no hazards:
// put a barrier between a pass that writes a buffer or image and the pass that
// reads it, naming how the reader reads.
enum Barrier : uint32_t {
    barrierVertexAttributes = 1 << 0,
    barrierIndices = 1 << 1,
    barrierUniforms = 1 << 2,
    barrierTextureFetch = 1 << 3,
    barrierShaderImage = 1 << 4,
    barrierCommand = 1 << 5,
    barrierPixelBuffer = 1 << 6,
    barrierTextureUpdate = 1 << 7,
    barrierBufferUpdate = 1 << 8,
    barrierFramebuffer = 1 << 9,
    barrierShaderStorage = 1 << 10,
    barrierAll = 0x7ff,
};

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct Size3 {
    uint32_t width = 1, height = 1, depth = 1;
};
struct Origin3 {
    uint32_t x = 0, y = 0, z = 0;
};
struct Region {
    Origin3 origin;
    Size3 size;
};

// Rectangles have their origin at the top-left of the attachment, as do texture rows:
// row 0 of every texture is its top row, in memory, in read-back and in gl_FragCoord.
struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};
struct ScissorRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

enum class ShaderStage : uint32_t { vertex = 1, fragment = 2, compute = 3 };
const char* shaderStageName(ShaderStage stage);

enum class ImageAccess : uint32_t { read = 0, write = 1, readWrite = 2 };

// Per-stage binding slots onto GL's shared binding points (the rule is in Gpu.h):
// vertex slot n is binding n, fragment slot n is binding 16 + n.
inline constexpr uint32_t fragmentBindingOffset = 16;
constexpr uint32_t vertexBinding(uint32_t slot) { return slot; }
constexpr uint32_t fragmentBinding(uint32_t slot) { return fragmentBindingOffset + slot; }

// What a device offers, read once when it is made.
struct DeviceLimits {
    uint32_t maxColorAttachments = 8;
    uint32_t maxVertexAttributes = 16;
    uint32_t uniformBufferOffsetAlignment = 256;
    uint32_t storageBufferOffsetAlignment = 256;
    uint32_t maxComputeInvocations = 1024;
    uint32_t maxTextureSize = 16384;
    uint32_t maxSampleCount = 8;   // multisampled colour and depth textures
    bool samplersSkipSrgbDecode = true;   // SamplerDescriptor::decodesSrgb false is honoured
};

} // namespace velorama::gpu
