#pragma once

// Mesh payloads. Header: four unsigned 32-bit numbers, (VAM1, 1, V, F) for V
// records per frame and F frames, or (VAM2, 2, U, V) for U unique records and V
// indices. A record is 48 bytes: position, normal, colour, four floats each
// (the MeshVertex layout).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

struct SourcedMeshBlocks {
    std::vector<uint8_t> vertices;                  // 48-byte records
    std::optional<std::vector<uint8_t>> indices;    // unsigned 32-bit little-endian
};

constexpr size_t sourcedVertexRecordSize = 48;
constexpr size_t sourcedMeshHeaderSize = 16;

// Splits a payload into its vertex block and index block. VAM2 is split at
// 16 + 48·U. A single-frame VAM1 (`frameCount` 1) is de-duplicated by all 48
// record bytes (so +0 and −0 stay apart), first occurrence first, and the index
// form is kept only when strictly smaller than the plain records; multi-frame
// VAM1 comes back as its body. Payloads the manifest checks would refuse still
// give blocks inside the payload: a short VAM2 is cut, a partial record dropped.
SourcedMeshBlocks readSourcedMesh(std::span<const uint8_t> payload, int64_t vertexCount, int64_t frameCount);

} // namespace velorama
