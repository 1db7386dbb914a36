/*
 * Two read-only helpers for mesh tests: one reports through gtest where a single builder's arrays
 * break the mesh rules, the other tells whether two builders hold identical output.
 */
#pragma once

// Checks every finished scene-mesh construction must pass, whatever built it:
// indices inside the vertex array, parts inside the translucent indices and
// in order, finite positions and unit normals.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velorama::testing {

inline void expectWellFormed(const PWSceneMeshBuilder& b)
{
    const size_t n = b.vertices.size();
    for (const auto* list : {&b.solidIndices, &b.translucentIndices}) {
        EXPECT_EQ(list->size() % 3, 0u);
        // A failed ASSERT leaves only this function; the calling test carries on unless it checks
        // for fatal failures.
        for (uint32_t i : *list) ASSERT_LT(i, n);
    }
    // Parts must tile the list without gap or overlap: (start 0, count 6) then (6, 3) take next to
    // 6, then 9, which must equal its size. Without parts, the list must be empty.
    int64_t next = 0;
    for (const PWMeshRange& part : b.translucentParts) {
        EXPECT_EQ(part.start, next);
        EXPECT_GT(part.count, 0);
        next = part.start + part.count;
    }
    EXPECT_EQ(next, int64_t(b.translucentIndices.size()));
    for (const PWMeshVertex& v : b.vertices) {
        ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z))
            << v.position.x << " " << v.position.y << " " << v.position.z;
        const float len = std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z);
        ASSERT_NEAR(len, 1.0f, 1e-4f);
        ASSERT_TRUE(v.detail.x >= 0.0f && v.detail.x <= 1.0f && v.detail.y >= 0.0f && v.detail.y <= 1.0f);
    }
}

// Stricter than numeric equality for vertices: 0.0f and -0.0f count as different.
inline bool sameBytes(const PWSceneMeshBuilder& a, const PWSceneMeshBuilder& b)
{
    const auto same = [](const auto& x, const auto& y) {
        // An empty vector's data() may be null, which memcmp must not receive even for zero bytes.
        return x.size() == y.size()
               && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    return same(a.vertices, b.vertices) && same(a.solidIndices, b.solidIndices)
           && same(a.translucentIndices, b.translucentIndices) && a.translucentParts == b.translucentParts
           && same(a.botanicalCenters, b.botanicalCenters);
}

} // namespace velorama::testing
