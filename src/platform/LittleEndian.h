#pragma once

// Little-endian integers in byte buffers, for the binary file formats. Loads
// may be unaligned; the caller has checked the bytes are there.

#include <cstdint>
#include <cstring>
#include <vector>

namespace velorama::littleEndian {

inline uint16_t load16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t load64(const uint8_t* p) { return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32; }

// Appends the low `bytes` bytes of `value`, lowest first.
inline void append(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

inline void append32(std::vector<uint8_t>& out, uint32_t value) { append(out, value, 4); }

} // namespace velorama::littleEndian
