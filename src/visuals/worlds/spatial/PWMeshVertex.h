#pragma once

// One vertex of a procedural world's static scene mesh, as the world shaders
// read it: a plain array of these records bound as one vertex buffer.
//
//   position  xyz world position, w the primitive's material number
//   normal    xyz unit normal,    w the primitive's normal parameter
//   color     rgb linear colour,  w the primitive's colour parameter
//   detail    xy surface coordinates u, v in 0...1, zw the primitive's two detail values

#include "visuals/framework/Float4.h"

#include <cstddef>

namespace velorama {

struct PWMeshVertex {
    Float4 position;
    Float4 normal;
    Float4 color;
    Float4 detail;

    bool operator==(const PWMeshVertex&) const = default;
};

static_assert(sizeof(PWMeshVertex) == 64);
static_assert(offsetof(PWMeshVertex, position) == 0);
static_assert(offsetof(PWMeshVertex, normal) == 16);
static_assert(offsetof(PWMeshVertex, color) == 32);
static_assert(offsetof(PWMeshVertex, detail) == 48);

} // namespace velorama
