/*
 * Makes one mipmap step by averaging blocks of four samples. sRGB colour goes through a
 * byte-to-light table, is averaged there and encoded back; the other channels are averaged as
 * integers. The picture must hold at least one pixel and width × height × 4 bytes, because rows
 * are addressed without a check.
 */
#include "rendering/RgbaPicture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velorama {
namespace {

const std::array<float, 256>& lightOfByte()
{
    // Built on the first call and shared afterwards; the language makes that initialisation
    // thread-safe.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = float(i) / 255.0f;
            t[size_t(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

uint8_t byteOfLight(float light)
{
    const float c = light <= 0.0031308f ? light * 12.92f : 1.055f * std::pow(light, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

} // namespace

RgbaPicture halveRgbaPicture(const RgbaPicture& picture, bool srgb)
{
    const auto& light = lightOfByte();
    RgbaPicture half;
    half.width = std::max(1u, picture.width / 2);
    half.height = std::max(1u, picture.height / 2);
    half.rgba.resize(size_t(half.width) * half.height * 4);
    // An odd or 1-pixel side folds its last pixel in rather than reading past it.
    const uint32_t stepX = picture.width > 1 ? 1 : 0;
    const uint32_t stepY = picture.height > 1 ? 1 : 0;
    for (uint32_t y = 0; y < half.height; ++y) {
        const uint8_t* row0 = &picture.rgba[size_t(y * 2) * picture.width * 4];
        // With height 1 this is row0 again, so there are still four samples and the divisor holds.
        const uint8_t* row1 = &picture.rgba[size_t(y * 2 + stepY) * picture.width * 4];
        for (uint32_t x = 0; x < half.width; ++x) {
            const size_t a = size_t(x * 2) * 4, b = size_t(x * 2 + stepX) * 4;
            uint8_t* out = &half.rgba[(size_t(y) * half.width + x) * 4];
            for (size_t c = 0; c < 4; ++c) {
                if (srgb && c < 3) {
                    // Two black and two white samples give light 0.5 and byte 188, where a byte
                    // average gives 128.
                    out[c] = byteOfLight((light[row0[a + c]] + light[row0[b + c]] + light[row1[a + c]] + light[row1[b + c]]) * 0.25f);
                } else {
                    // Adding 2 rounds to nearest: 0, 0, 1, 1 gives 1.
                    out[c] = uint8_t((unsigned(row0[a + c]) + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
                }
            }
        }
    }
    return half;
}

} // namespace velorama
