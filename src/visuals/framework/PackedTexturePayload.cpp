/*
 * Turns a stored payload file into a GPU texture. makeTexture() reads the file, decodePayload()
 * yields plain KTX bytes from either a bare KTX file or a compressed envelope, and verifyKtx()
 * holds those bytes against the index entry before the loader sees them. The finished texture is
 * compared with the entry once more. A failed check throws with its name in the message, while
 * file errors stay filesystem errors.
 */
#include "visuals/framework/PackedTexturePayload.h"

#include "platform/LittleEndian.h"
#include "platform/LzfseDecoder.h"
#include "platform/Sha256.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace velorama::PackedVisualTextures {
namespace {

using littleEndian::load32;
using littleEndian::load64;

GeneratedVisualBackendError failure(const char* check)
{
    return GeneratedVisualBackendError::resourceAllocation(std::string("packed texture: ") + check);
}

// Ties the GL format in the KTX header to the format number the index must carry and to the
// block's side in texels.
struct AstcRow {
    uint32_t glInternalFormat;
    uint64_t format;
    uint32_t edge;
};
constexpr AstcRow linearRows[] = {{0x93B0, 204, 4}, {0x93B4, 208, 6}, {0x93B7, 212, 8}};
constexpr AstcRow srgbRows[] = {{0x93D0, 186, 4}, {0x93D4, 190, 6}, {0x93D7, 194, 8}};

constexpr uint8_t ktxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

void verifyKtx(std::span<const uint8_t> ktx, const Entry& entry)
{
    // The header takes 64 bytes, and the header reads below rely on this test.
    if (ktx.size() < 64) throw failure("KTX integrity");
    if (Sha256::hex(Sha256::digest(ktx.data(), ktx.size())) != entry.sha256) throw failure("KTX integrity");
    if (std::memcmp(ktx.data(), ktxIdentifier, 12) != 0) throw failure("KTX integrity");

    const uint8_t* h = ktx.data();
    const AstcRow* row = nullptr;
    // The entry's srgb flag picks the table, so a linear file listed as sRGB finds no row.
    for (const auto& r : entry.srgb ? srgbRows : linearRows)
        if (!row && r.glInternalFormat == load32(h + 28)) row = &r;
    if (!row || row->format != entry.format) throw failure("KTX header");
    if (entry.width < 1 || entry.width > 8192 || entry.height < 1 || entry.height > 8192) throw failure("KTX header");
    int64_t chain = 1;
    // Counts the full chain down to 1: a longer side of 1024 halves ten times, so 11 levels are
    // required.
    for (int64_t side = std::max(entry.width, entry.height); side > 1; side >>= 1) ++chain;
    if (entry.levels != chain) throw failure("KTX header");
    // Twelve words from byte 12 to byte 59, compared exactly; the format lies at 28, width and
    // height at 36 and 40, the level count at 56.
    const uint32_t expected[] = {0x04030201, 0, 1, 0, row->glInternalFormat, 0x1908, uint32_t(entry.width),
                                 uint32_t(entry.height), 0, 0, 1, uint32_t(entry.levels)};
    for (size_t i = 0; i < std::size(expected); ++i)
        if (load32(h + 12 + 4 * i) != expected[i]) throw failure("KTX header");
    const uint32_t keyValueBytes = load32(h + 60);
    if (keyValueBytes > 65536) throw failure("KTX header");

    uint64_t offset = 64 + uint64_t(keyValueBytes);
    for (int64_t i = 0; i < entry.levels; ++i) {
        const uint32_t w = std::max<uint32_t>(1, uint32_t(entry.width) >> i);
        const uint32_t h2 = std::max<uint32_t>(1, uint32_t(entry.height) >> i);
        // Blocks are rounded up and take 16 bytes: a 10 by 10 level with edge 4 needs 3 by 3
        // blocks, 144 bytes, and a 1 by 1 level still needs one.
        const uint64_t size = uint64_t((w + row->edge - 1) / row->edge) * ((h2 + row->edge - 1) / row->edge) * 16;
        // The order matters: offset is known to lie within the data before it is subtracted, so
        // the unsigned differences cannot wrap, and the four length bytes are known to exist
        // before they are read.
        if (offset > ktx.size() || ktx.size() - offset < 4 || load32(h + offset) != size || ktx.size() - offset - 4 < size)
            throw failure("KTX mip layout");
        offset += 4 + size;
    }
    if (offset != ktx.size()) throw failure("KTX trailing bytes");
}

} // namespace

std::vector<uint8_t> decodePayload(std::span<const uint8_t> payload, const Entry& entry)
{
    // 48 bytes is the envelope's header: tag, version at 4, KTX length at 8, SHA-256 at 16; the
    // compressed data follows.
    if (payload.size() < 48 || payload.size() > maximumPayloadLength) throw failure("stored size");
    if (std::memcmp(payload.data(), "VAT1", 4) != 0) {
        verifyKtx(payload, entry);
        return std::vector<uint8_t>(payload.begin(), payload.end());
    }
    const uint32_t version = load32(payload.data() + 4);
    const uint64_t ktxLength = load64(payload.data() + 8);
    // Bounding the declared length here also bounds the allocation below.
    if (version != 1 || ktxLength < 64 || ktxLength > maximumPayloadLength) throw failure("envelope");
    // One byte of room past the declared length: a decoder stops when its buffer
    // is full, so only with room to spare does a stream that lost its end marker,
    // or runs on past the texture, show as a wrong length instead of passing.
    std::vector<uint8_t> ktx(ktxLength + 1);
    const size_t written = LzfseDecoder::decodeBuffer(payload.data() + 48, payload.size() - 48, ktx.data(), ktx.size());
    ktx.resize(ktxLength);
    const auto digest = Sha256::digest(ktx.data(), ktx.size());
    if (written != ktxLength || std::memcmp(digest.data(), payload.data() + 16, 32) != 0) throw failure("envelope integrity");
    // The envelope's digest comes from the payload itself; this call ties the bytes to the hash in
    // the index.
    verifyKtx(ktx, entry);
    return ktx;
}

std::shared_ptr<gpu::Texture> makeTexture(const std::filesystem::path& library, const Entry& entry,
                                          const TextureLoader& loader, uint32_t usage, uint32_t storageMode,
                                          const std::string& relativePath)
{
    const std::filesystem::path file = library / entry.file;
    const uint64_t size = std::filesystem::file_size(file);   // throws filesystem_error for a missing file
    if (size > maximumPayloadLength) throw failure("payload size");

    std::vector<uint8_t> payload(size);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(payload.data()), std::streamsize(size)) || in.gcount() != std::streamsize(size))
        throw std::filesystem::filesystem_error("Cannot read the packed texture", file,
                                                std::make_error_code(std::errc::io_error));
    const auto ktx = decodePayload(payload, entry);

    TextureLoaderOptions options;
    options.srgb = entry.srgb;
    options.textureUsage = usage;
    options.textureStorageMode = storageMode;
    // Named at creation: a GL object is labelled when it is made.
    auto texture = loader.newTextureWithData(ktx, options, "ASTC: " + relativePath);
    // A texture that came out with another size, level count or pixel format than the entry states
    // is reported as an error instead of returned.
    if (int64_t(texture->width()) != entry.width || int64_t(texture->height()) != entry.height ||
        int64_t(texture->mipmapLevelCount()) != entry.levels || uint64_t(texture->pixelFormat()) != entry.format)
        throw failure("GPU format changed");
    return texture;
}

} // namespace velorama::PackedVisualTextures
