/*
 * Frames bytes as a stream of uncompressed blocks, in input order, and closes it with an end
 * marker.
 */
#include "velorama-pack/LzfseRawWriter.h"

#include "platform/LittleEndian.h"

#include <algorithm>

namespace velorama::pack {

std::vector<uint8_t> writeRawLzfse(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out;
    const size_t blocks = (bytes.size() + lzfseRawBlockLimit - 1) / lzfseRawBlockLimit;
    // Each block adds 8 bytes, a tag and a 32-bit length, and the end marker 4: 1 MiB plus one
    // byte makes two blocks and 20 extra bytes. Empty input gives the marker alone.
    out.reserve(bytes.size() + 8 * blocks + 4);
    for (size_t at = 0; at < bytes.size(); at += lzfseRawBlockLimit) {
        const size_t n = std::min(lzfseRawBlockLimit, bytes.size() - at);
        out.insert(out.end(), {'b', 'v', 'x', '-'});
        littleEndian::append32(out, uint32_t(n));
        out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

} // namespace velorama::pack
