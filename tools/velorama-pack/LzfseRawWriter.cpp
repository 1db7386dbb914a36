#include "velorama-pack/LzfseRawWriter.h"

#include <algorithm>

namespace velorama::pack {

namespace {
void appendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}
} // namespace

std::vector<uint8_t> writeRawLzfse(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out;
    const size_t blocks = (bytes.size() + lzfseRawBlockLimit - 1) / lzfseRawBlockLimit;
    out.reserve(bytes.size() + 8 * blocks + 4);
    for (size_t at = 0; at < bytes.size(); at += lzfseRawBlockLimit) {
        const size_t n = std::min(lzfseRawBlockLimit, bytes.size() - at);
        out.insert(out.end(), {'b', 'v', 'x', '-'});
        appendU32(out, uint32_t(n));
        out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

} // namespace velorama::pack
