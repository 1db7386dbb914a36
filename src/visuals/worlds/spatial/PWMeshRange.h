#pragma once

// A span of a scene mesh's index buffer: three indices a triangle. A
// translucent primitive's range also carries the centre of its bounding box
// and its material, so the transparency layers can sort and shade primitives
// without touching vertex data; the two summary ranges leave both zero.

#include "visuals/framework/Float3.h"

#include <cstdint>

namespace velorama {

struct PWMeshRange {
    int64_t start = 0;
    int64_t count = 0;
    Float3 center;
    int64_t material = 0;

    bool operator==(const PWMeshRange&) const = default;
};

} // namespace velorama
