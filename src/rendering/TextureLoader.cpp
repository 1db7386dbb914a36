/*
 * Turns KTX data and PNG files into GPU textures. The KTX path checks the header and every level's
 * size, then uploads the stored blocks unchanged. The PNG path decodes to RGBA through libpng,
 * uploads that as level 0 and, when mipmaps are wanted, halves the picture on the CPU for each
 * further level. Both share one descriptor builder for usage, storage and level count, and the
 * loader holds nothing between calls but its device reference.
 */
#include "rendering/TextureLoader.h"

#include "platform/LittleEndian.h"
#include "rendering/RgbaPicture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace velorama {
namespace {

// Counts the halvings of the longer side down to 1. For 300 x 200 the sides run 300, 150, 75, 37,
// 18, 9, 4, 2, 1, which makes 9 levels.
uint32_t fullChainLength(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

gpu::TextureDescriptor describe(gpu::PixelFormat format, uint32_t width, uint32_t height, uint32_t levels,
                                const TextureLoaderOptions& options)
{
    gpu::TextureDescriptor d = gpu::TextureDescriptor::texture2D(format, width, height,
                                                                 options.textureUsage.value_or(gpu::textureUsageShaderRead));
    d.mipmapLevelCount = levels;
    // Only the raw value of `shared` selects shared storage; an absent option or any other number
    // gives private.
    d.storageMode = options.textureStorageMode.value_or(uint32_t(gpu::StorageMode::private_)) == uint32_t(gpu::StorageMode::shared)
                        ? gpu::StorageMode::shared
                        : gpu::StorageMode::private_;
    return d;
}

// Each format appears once as `format` and once as `other`, so a row found by its stored format
// leads to the other colour space at the same block size.
struct AstcRow {
    uint32_t glInternalFormat;
    gpu::PixelFormat format;
    gpu::PixelFormat other;   // the same blocks in the other colour space
};
// A format without a row here is refused, so a new block size needs two rows, one for each colour
// space.
constexpr AstcRow astcRows[] = {
    {0x93B0, gpu::PixelFormat::astc4x4_ldr, gpu::PixelFormat::astc4x4_srgb},
    {0x93B4, gpu::PixelFormat::astc6x6_ldr, gpu::PixelFormat::astc6x6_srgb},
    {0x93B7, gpu::PixelFormat::astc8x8_ldr, gpu::PixelFormat::astc8x8_srgb},
    {0x93D0, gpu::PixelFormat::astc4x4_srgb, gpu::PixelFormat::astc4x4_ldr},
    {0x93D4, gpu::PixelFormat::astc6x6_srgb, gpu::PixelFormat::astc6x6_ldr},
    {0x93D7, gpu::PixelFormat::astc8x8_srgb, gpu::PixelFormat::astc8x8_ldr},
};

// libpng reports errors by jumping back; everything it fills lives here, on the
// heap, so nothing on the reading function's stack changes after setjmp.
struct PngRead {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[160] = "broken PNG data";
    RgbaPicture picture;
    std::vector<png_bytep> rows;
    // Runs on every way out of readPngFile, including a throw after libpng has jumped back, so
    // neither the libpng structures nor the file leak.
    ~PngRead()
    {
        png_destroy_read_struct(&png, &info, nullptr);
        if (file) std::fclose(file);
    }
};

// libpng requires that an error handler not return. The text is copied into PngRead first, cut to
// 159 characters, since the jump abandons this stack frame.
void pngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message ? message : "broken PNG data");
    png_longjmp(png, 1);
}

// The empty handler replaces libpng's default, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

} // namespace

