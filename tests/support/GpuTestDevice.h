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
#include <vector>
#include "SourceTree.h"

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

// The red, green and blue of `pixels` rgba16Float pixels read back from a target.
inline std::vector<float> rgbOfHalfPixels(const std::vector<uint8_t>& rgba16, size_t pixels)
{
    std::vector<float> rgb(pixels * 3);
    for (size_t p = 0; p < pixels; ++p) {
        for (size_t c = 0; c < 3; ++c) {
            uint16_t h;
            std::memcpy(&h, rgba16.data() + p * 8 + c * 2, 2);
            rgb[p * 3 + c] = halfToFloat(h);
        }
    }
    return rgb;
}

// Every channel of a half-float picture read back from the GPU, in its byte order.
inline std::vector<float> halfValues(const std::vector<uint8_t>& bytes)
{
    std::vector<float> values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i) {
        uint16_t h;
        std::memcpy(&h, bytes.data() + i * 2, 2);
        values[i] = halfToFloat(h);
    }
    return values;
}

// Float to IEEE half, rounded to nearest (ties to even) as GPUs store it; a
// mantissa that rounds up carries into the exponent. Tiny values become zero.
inline uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = bits & 0x7fffff;
    if (f == 0.0f || exponent <= 0) return sign;
    if (exponent >= 31) return uint16_t(sign | 0x7c00);
    const uint32_t kept = mantissa >> 13, dropped = mantissa & 0x1fff;
    const uint32_t roundUp = dropped > 0x1000 || (dropped == 0x1000 && (kept & 1)) ? 1 : 0;
    const uint32_t magnitude = (uint32_t(exponent) << 10) + kept + roundUp;   // a carry raises the exponent
    return uint16_t(sign | std::min<uint32_t>(magnitude, 0x7c00));
}

} // namespace velorama::testing
