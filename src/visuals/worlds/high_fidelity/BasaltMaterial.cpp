/*
 * Generates a tiling basalt material on the CPU and uploads it with a full mip chain. Hashed
 * lattices feed smooth noise and a crack pattern; these combine into albedo, a mask and a height
 * field, and the height survives only as two slope channels. Each lattice index wraps at its
 * period, which is what makes the opposite edges of the texture meet. The same inputs give the
 * same texels, since nothing here depends on time or random state.
 */
#include "visuals/worlds/high_fidelity/BasaltMaterial.h"

#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace velorama {

namespace {

constexpr uint32_t size = 256;

// The second modulo brings negative cells back into range: with n = 7, cell -1 becomes 6.
uint32_t wrapIndex(double i, uint32_t n)
{
    const int64_t m = int64_t(n);
    return uint32_t(((int64_t(i) % m) + m) % m);
}

// The lattice value of cell (i, j) for a seed term already multiplied out.
float lattice(uint32_t seedTerm, uint32_t i, uint32_t j)
{
    // Unsigned arithmetic wraps by definition, so the hash may overflow freely. The result keeps
    // 24 bits, which a float holds exactly, and stays below 1.
    uint32_t h = seedTerm + i * 0x9E3779B1u + j * 0x85EBCA77u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return float((h & 0xFFFFFFu) ^ (h >> 16)) / 16777216.0f;
}

// Expects t in 0 to 1; easeClamped is for inputs that may lie outside.
float ease(float t) { return t * t * (3.0f - 2.0f * t); }
float easeClamped(float t) { return ease(std::clamp(t, 0.0f, 1.0f)); }

} // namespace

namespace {

// The two patterns over any lattice: `value(i, j)` gives the lattice value
// of a wrapped cell, computed or looked up.
template <typename Lattice>
float valueNoise(uint32_t n, const Lattice& value, float u, float v)
{
    // Blends the four lattice values around the point with eased weights, so the result stays
    // between them. With n = 7 the last column uses cells 6 and 0, which closes the seam.
    const float x = u * float(n), y = v * float(n);
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const uint32_t x0 = wrapIndex(fx0, n), x1 = wrapIndex(double(fx0) + 1.0, n);
    const uint32_t y0 = wrapIndex(fy0, n), y1 = wrapIndex(double(fy0) + 1.0, n);
    const float fx = ease(x - fx0), fy = ease(y - fy0);
    const float a = value(x0, y0), b = value(x1, y0);
    const float c = value(x0, y1), d = value(x1, y1);
    const float bottom = a + (b - a) * fx, top = c + (d - c) * fx;
    return bottom + (top - bottom) * fy;
}

// Places one jittered point in each cell and compares the distances to the nearest two. Where they
// are almost equal the point lies on a border between cells, and the mask goes to 1.
template <typename First, typename Second>
float crackMask(uint32_t n, const First& first, const Second& second, float u, float v)
{
    const float x = u * float(n), y = v * float(n);
    const float cx = std::floor(x), cy = std::floor(y);
    // Both hold squared distances; no square root is taken, and the thresholds below are tuned to
    // that.
    float f1 = INFINITY, f2 = INFINITY;
    for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
            // The unwrapped cell gives the point's position and the wrapped one its hash, so
            // distances stay correct across the seam.
            const float i = cx + float(di), j = cy + float(dj);
            const uint32_t wi = wrapIndex(i, n), wj = wrapIndex(j, n);
            const float px = i + 0.16f + 0.68f * first(wi, wj);
            const float py = j + 0.16f + 0.68f * second(wi, wj);
            const float d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    // A difference of 0.003 or less gives a full crack, 0.016 or more gives none, and 0.0095 gives
    // 0.5.
    const float z = std::clamp((f2 - f1 - 0.003f) / 0.013f, 0.0f, 1.0f);
    return 1.0f - ease(z);
}

// Every lattice value of one period and seed term, computed once.
struct LatticeTable {
    // For period 53 this hashes 2809 values once, instead of four for each of the 65536 texels.
    // The member n must stay declared before the values, and indices must already be wrapped.
    uint32_t n;
    std::vector<float> values;

    LatticeTable(uint32_t period, uint32_t seedTerm) : n(period), values(size_t(period) * period)
    {
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) values[size_t(j) * n + i] = lattice(seedTerm, i, j);
    }
    float operator()(uint32_t i, uint32_t j) const { return values[size_t(j) * n + i]; }
};

} // namespace

float tiledValueNoise(uint32_t period, uint32_t seed, float u, float v)
{
    // A period of 0 is raised to 1, because wrapping divides by it.
    const uint32_t n = std::max<uint32_t>(period, 1);
    const uint32_t s = seed * 0xC2B2AE3Du;
    return valueNoise(n, [s](uint32_t i, uint32_t j) { return lattice(s, i, j); }, u, v);
}

float basaltCrackMask(uint32_t period, uint32_t seed, float u, float v)
{
    const uint32_t n = std::max<uint32_t>(period, 1);
    // The second term differs by a constant, so a cell's two jitter coordinates come from
    // different hashes.
    const uint32_t s1 = seed * 0xC2B2AE3Du, s2 = seed * 0xC2B2AE3Du + 0x069A9561u;
    return crackMask(n, [s1](uint32_t i, uint32_t j) { return lattice(s1, i, j); },
                     [s2](uint32_t i, uint32_t j) { return lattice(s2, i, j); }, u, v);
}

