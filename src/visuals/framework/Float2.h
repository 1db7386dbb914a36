#pragma once

// Two 32-bit floats (a GLSL vec2): planar positions and velocities of retained
// world state.

namespace velorama {

struct Float2 {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Float2&) const = default;
};

static_assert(sizeof(Float2) == 8);

} // namespace velorama
