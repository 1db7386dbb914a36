#pragma once

// A run of a scene mesh's triangles that a pass may skip as a whole: its span
// of the index buffer (three indices a triangle, start absolute), the box
// around the rest positions of the vertices its triangles name, and the
// materials those vertices carry, which say how far the vertex stage may move
// them from that box: bit m for the material number m the vertex stage reads
// (position w rounded to the nearest whole number) from 0 to 30, bit 31 for
// any other value.
//
// A solid chunk may also have coarse forms, one a cell size
// (PWSceneMesh::coarseCells, finest first): each a span in the same index
// list, over copies of its vertices of their own; a count of 0 where it has
// none at that size.

#include "visuals/framework/Float3.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velorama {

struct PWMeshChunk {
    static constexpr uint32_t otherMaterial = 1u << 31;
    // The materials whose light reads the material field or carries the
    // pulses' rings: the ground (0, 1), the water (2), the lava (7) and the
    // windows (16). Solid primitives are gathered into chunks apart by
    // whether they hold any of these (or any other value, whose light is
    // unknown).
    static constexpr uint32_t groundMaterials = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 7 | 1u << 16;
    static constexpr bool litAsGround(uint32_t materials)
    {
        return (materials & (groundMaterials | otherMaterial)) != 0;
    }

    int64_t start = 0;
    int64_t count = 0;
    Float3 lower;
    Float3 upper;
    uint32_t materials = 0;
    struct Span {
        int64_t start = 0;
        int64_t count = 0;
        bool operator==(const Span&) const = default;
    };
    static constexpr size_t coarseLevels = 3;
    std::array<Span, coarseLevels> coarse{};

    bool operator==(const PWMeshChunk&) const = default;
};

} // namespace velorama
