/*
 * Turns one animated mesh into a single byte vector. The record count is checked first, so a
 * mismatched animation throws before a byte is written; the rest is appended strictly in stream
 * order.
 */
#include "velorama-pack/SourcedAnimationWriter.h"

#include "platform/LittleEndian.h"
#include "rendering/SourcedPayload.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <cstring>
#include <stdexcept>

namespace velorama::pack {

std::vector<uint8_t> writeJel1(const SourcedAnimation& animation)
{
    if (animation.records.size() != size_t(animation.vertexCount) * animation.frames)
        throw std::invalid_argument("an animation holds vertexCount records per frame");
    std::vector<uint8_t> out;
    // 20 is the header: five four-byte words.
    out.reserve(20 + animation.records.size() * sizeof(MeshVertex) + animation.indices.size() * 4);
    littleEndian::append32(out, SourcedPayload::jel1);
    littleEndian::append32(out, animation.vertexCount);
    littleEndian::append32(out, uint32_t(animation.indices.size()));
    littleEndian::append32(out, animation.frames);
    // Carries the float's bit pattern unchanged into a word, so 1.0f goes out as 0x3F800000 in
    // little-endian order.
    uint32_t duration;
    std::memcpy(&duration, &animation.duration, 4);
    littleEndian::append32(out, duration);
    appendRecords(out, animation.records);
    for (uint32_t index : animation.indices) littleEndian::append32(out, index);
    return out;
}

} // namespace velorama::pack
