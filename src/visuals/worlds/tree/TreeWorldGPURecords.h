#pragma once

// What the CPU writes into the tree world's GPU buffers: one record per
// branch (every frame), canopy and leaf (once per forest), each made of
// tightly packed 16-byte vectors, and the shared leaf-profile index pattern.
// Canopy and leaf records carry no position: their shaders place them on the
// branch record of the same index, so they follow the wind without re-upload.

#include "visuals/framework/Float4.h"
#include "visuals/worlds/tree/TreeWorldModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velorama {

struct TreeWorldBranchGPU {
    Float4 startAndRadius;  // current start; startRadius
    Float4 endAndRadius;    // current end; endRadius
    Float4 material;        // species raw value, generation, seed, leaf deflection

    bool operator==(const TreeWorldBranchGPU&) const = default;
};

struct TreeWorldCanopyGPU {
    UInt4 metadata;  // branchIndex, species raw value, 0, 0
    Float4 shape;    // radius, seed, 0, 0

    bool operator==(const TreeWorldCanopyGPU&) const = default;
};

struct TreeWorldLeafGPU {
    Float4 offsetAndSize;  // localOffset; size
    Float4 normalAndSeed;  // normal; seed
    UInt4 metadata;        // branchIndex, species raw value, 0, 0

    bool operator==(const TreeWorldLeafGPU&) const = default;
};

static_assert(sizeof(TreeWorldBranchGPU) == 48);
static_assert(sizeof(TreeWorldCanopyGPU) == 32);
static_assert(sizeof(TreeWorldLeafGPU) == 48);
static_assert(offsetof(TreeWorldBranchGPU, endAndRadius) == 16 && offsetof(TreeWorldBranchGPU, material) == 32);
static_assert(offsetof(TreeWorldCanopyGPU, shape) == 16);
static_assert(offsetof(TreeWorldLeafGPU, normalAndSeed) == 16 && offsetof(TreeWorldLeafGPU, metadata) == 32);

// A branch at rest (the record the wind step writes before any wind).
TreeWorldBranchGPU makeRestBranchRecord(const TreeWorldBranch& branch);
std::vector<TreeWorldCanopyGPU> makeCanopyRecords(std::span<const TreeWorldCanopy> canopies);
std::vector<TreeWorldLeafGPU> makeLeafRecords(std::span<const TreeWorldLeaf> leaves);

// One leaf card is 14 vertices and 48 indices; the pattern holds twelve
// copies, copy k offset by 14k. Draws use the first 48 (a leaf), 144 (a grass
// tuft) or all 576 (a canopy).
inline constexpr size_t treeLeafCardIndexCount = 48;
inline constexpr size_t treeLeafProfileIndexCount = 576;
const std::array<uint16_t, treeLeafProfileIndexCount>& treeLeafProfileIndices();

// The one-card pattern repeated `cards` times, copy k numbered from 14 k, as
// unsigned 32-bit indices: leaves (one card each), grass tufts (three) and
// canopies (twelve) draw their cards from it in one draw, because the
// software rasteriser runs each instance of an instanced draw as a draw.
// `coarse` (the economy tier) reads the card's outer rows (vertices 1–3 and
// 10–12) as their inner neighbours (4–6 and 7–9), and each inner row's middle
// (5, 8) as its left end (4, 7): the card keeps its stem, its widest part and
// its tip in four triangles, (0, 4, 6), (4, 7, 6), (6, 7, 9) and (7, 13, 9).
// A card is flat and a row's middle lies midway between its ends, so those
// four cover what the inner rows covered, and only they are listed: 12
// indices a card (treeCoarseCardIndexCount). The software rasteriser sets up
// every listed triangle, one without area too, and the twelve others have
// none. Only six vertices a card are shaded.
inline constexpr size_t treeCoarseCardIndexCount = 12;
std::vector<uint32_t> treeExpandedCardIndices(size_t cards, bool coarse = false);

// Branch tubes as indexed triangles: branch b has 12 × sides indices (two
// sections of `sides` quads, two triangles each, in the order of the
// non-indexed tube), naming vertex b × 12 × sides + ring × (sides + 1) + side
// of its three rings (ring 0 at the start, 2 at the end; side `sides` repeats
// side 0 for the bark's wrap). Each ring vertex is then shaded once rather
// than once per corner. Triangles wind counter-clockwise seen from outside.
std::vector<uint32_t> treeBranchTubeIndices(size_t branches, uint32_t sides);

} // namespace velorama
