#pragma once

// The seed a world starts from: the same world always starts the same way, on
// every run and every machine. A 64-bit FNV-1a hash of the identifier's UTF-8
// bytes, started from a basis of our own (not the usual FNV offset basis) so
// world seeds do not coincide with other FNV hashes of the same strings.

#include "model/catalog/VisualSystemID.h"

#include <cstdint>
#include <string_view>

namespace velorama {

inline constexpr uint64_t visualWorldSeedBasis = 0x14650fb0739d0383ull;
inline constexpr uint64_t visualWorldSeedPrime = 0x100000001b3ull;

constexpr uint64_t visualWorldSeed(std::string_view utf8)
{
    uint64_t hash = visualWorldSeedBasis;
    for (char c : utf8) {
        hash ^= static_cast<uint8_t>(c);
        hash *= visualWorldSeedPrime;   // wraps modulo 2^64
    }
    return hash;
}

inline uint64_t visualWorldSeed(const VisualSystemID& world) { return visualWorldSeed(world.rawValue()); }

// A seed as a Float in 0 ..< 1: its low 24 bits over 2^24, exact in a Float.
constexpr float visualWorldFloatSeed(uint64_t seed)
{
    return static_cast<float>(seed & 0xffffffull) / 16777216.0f;
}

} // namespace velorama
