#pragma once

// Writes an animated mesh as a JEL1 stream: the header (magic, vertex count,
// index count, frame count, cycle length), every frame's vertex records one
// frame after another, then the indices shared by all frames.

#include "visuals/framework/MeshVertex.h"

#include <cstdint>
#include <vector>

namespace velorama::pack {

struct SourcedAnimation {
    uint32_t vertexCount = 0;
    uint32_t frames = 0;
    float duration = 1.0f;
    std::vector<MeshVertex> records;   // vertexCount × frames, frame by frame
    std::vector<uint32_t> indices;
};

// Throws std::invalid_argument when the records are not vertexCount × frames.
std::vector<uint8_t> writeJel1(const SourcedAnimation& animation);

} // namespace velorama::pack
