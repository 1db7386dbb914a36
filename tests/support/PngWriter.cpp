/*
 * Builds PNG streams in memory. Both public functions start from the signature and append chunks
 * through chunk(), which adds the length and checksum; IHDR comes first and IEND last. writePng
 * packs the pixels into an uncompressed zlib stream and saves the finished bytes, while
 * pngHeaderBytes returns its bytes with an empty IDAT. PNG fields are big-endian, but the block
 * lengths inside the zlib stream are little-endian.
 */
#include "support/PngWriter.h"

#include <array>
#include <fstream>

namespace velorama::testing {

namespace {

// The inversion on entry and on exit cancels between calls, so passing an earlier result as `crc`
// continues that checksum over further bytes.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length field counts the data alone, while the checksum covers the type and the data, hence
// `start` is taken after the length is written.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

} // namespace

bool writePng(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    if (rgb.size() != size_t(width) * height * 3) return false;
    // Scanlines with filter type 0.
    std::vector<uint8_t> raw;
    raw.reserve((size_t(width) * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + ptrdiff_t(size_t(y) * width * 3),
                   rgb.begin() + ptrdiff_t(size_t(y + 1) * width * 3));
    }

    // A zlib stream of stored blocks.
    std::vector<uint8_t> z{0x78, 0x01};
    uint32_t a = 1, b = 0;
    // Adler-32 over the unpacked scanlines, filter bytes included. Both sums stay below 65521, so
    // they fit the two 16-bit halves of the trailer.
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 and 4465, with
    // only the second marked final. The `offset == 0` test lets an empty picture still get its one
    // final block.
    for (size_t offset = 0; offset < raw.size() || offset == 0;) {
        const size_t length = std::min<size_t>(65535, raw.size() - offset);
        const bool last = offset + length >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(length));
        z.push_back(uint8_t(length >> 8));
        z.push_back(uint8_t(~length));
        z.push_back(uint8_t(~length >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(offset), raw.begin() + ptrdiff_t(offset + length));
        offset += length;
        if (last) break;
    }
    putBigEndian(z, (b << 16) | a);

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8-bit RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(file);
}

std::vector<uint8_t> pngHeaderBytes(uint32_t width, uint32_t height, uint8_t colourType, bool transparency)
{
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    chunk(png, "IHDR", header);
    if (colourType == 3) chunk(png, "PLTE", {0, 0, 0});
    // A palette takes one alpha byte per entry, and PLTE above has one entry; otherwise six bytes
    // give one 16-bit sample each for red, green and blue.
    if (transparency) chunk(png, "tRNS", colourType == 3 ? std::vector<uint8_t>{0} : std::vector<uint8_t>(6, 0));
    chunk(png, "IDAT", {});
    chunk(png, "IEND", {});
    return png;
}

} // namespace velorama::testing
