/*
 * Lays out mesh records as flat payloads: a header of four words, then the records copied in bulk,
 * then for the indexed form the indices word by word. Both writers go through appendRecords, as
 * the animation stream does.
 */
#include "velorama-pack/SourcedMeshWriter.h"

#include "platform/LittleEndian.h"
#include "rendering/SourcedPayload.h"

#include <cstring>
#include <stdexcept>

namespace velorama::pack {

void appendRecords(std::vector<uint8_t>& out, const std::vector<SourcedVertexRecord>& records)
{
    const size_t at = out.size();
    out.resize(at + records.size() * sizeof(SourcedVertexRecord));
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!records.empty()) std::memcpy(out.data() + at, records.data(), records.size() * sizeof(SourcedVertexRecord));
}

// The reserve sums below count on this size.
static_assert(sizeof(SourcedVertexRecord) == 48);

std::vector<uint8_t> writeVam1(const std::vector<SourcedVertexRecord>& records, uint32_t frames)
{
    // Zero is tested first so that the remainder never divides by it. Six records in two frames
    // pass and put 3 in the header.
    if (frames == 0 || records.size() % frames != 0)
        throw std::invalid_argument("a VAM1 payload holds the same number of records in every frame");
    std::vector<uint8_t> out;
    out.reserve(16 + records.size() * 48);
    littleEndian::append32(out, SourcedPayload::vam1);
    littleEndian::append32(out, 1);
    littleEndian::append32(out, uint32_t(records.size() / frames));
    littleEndian::append32(out, frames);
    appendRecords(out, records);
    return out;
}

std::vector<uint8_t> writeVam2(const std::vector<SourcedVertexRecord>& uniqueRecords,
                               const std::vector<uint32_t>& indices)
{
    std::vector<uint8_t> out;
    out.reserve(16 + uniqueRecords.size() * 48 + indices.size() * 4);
    littleEndian::append32(out, SourcedPayload::vam2);
    littleEndian::append32(out, 2);
    littleEndian::append32(out, uint32_t(uniqueRecords.size()));
    littleEndian::append32(out, uint32_t(indices.size()));
    appendRecords(out, uniqueRecords);
    for (uint32_t i : indices) littleEndian::append32(out, i);
    return out;
}

} // namespace velorama::pack
