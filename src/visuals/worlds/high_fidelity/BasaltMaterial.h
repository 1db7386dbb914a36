#pragma once

// The basalt material of basalt-pilgrimage, generated on the CPU from
// tileable noise: albedo in red, the crack and ridge mask in green, and the
// slope of a height field in x and y around 0.5 in blue and alpha. Every
// other world binds a neutral 1 x 1 texel in its place.

#include "platform/gpu/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velorama {

// Value noise on an n × n lattice that repeats every 1/n of a unit, eased
// bilinearly between lattice values of a 32-bit hash of the cell and seed. 0–1.
float tiledValueNoise(uint32_t period, uint32_t seed, float u, float v);

// Cell borders of a tiling cellular pattern on the same lattice: 1 on a
// border between two cells' feature points, 0 inside a cell.
float basaltCrackMask(uint32_t period, uint32_t seed, float u, float v);

// The authored material's mip chain as RGBA bytes, finest first: 256 × 256
// down to 1 × 1, each level the integer 2 × 2 means of the one above.
std::vector<std::vector<std::array<uint8_t, 4>>> makeBasaltMaterialLevels();

// The authored material (256 × 256, nine levels) or the neutral texel
// (127, 0, 127, 127). Throws GeneratedVisualBackendError resourceAllocation
// "Basalt material texture" when the texture cannot be made.
std::shared_ptr<gpu::Texture> makeBasaltMaterialTexture(gpu::Device& device, bool authored);

} // namespace velorama