std::vector<std::vector<std::array<uint8_t, 4>>> makeBasaltMaterialLevels()
{
    // The same patterns as tiledValueNoise and basaltCrackMask, their lattices hashed once.
    const LatticeTable noiseA(7, 46161u * 0xC2B2AE3Du), noiseB(19, 20903u * 0xC2B2AE3Du);
    const LatticeTable noiseC(53, 43283u * 0xC2B2AE3Du), noiseD(11, 29123u * 0xC2B2AE3Du);
    const LatticeTable crackX(23, 51825u * 0xC2B2AE3Du), crackY(23, 51825u * 0xC2B2AE3Du + 0x069A9561u);
    std::vector<float> albedo(size * size), mask(size * size), height(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // The coordinates stop at 255/256, so the first column is not repeated at the right
            // edge.
            const float u = float(x) / float(size), v = float(y) / float(size);
            // The period given here must equal the one the table was built with, or lookups land
            // in the wrong cells.
            const float a = valueNoise(7, noiseA, u, v);
            const float b = valueNoise(19, noiseB, u, v);
            const float c = valueNoise(53, noiseC, u, v);
            const float d = valueNoise(11, noiseD, u, v);
            const float crack = crackMask(23, crackX, crackY, u, v);
            // The weights add up to 1, so the clamp only catches rounding.
            const float al = std::clamp(0.58f * a + 0.3f * b + 0.12f * c, 0.0f, 1.0f);
            const float ridge = easeClamped((c - 0.74f) / 0.17f);
            const float flowA = easeClamped((d - 0.78f) / 0.14f);
            const float flowB = easeClamped((d - 0.34f) / 0.32f);
            const size_t at = size_t(y) * size + x;
            albedo[at] = al;
            // The strongest of the three contributions wins; they are not added.
            mask[at] = std::min(std::max({0.12f * crack * flowA, 0.9f * ridge * flowB, 0.28f * std::fabs(c - 0.5f)}), 1.0f);
            // Only differences between neighbouring heights are used later, so the absolute level
            // does not matter.
            height[at] = 0.1f * (c - 0.5f) + 0.04f * b + 0.1f * al - 0.006f * crack * flowA - 0.06f * ridge * flowB;
        }
    const auto heightAt = [&](uint32_t x, uint32_t y) { return height[size_t(y % size) * size + (x % size)]; };
    std::vector<std::vector<std::array<uint8_t, 4>>> levels;
    auto& top = levels.emplace_back(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const size_t at = size_t(y) * size + x;
            // Central difference with wrapped neighbours; adding size - 1 steps one texel to the
            // left, from 0 to 255. Level ground gives 0.5, stored as 127, and a rise of 0.1 gives
            // 0.26, stored as 66.
            const float slopeX = std::clamp(0.5f - 2.4f * (heightAt(x + 1, y) - heightAt(x + size - 1, y)), 0.0f, 1.0f);
            const float slopeY = std::clamp(0.5f - 2.4f * (heightAt(x, y + 1) - heightAt(x, y + size - 1)), 0.0f, 1.0f);
            top[at] = {uint8_t(albedo[at] * 255.0f), uint8_t(mask[at] * 255.0f), uint8_t(slopeX * 255.0f),
                       uint8_t(slopeY * 255.0f)};
        }
    for (uint32_t w = size; w > 1;) {
        // This reference must not be used after the push_back below, which may move the vector's
        // elements.
        const auto& finer = levels.back();
        const uint32_t next = w <= 3 ? 1 : w / 2;
        std::vector<std::array<uint8_t, 4>> level(size_t(next) * next);
        for (uint32_t y = 0; y < next; ++y)
            for (uint32_t x = 0; x < next; ++x) {
                const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const uint32_t y0 = std::min(2 * y, w - 1), y1 = std::min(2 * y + 1, w - 1);
                // The four bytes are summed in 32 bits, since they can reach 1020, and the shift
                // by 2 averages them, rounding down.
                for (size_t c = 0; c < 4; ++c)
                    level[size_t(y) * next + x][c] =
                        uint8_t((uint32_t(finer[size_t(y0) * w + x0][c]) + finer[size_t(y0) * w + x1][c] +
                                 finer[size_t(y1) * w + x0][c] + finer[size_t(y1) * w + x1][c]) >>
                                2);
            }
        levels.push_back(std::move(level));
        w = next;
    }
    return levels;
}

std::shared_ptr<gpu::Texture> makeBasaltMaterialTexture(gpu::Device& device, bool authored)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, authored ? size : 1,
                                                        authored ? size : 1, gpu::textureUsageShaderRead,
                                                        authored ? "Basalt authored material" : "Basalt neutral material");
    descriptor.storageMode = gpu::StorageMode::shared;
    // Nine levels run from 256 down to 1 and must match the number that makeBasaltMaterialLevels
    // returns.
    descriptor.mipmapLevelCount = authored ? 9 : 1;
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device.makeTexture(descriptor);
    } catch (const std::exception&) {
    }
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation("Basalt material texture");

    if (!authored) {
        // Mid albedo, an empty mask and two level slopes, with 127 being the same byte that level
        // ground gets in the authored texture.
        const uint8_t neutral[4] = {127, 0, 127, 127};
        device.replaceRegion(*texture, {{0, 0, 0}, {1, 1, 1}}, 0, neutral, 4);
        return texture;
    }
    const auto levels = makeBasaltMaterialLevels();
    // The width must shrink by the same rule as in makeBasaltMaterialLevels, because it sets both
    // the region and the row stride of four bytes per texel.
    uint32_t w = size;
    for (size_t level = 0; level < levels.size(); ++level) {
        device.replaceRegion(*texture, {{0, 0, 0}, {w, w, 1}}, uint32_t(level), levels[level].data(), size_t(w) * 4);
        w = w <= 3 ? 1 : w / 2;
    }
    return texture;
}

} // namespace velorama