std::vector<std::string> TextureLoaderOptions::keyValuePairs() const
{
    std::vector<std::string> pairs;
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    if (srgb) pairs.push_back("SRGB=" + flag(*srgb));
    if (generateMipmaps) pairs.push_back("generateMipmaps=" + flag(*generateMipmaps));
    if (origin)
        pairs.push_back(std::string("origin=") + (*origin == TextureLoaderOrigin::topLeft      ? "topLeft"
                                                 : *origin == TextureLoaderOrigin::bottomLeft ? "bottomLeft"
                                                                                               : "flippedVertically"));
    if (textureUsage) pairs.push_back("textureUsage=" + std::to_string(*textureUsage));
    if (textureStorageMode) pairs.push_back("textureStorageMode=" + std::to_string(*textureStorageMode));
    // Sorting goes by character code, so "SRGB=" comes ahead of the names that start with a small
    // letter.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The reason is set into a sentence that already has its full stop, so it should come without one.
TextureLoaderError::TextureLoaderError(const std::string& subject, const std::string& reason)
    : std::runtime_error("The texture \"" + subject + "\" could not be loaded: " + reason + ".")
{
}

std::shared_ptr<gpu::Texture> TextureLoader::newTextureWithData(std::span<const uint8_t> ktx,
                                                                const TextureLoaderOptions& options,
                                                                const std::string& label) const
{
    using littleEndian::load32;
    static constexpr uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    auto fail = [](const std::string& reason) { return TextureLoaderError("KTX data", reason); };
    // The 64 bytes are the identifier and thirteen 32-bit words; with this check passed, the
    // header loads up to offset 60 stay in bounds.
    if (ktx.size() < 64 || std::memcmp(ktx.data(), identifier, 12) != 0) throw fail("not a KTX 1.1 texture");
    const uint8_t* h = ktx.data();
    // A file written in the opposite byte order would read 0x01020304 here.
    if (load32(h + 12) != 0x04030201) throw fail("byte order not supported");
    const AstcRow* row = nullptr;
    for (const auto& r : astcRows)
        if (r.glInternalFormat == load32(h + 28)) row = &r;
    if (!row) throw fail("not an ASTC texture");
    const uint32_t width = load32(h + 36), height = load32(h + 40);
    if (width == 0 || height == 0 || width > maximumFileSide || height > maximumFileSide) throw fail("size out of range");
    // Depth may be 0 or 1, there must be no array elements, and exactly one face, which rules out
    // volumes, arrays and cube maps.
    if (load32(h + 44) > 1 || load32(h + 48) != 0 || load32(h + 52) != 1) throw fail("not a single 2D texture");
    // A stored count of 0 is treated as a single level.
    const uint32_t levels = std::max(1u, load32(h + 56));
    if (levels > fullChainLength(width, height)) throw fail("too many levels");

    gpu::PixelFormat format = row->format;
    // Only the format's label changes, not the blocks: astc4x4_srgb data with `srgb` false becomes
    // astc4x4_ldr. An absent option keeps the stored colour space.
    if (options.srgb && *options.srgb != gpu::isAstcSrgb(format)) format = row->other;
    const uint32_t edge = gpu::astcBlockEdge(format);

    // The whole layout is checked before the GPU is asked for anything.
    std::vector<std::span<const uint8_t>> blocks;
    // Skips the key and value data, whose length stands at offset 60. The sum may lie past the end
    // of the data, which the loop tests first.
    size_t offset = 64 + size_t(load32(h + 60));
    for (uint32_t i = 0; i < levels; ++i) {
        const size_t expected = gpu::astcLevelSize(std::max(1u, width >> i), std::max(1u, height >> i), edge);
        // The order of the tests matters: the offset must be inside the data before the
        // subtraction, and 4 bytes must remain before the stored size is loaded.
        if (offset > ktx.size() || ktx.size() - offset < 4 || load32(h + offset) != expected ||
            ktx.size() - offset - 4 < expected)
            throw fail("level " + std::to_string(i) + " does not match its size");
        blocks.push_back(ktx.subspan(offset + 4, expected));
        // ASTC blocks are 16 bytes each, so a level always ends on a 4-byte boundary and no
        // padding has to be skipped.
        offset += 4 + expected;
    }
    gpu::TextureDescriptor d = describe(format, width, height, levels, options);
    d.label = label;
    auto texture = device_.makeTexture(d);
    // The spans still point into the caller's `ktx`, which therefore has to stay alive until these
    // calls are done.
    for (uint32_t i = 0; i < levels; ++i) device_.replaceCompressedLevel(*texture, i, blocks[i].data(), blocks[i].size());
    return texture;
}

RgbaPicture TextureLoader::readPngFile(const std::filesystem::path& file, bool flipped)
{
    const std::string name = file.string();
    auto read = std::make_unique<PngRead>();
    read->file = std::fopen(file.c_str(), "rb");
    if (!read->file) throw TextureLoaderError(name, std::strerror(errno));
    uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, read->file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        throw TextureLoaderError(name, "not a PNG file");
    read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read.get(), pngError, pngWarning);
    if (read->png) read->info = png_create_info_struct(read->png);
    if (!read->info) throw TextureLoaderError(name, "no memory for the PNG reader");
    PngRead* state = read.get();
    // A libpng error in any call below comes back here with a nonzero result and leaves as an
    // exception. `state` is set before setjmp and not changed after it, so it is still valid then.
    if (setjmp(png_jmpbuf(state->png))) throw TextureLoaderError(name, state->message);

    png_init_io(state->png, state->file);
    // The file position is already 8 bytes in, so libpng must be told not to look for the
    // signature again.
    png_set_sig_bytes(state->png, 8);
    // Our own limit is checked below with a clear message.
    png_set_user_limits(state->png, 0x7fffffff, 0x7fffffff);
    png_read_info(state->png, state->info);
    const uint32_t width = png_get_image_width(state->png, state->info);
    const uint32_t height = png_get_image_height(state->png, state->info);
    if (width == 0 || height == 0 || width > maximumFileSide || height > maximumFileSide)
        throw TextureLoaderError(name, "a side of " + std::to_string(std::max(width, height)) + " pixels is more than " +
                                           std::to_string(maximumFileSide));

    const int colorType = png_get_color_type(state->png, state->info);
    png_set_expand(state->png);   // palette to RGB, small grey depths to 8 bits, tRNS to alpha
    png_set_strip_16(state->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state->png);
    // Adds opaque alpha where the picture has none, so that every colour type ends up with four
    // bytes per pixel.
    png_set_add_alpha(state->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(state->png);
    // Brings the info up to date with the conversions above; without it the row size below would
    // still describe the file's own layout.
    png_read_update_info(state->png, state->info);
    // libpng writes this many bytes through each row pointer, so any other size would not fit the
    // rows laid out below.
    if (png_get_rowbytes(state->png, state->info) != size_t(width) * 4) throw TextureLoaderError(name, "unexpected PNG layout");

    state->picture.width = width;
    state->picture.height = height;
    // At the largest allowed size, 16384 x 16384, this is 1,073,741,824 bytes.
    state->picture.rgba.resize(size_t(width) * height * 4);
    state->rows.resize(height);
    // Flipping is done by the row pointers alone: with height 3, file row 0 lands in picture row
    // 2. The pointers lead into `rgba`, which must not be resized before reading ends.
    for (uint32_t y = 0; y < height; ++y)
        state->rows[y] = &state->picture.rgba[size_t(flipped ? height - 1 - y : y) * width * 4];
    png_read_image(state->png, state->rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels is still refused.
    png_read_end(state->png, nullptr);
    return std::move(state->picture);
}

std::shared_ptr<gpu::Texture> TextureLoader::newTextureWithContentsOfFile(const std::filesystem::path& file,
                                                                          const TextureLoaderOptions& options) const
{
    const std::string name = file.string();
    // The two origins have the same effect here: the last file row becomes row 0.
    const bool flipped = options.origin == TextureLoaderOrigin::bottomLeft || options.origin == TextureLoaderOrigin::flippedVertically;
    RgbaPicture level = readPngFile(file, flipped);
    const uint32_t width = level.width, height = level.height;
    const bool srgb = options.srgb.value_or(false);
    const uint32_t levels = options.generateMipmaps.value_or(false) ? fullChainLength(width, height) : 1;
    gpu::TextureDescriptor d = describe(srgb ? gpu::PixelFormat::rgba8Unorm_srgb : gpu::PixelFormat::rgba8Unorm, width,
                                        height, levels, options);
    d.label = name;
    auto texture = device_.makeTexture(d);
    for (uint32_t i = 0; i < levels; ++i) {
        // Each level is made from the one before it, so the loop has to go upwards, and a level
        // must be uploaded before it is replaced.
        if (i > 0) level = halveRgbaPicture(level, srgb);
        device_.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {level.width, level.height, 1}}, i, level.rgba.data(),
                              size_t(level.width) * 4);
    }
    return texture;
}

} // namespace velorama
