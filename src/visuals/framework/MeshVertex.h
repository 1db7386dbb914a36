#pragma once

// The vertex record of the shipped meshes: in the GPU vertex buffers, in the
// sourced mesh and animation files and in the CPU copies of both. Its bytes are
// read as they lie, so the layout is fixed: position, normal and colour, four
// 32-bit floats each, 48 bytes with no gaps. All four position lanes are
// carried unchanged from the file.

#include "visuals/framework/Float4.h"

#include <cstddef>

namespace velorama {

struct MeshVertex {
    Float4 position;
    Float4 normal;
    Float4 color;

    bool operator==(const MeshVertex&) const = default;
};

static_assert(sizeof(MeshVertex) == 48);
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, normal) == 16);
static_assert(offsetof(MeshVertex, color) == 32);

} // namespace velorama
