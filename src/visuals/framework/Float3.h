#pragma once

// Three 32-bit floats: points and velocities in a world's space. Packed (12
// bytes), unlike a GLSL vec3 in a uniform block; upload code pads it itself.

namespace velorama {

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool operator==(const Float3&) const = default;
};

static_assert(sizeof(Float3) == 12);

} // namespace velorama
