// The rock forms of the scene-mesh builder: boulders, pebbles, pillars,
// flower centres and mounds are all one roughened ellipsoid.

#include "visuals/worlds/spatial/PWGridRule.h"
#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <algorithm>
#include <cmath>

namespace velorama {

using spatial::cos;
using spatial::pi;
using spatial::sin;

namespace {

// Turns a sphere into rocks by pulling its outline towards a seven-sided prism and adding sine
// noise, then stretches it by a per-axis scale and samples it through appendGrid. With roughness 0
// the shaping is skipped and a smooth ellipsoid remains. Callers may give the grid size themselves
// or let rockCells choose it from the largest half-extent, as both the sized form and the
// scattered rocks do.
struct Cells {
    int64_t columns, rows;
};

// Larger bodies get finer grids; the bounds 0.5 and 2 belong to the larger class.
Cells rockCells(Float3 scale, bool detailed)
{
    const float m = std::max({scale.x, scale.y, scale.z});
    if (m < 0.5f) return detailed ? Cells{20, 12} : Cells{12, 8};
    if (m < 2.0f) return detailed ? Cells{28, 18} : Cells{18, 12};
    return detailed ? Cells{40, 28} : Cells{24, 16};
}

} // namespace

void PWSceneMeshBuilder::appendRockForm(int64_t columns, int64_t rows, float seed, float roughness, Float3 center,
                                        Float3 scale, const PWVertexValues& values)
{
    constexpr float facetAngle = 0.8975979f;   // 2π / 7
    constexpr float halfFacet = 0.4487989f;    // π / 7
    constexpr float apothem = 0.9009689f;      // cos(π / 7)
    // The surface must close on itself: theta is multiplied only by whole numbers and the facets
    // divide 2π evenly, so u = 0 and u = 1 meet. At the poles sp is 0, which brings a whole row to
    // one point.
    spatial::appendGrid(*this, columns, rows, values, [&](float u, float v) -> Float3 {
        const float phi = pi * v;
        const float theta = 2.0f * pi * u;
        const float sp = sin(phi);
        Float3 d{sp * cos(theta), cos(phi), sp * sin(theta)};
        float radius = 1.0f;
        if (roughness > 0.0f) {
            // The heptagon: a facet's midpoint is pulled in to its apothem.
            const float a = std::fmod(0.17f * seed + theta, facetAngle);
            // For a non-negative angle sum, a - halfFacet stays within π / 7 of zero and c is at
            // least about 0.9. A negative sum makes fmod negative and c can fall lower; the branch
            // below then holds f at its value for c = 0.5.
            const float c = cos(a - halfFacet);
            const float f = c <= 0.5f ? 0.8019377f : apothem / c - 1.0f;
            // At a facet's middle c = 1 and f is about -0.099, so full roughness gives k = 0.901;
            // at a corner f is 0 and the point stays on the circle. Roughness above 1 adds no more
            // flattening but still strengthens the noise.
            const float k = 1.0f + std::min(roughness, 1.0f) * f;
            d.x = k * d.x;
            d.z = k * d.z;
            d.y = d.y + roughness * 0.08f * sp * sin(seed + 2.0f * theta);
            // The floor term cuts ledges, stepping inward as phi grows: with seed 0 it runs from 0
            // at the top to -0.525 at the bottom.
            const float noise = 0.14f * sp * sin(seed + theta)
                                + sp * sp
                                      * (0.13f * sin(seed + 2.0f * phi + 3.0f * theta)
                                         + 0.055f * sin(seed + 7.0f * theta - 3.0f * phi)
                                         + 0.035f * sin(11.0f * phi + 2.0f * sin(4.0f * theta)))
                                - 0.035f * std::floor(5.0f * (phi + 0.17f * seed));
            radius = 1.0f + roughness * noise;
        }
        return {center.x + radius * (scale.x * d.x), center.y + radius * (scale.y * d.y),
                center.z + radius * (scale.z * d.z)};
    });
}

void PWSceneMeshBuilder::appendSizedRockForm(Float3 center, Float3 scale, Float3 color, float material, float colorW,
                                             float normalW, float roughness, float seed)
{
    const Cells cells = rockCells(scale, detailed());
    // Material 17 receives the x half-extent in detailZ; others get the constant 0.1.
    appendRockForm(cells.columns, cells.rows, seed, roughness, center, scale,
                   {color, colorW, material, normalW, material == 17.0f ? scale.x : 0.1f, seed});
}

void PWSceneMeshBuilder::appendScatteredRocks(int64_t style, int64_t count, bool tinted)
{
    const auto h = [](int64_t n) { return spatial::proceduralHash(float(n)); };
    Float3 color{0.045f, 0.055f, 0.07f};
    if (style == 1) color = {0.13f, 0.18f, 0.22f};
    if (style == 18) color = {0.19f, 0.13f, 0.065f};
    // Comes last so that the tint overrides the style's colour.
    if (tinted) color = {0.025f, 0.075f, 0.065f};
    const float side = style == 18 ? 30.0f : 11.0f;
    float low = 4.0f, span = 13.0f;
    if (style == 1 || style == 7 || style == 12 || style == 20) low = 0.6f, span = 1.8f;
    if (style == 9) low = 2.0f, span = 5.0f;

    for (int64_t k = 0; k < count; ++k) {
        const float distance = side + 18.0f * h(style + 5 * k + 7);
        const float x = k % 2 == 0 ? -distance : distance;
        const float z = 90.0f * h(style + 9 * k) - 5.0f;
        const float height = low + span * h(13 * k + 8);
        const Float3 scale{3.0f + 4.0f * h(k + 77), height, 3.0f + 5.0f * h(k + 17)};
        const Cells cells = rockCells(scale, detailed());
        // The scale is a half-extent, so the body reaches well below y = 0: before roughening, a
        // height of 10 puts the centre at 0.8 and the top at 10.8.
        appendRockForm(cells.columns, cells.rows, float(k), 1.0f, {x, 0.18f * height - 1.0f, z}, scale,
                       {color, 0.6f, 0.0f, 0.0f, 0.1f, float(k)});
    }
}

} // namespace velorama
