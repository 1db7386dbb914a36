#pragma once

// Writes bytes as an LZFSE stream of raw ("bvx-") blocks of at most 1 MiB and
// the end marker. Raw blocks are valid LZFSE, and the shipped payloads need no
// more than that.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velorama::pack {

constexpr size_t lzfseRawBlockLimit = size_t(1) << 20;

std::vector<uint8_t> writeRawLzfse(std::span<const uint8_t> bytes);

} // namespace velorama::pack
