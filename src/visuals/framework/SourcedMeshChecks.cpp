/*
 * Guards between raw mesh bytes and the code that indexes them. The decoder treats a bad range as
 * a caller's mistake and aborts, while the two checks return false for bad data, so a caller can
 * drop the model. Both checks share one finiteness test on the bits, and nothing keeps state.
 */
#include "visuals/framework/SourcedMeshChecks.h"

#include "platform/LittleEndian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>

namespace velorama {

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "readUInt32Values: %s\n", what);
    std::abort();
}

// Infinity and NaN are the floats whose exponent bits are all ones: 1.0 is 0x3F800000 and passes,
// infinity is 0x7F800000 and fails.
bool finiteBits(uint32_t bits) { return (bits & 0x7F800000u) != 0x7F800000u; }

bool finite(const Float4& v)
{
    for (float f : {v.x, v.y, v.z, v.w}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if (!finiteBits(bits)) return false;
    }
    return true;
}

} // namespace

std::vector<uint32_t> readUInt32Values(int64_t start, int64_t end, const uint8_t* bytes, int64_t baseOffset,
                                       int64_t extraOffset)
{
    if (start > end) fault("start above end");
    // An empty range returns before the pointer and offset tests, so null bytes are accepted here.
    if (start == end) return {};
    if (!bytes) fault("missing pointer");
    int64_t offset = 0;
    // Non-negative offsets keep INT64_MAX - offset from overflowing; the last test then bounds
    // offset + 4 * end.
    if (start < 0 || baseOffset < 0 || extraOffset < 0 || __builtin_add_overflow(baseOffset, extraOffset, &offset)
        || end > (INT64_MAX - offset) / 4)
        fault("offset overflow");
    std::vector<uint32_t> values;
    values.reserve(size_t(end - start));
    const uint8_t* p = bytes + offset + 4 * start;
    for (int64_t i = start; i < end; ++i, p += 4) values.push_back(littleEndian::load32(p));
    return values;
}

bool sourcedFloatsAreFinite(int64_t first, int64_t end, const uint8_t* stream)
{
    for (int64_t i = first; i < end; ++i)
        if (!finiteBits(littleEndian::load32(stream + 20 + 4 * i))) return false;
    return true;
}

bool isValidMeshGeometry(const std::vector<MeshVertex>& vertices, const std::vector<uint32_t>& indices)
{
    if (vertices.empty() || indices.empty()) return false;
    for (const MeshVertex& v : vertices)
        if (!finite(v.position) || !finite(v.normal) || !finite(v.color)) return false;
    for (uint32_t index : indices)
        if (index >= vertices.size()) return false;
    return true;
}

} // namespace velorama
