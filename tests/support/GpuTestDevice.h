#pragma once

// Headless GPU devices for tests: Mesa's software rasteriser through SDL's
// offscreen driver, chosen here when the environment names no driver.

#include "platform/gpu/GlDevice.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace velorama::testing {

inline std::unique_ptr<gpu::GlDevice> makeHeadlessDevice()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return gpu::GlDevice::createHeadless();
}

// GLSL files that exist only for tests (vrama_test_*).
inline std::filesystem::path testShadersDirectory()
{
    return std::filesystem::path(VELORAMA_SOURCE_DIR) / "tests" / "support" / "shaders";
}

// IEEE half to float, for reading rgba16Float targets back.
inline float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ff;
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : (sign ? -INFINITY : INFINITY);
    const uint32_t bits = sign | uint32_t(exponent - 15 + 127) << 23 | mantissa << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace velorama::testing
