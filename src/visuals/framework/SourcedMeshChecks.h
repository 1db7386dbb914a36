#pragma once

// The checks the shipped-mesh loaders run over file bytes before anything
// reaches the GPU. Main thread only; none of them throws.

#include "visuals/framework/MeshVertex.h"

#include <cstdint>
#include <vector>

namespace velorama {

// The unsigned 32-bit little-endian values at bytes + baseOffset + extraOffset
// + 4·i for i from `start` up to but excluding `end`, bit for bit. A start
// above the end, a negative or overflowing offset or a missing pointer is a
// programming fault and stops the program.
std::vector<uint32_t> readUInt32Values(int64_t start, int64_t end, const uint8_t* bytes, int64_t baseOffset,
                                       int64_t extraOffset);

// Whether every 32-bit float at stream + 20 + 4·i, for i from `first` up to
// but excluding `end`, is finite (its exponent is not all ones). True for an
// empty range.
bool sourcedFloatsAreFinite(int64_t first, int64_t end, const uint8_t* stream);

// False when either list is empty, any of the twelve floats of a vertex is not
// finite, or an index is not below the vertex count.
bool isValidMeshGeometry(const std::vector<MeshVertex>& vertices, const std::vector<uint32_t>& indices);

} // namespace velorama
