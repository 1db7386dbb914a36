#pragma once

// The fixed-size records a compiled Craft program hands to the GPU unchanged:
// one per active node, per compiled musical mapping and per route. Each is a
// run of 16-byte vectors of four 32-bit lanes, packed back to back in std430
// arrays; shaders/craft_records.glsl declares the same layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velorama {

using CraftU32x4 = std::array<uint32_t, 4>;
using CraftFloat4 = std::array<float, 4>;

struct alignas(16) CraftGPUNode {
    CraftU32x4 header{};        // kind code, hash low 32 bits, physics slot (or clip blend mode), media slot
    CraftFloat4 placement{};    // x, y, enabled, stable per-node number in [0, 1)
    CraftFloat4 parametersA{};  // parameter lanes 0-3
    CraftFloat4 parametersB{};  // lanes 4-7
    CraftFloat4 parametersC{};  // lanes 8-11
    CraftFloat4 color{};
    CraftFloat4 mediaMetadata{0, 1, 3, 0};
    CraftFloat4 clipCrop{0, 0, 1, 1};
    CraftFloat4 clipCornerA{0, 0, 1, 0};
    CraftFloat4 clipCornerB{0, 1, 1, 1};

    // Lane i of the twelve parameter lanes.
    float& lane(size_t i);
    float lane(size_t i) const;
};

struct alignas(16) CraftGPUMapping {
    CraftU32x4 sourceNodeParameter{};  // source code, node index, lane, flags
    CraftFloat4 response{};            // amount, offset, minimum, maximum
    CraftFloat4 envelope{};            // attack, release, curve, current smoothed value (0 as compiled)
};

struct alignas(16) CraftGPUConnection {
    CraftU32x4 route{};  // source index, destination index, source port type, destination port type
};

static_assert(sizeof(CraftGPUNode) == 160);
static_assert(offsetof(CraftGPUNode, header) == 0);
static_assert(offsetof(CraftGPUNode, placement) == 16);
static_assert(offsetof(CraftGPUNode, parametersA) == 32);
static_assert(offsetof(CraftGPUNode, parametersB) == 48);
static_assert(offsetof(CraftGPUNode, parametersC) == 64);
static_assert(offsetof(CraftGPUNode, color) == 80);
static_assert(offsetof(CraftGPUNode, mediaMetadata) == 96);
static_assert(offsetof(CraftGPUNode, clipCrop) == 112);
static_assert(offsetof(CraftGPUNode, clipCornerA) == 128);
static_assert(offsetof(CraftGPUNode, clipCornerB) == 144);
static_assert(sizeof(CraftGPUMapping) == 48);
static_assert(offsetof(CraftGPUMapping, sourceNodeParameter) == 0);
static_assert(offsetof(CraftGPUMapping, response) == 16);
static_assert(offsetof(CraftGPUMapping, envelope) == 32);
static_assert(sizeof(CraftGPUConnection) == 16);
static_assert(offsetof(CraftGPUConnection, route) == 0);

// Mapping flag bits (sourceNodeParameter w).
namespace craftMappingFlags {
inline constexpr uint32_t targetKindMask = 0xFF;
inline constexpr uint32_t combineShift = 8;
inline constexpr uint32_t inverted = 0x10000;
inline constexpr uint32_t ranged = 0x20000;
} // namespace craftMappingFlags

// Float lanes compare by IEEE rules (NaN never equal, -0 == 0).
bool operator==(const CraftGPUNode& a, const CraftGPUNode& b);
bool operator==(const CraftGPUMapping& a, const CraftGPUMapping& b);
bool operator==(const CraftGPUConnection& a, const CraftGPUConnection& b);

inline constexpr uint64_t fnvOffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t fnvPrime = 0x100000001B3ull;

// 64-bit FNV-1a over the text's bytes, starting from `start` instead of the
// usual offset basis so callers can keep hashes of their own apart.
constexpr uint64_t fnv1a64(uint64_t start, std::string_view text)
{
    uint64_t hash = start;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= fnvPrime;
    }
    return hash;
}

} // namespace velorama
