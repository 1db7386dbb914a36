#pragma once

// Mesh payloads: VAM1 (V records per frame, F frames) and VAM2 (U unique
// records and V indices below U), records in the MeshVertex layout.

#include "visuals/framework/MeshVertex.h"

#include <cstdint>
#include <vector>

namespace velorama::pack {

using SourcedVertexRecord = MeshVertex;

// Appends the records' 48 bytes each as they lie (little-endian floats).
void appendRecords(std::vector<uint8_t>& out, const std::vector<SourcedVertexRecord>& records);

// `records` holds V·F records, frame by frame.
std::vector<uint8_t> writeVam1(const std::vector<SourcedVertexRecord>& records, uint32_t frames);
std::vector<uint8_t> writeVam2(const std::vector<SourcedVertexRecord>& uniqueRecords,
                               const std::vector<uint32_t>& indices);

} // namespace velorama::pack
