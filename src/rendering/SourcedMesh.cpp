/*
 * Turns a mesh payload into a vertex block and, where it pays, an index block. The header's tag
 * picks the path: an indexed payload is cut in two, a multi-frame one is copied whole, and a
 * single frame is de-duplicated through a hash table. A payload shorter than its header gives
 * empty blocks without indices.
 */
#include "rendering/SourcedMesh.h"

#include "platform/LittleEndian.h"
#include "rendering/SourcedPayload.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velorama {

namespace {

using littleEndian::load32;


// Picks only the starting slot. Equality is decided by memcmp, so a collision costs extra probes
// and never merges different records. memcpy allows a record at any alignment.
uint64_t hashRecord(const uint8_t* record)
{
    uint64_t h = 0x243f6a8885a308d3ull;
    for (int i = 0; i < 6; ++i) {
        uint64_t w;
        std::memcpy(&w, record + 8 * i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

} // namespace

SourcedMeshBlocks readSourcedMesh(std::span<const uint8_t> payload, int64_t vertexCount, int64_t frameCount)
{
    SourcedMeshBlocks out;
    if (payload.size() < sourcedMeshHeaderSize) return out;
    const uint8_t* body = payload.data() + sourcedMeshHeaderSize;
    const size_t bodySize = payload.size() - sourcedMeshHeaderSize;

    if (load32(payload.data()) == SourcedPayload::vam2) {
        // Widened to 64 bits before multiplying, as a 32-bit count times 48 can overflow 32 bits.
        const size_t split = size_t(std::min<uint64_t>(uint64_t(load32(payload.data() + 8)) * sourcedVertexRecordSize,
                                                        bodySize));
        out.vertices.assign(body, body + split);
        out.indices.emplace(body + split, body + bodySize);
        return out;
    }
    if (frameCount != 1) {
        out.vertices.assign(body, body + bodySize);
        return out;
    }

    // An open-addressed table of positions in the unique block, keyed by the
    // record bytes it points at.
    const size_t records = bodySize / sourcedVertexRecordSize;
    // At least twice as many slots as records keeps some empty, so the probe loop ends. 100
    // records give 256 slots, and the power of two lets the mask replace a modulo.
    const size_t slotCount = std::bit_ceil(std::max<size_t>(16, records * 2));
    const size_t mask = slotCount - 1;
    constexpr uint32_t empty = UINT32_MAX;
    std::vector<uint32_t> slots(slotCount, empty);
    std::vector<uint8_t> unique;
    unique.reserve(records * sourcedVertexRecordSize);
    std::vector<uint8_t> indices;
    // vertexCount only sizes the reservation; the loop follows the bytes present.
    indices.reserve(size_t(std::clamp<int64_t>(vertexCount, 0, int64_t(records))) * 4);

    uint32_t uniqueCount = 0;
    for (size_t r = 0; r < records; ++r) {
        const uint8_t* record = body + r * sourcedVertexRecordSize;
        size_t slot = hashRecord(record) & mask;
        uint32_t index = empty;
        while (slots[slot] != empty) {
            if (std::memcmp(unique.data() + size_t(slots[slot]) * sourcedVertexRecordSize, record,
                            sourcedVertexRecordSize) == 0) {
                index = slots[slot];
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (index == empty) {
            // Numbers follow first occurrence: records A, B, A give indices 0, 1, 0.
            index = uniqueCount++;
            slots[slot] = index;
            unique.insert(unique.end(), record, record + sourcedVertexRecordSize);
        }
        const uint8_t le[4] = {uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16), uint8_t(index >> 24)};
        indices.insert(indices.end(), le, le + 4);
    }

    // Six records with four unique take 192 + 24 = 216 bytes against 288 and stay indexed; six
    // unique ones take 312 and go back as plain records.
    if (unique.size() + indices.size() >= bodySize) {
        out.vertices.assign(body, body + bodySize);
        return out;
    }
    out.vertices = std::move(unique);
    out.indices = std::move(indices);
    return out;
}

} // namespace velorama
