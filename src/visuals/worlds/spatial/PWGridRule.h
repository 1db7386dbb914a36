#pragma once

// The grid rule every scene-mesh generator shares, for the builder's own
// sources: a surface functor (u, v) → Float3 sampled on columns × rows cells.
// Inlined per surface so the five evaluations a vertex make no indirect call.

#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <algorithm>
#include <cmath>

namespace velorama::spatial {

[[noreturn]] inline void failMesh() { throw GeneratedVisualBackendError::resourceAllocation("procedural world mesh"); }

template <typename Surface>
void appendGrid(PWSceneMeshBuilder& builder, int64_t columns, int64_t rows, const PWVertexValues& values,
                Surface&& surface)
{
    // Indices are 32-bit: the last vertex of this grid must be addressable.
    constexpr uint64_t indexLimit = uint64_t(1) << 32;
    if (columns < 1 || rows < 1) failMesh();
    PWSceneMeshBuilder::materialNumber(values.material);
    const uint64_t base = builder.vertices.size();
    const uint64_t across = uint64_t(columns) + 1;
    const uint64_t down = uint64_t(rows) + 1;
    if (base >= indexLimit || across > indexLimit || down > (indexLimit - base) / across) failMesh();

    // Grow geometrically: an exact reserve per primitive would copy the whole
    // array once per primitive.
    const size_t needed = builder.vertices.size() + size_t(across * down);
    if (builder.vertices.capacity() < needed)
        builder.vertices.reserve(std::max(needed, 2 * builder.vertices.capacity()));
    const float cols = float(columns);
    const float rowCount = float(rows);
    for (int64_t i = 0; i <= rows; ++i) {
        const float v = float(i) / rowCount;
        const float vPlus = std::min(v + 0.001f, 1.0f);
        const float vMinus = std::max(v - 0.001f, 0.0f);
        for (int64_t j = 0; j <= columns; ++j) {
            const float u = float(j) / cols;
            const float uPlus = std::min(u + 0.001f, 1.0f);
            const float uMinus = std::max(u - 0.001f, 0.0f);
            const Float3 p = surface(u, v);
            const Float3 du = float3::sub(surface(uPlus, v), surface(uMinus, v));
            const Float3 dv = float3::sub(surface(u, vPlus), surface(u, vMinus));
            const Float3 n = float3::cross(dv, du);
            const float nn = float3::dot(n, n);
            Float3 normal{0.0f, 1.0f, 0.0f};
            if (nn > 1e-20f) {
                const float length = std::sqrt(nn);
                normal = {n.x / length, n.y / length, n.z / length};
            }
            builder.vertices.push_back({
                {p.x, p.y, p.z, values.material},
                {normal.x, normal.y, normal.z, values.normalW},
                {values.color.x, values.color.y, values.color.z, values.colorW},
                {u, v, values.detailZ, values.detailW},
            });
        }
    }

    std::vector<uint32_t> indices;
    indices.reserve(size_t(6 * uint64_t(columns) * uint64_t(rows)));
    for (uint64_t i = 0; i < uint64_t(rows); ++i) {
        for (uint64_t j = 0; j < uint64_t(columns); ++j) {
            const auto a = uint32_t(base + i * across + j);
            const auto b = uint32_t(a + across);
            indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    builder.addPrimitive(size_t(base), std::move(indices), values.material);
}

} // namespace velorama::spatial
