// The rain passage of styles 2 and 19: a straight passage along +z between
// two rows of nine houses whose inner faces lie at x = ±7.5, every facade
// detail placed at a fixed distance in front of that plane. Style 19 has a
// canal with moored boats and balconied houses, style 2 a raised water
// channel with railings.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <array>
#include <cmath>

namespace velorama {

using spatial::cos;
using spatial::pi;
using spatial::sin;

namespace {

// Lays out the passage in three stages: the ground with its water or raised channel, eighteen
// houses with their facade details, and a pair of arched ribs near the far end. Two local helpers,
// box and tube, carry nearly all the geometry, and mirrored parts multiply x by a side sign of -1
// or 1. Variation comes from hashes of house, floor and window indices, so a rebuild gives the
// same street. Facade depths are absolute x values measured against the wall plane at 7.5, so
// moving that plane means moving all of them.
float h(int64_t n) { return spatial::proceduralHash(float(n)); }

Float3 scaled(Float3 c, float k) { return {k * c.x, k * c.y, k * c.z}; }

// The offset is the unit direction from the box centre to the face; axisU and axisV are the two
// directions that span it.
struct Face {
    Float3 offset, axisU, axisV;
};

// Faces 1, 2, 5 and 6 face out of the box, top and bottom into it.
constexpr std::array<Face, 6> boxFaces{{
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
}};

} // namespace

void PWSceneMeshBuilder::appendRainPassage(int64_t style)
{
    const bool nocturne = style == 19;
    const bool fine = detailed();
    // A rounded box needs inner vertices to shape its edges, hence 3 × 3 cells a face; a flat one
    // gets by with a single cell.
    const auto box = [this](Float3 center, Float3 size, float radius, const PWVertexValues& v) {
        const int64_t cells = radius > 0.0f ? 3 : 1;
        for (const Face& face : boxFaces)
            appendBoxFace(cells, cells, radius, center, face.offset, face.axisU, face.axisV, size, v);
    };
    // Reorders the values: appendTube takes material and normalW before colorW, while
    // PWVertexValues holds colorW first. Points come by value so that both brace lists and moved
    // vectors fit.
    const auto tube = [this](std::vector<Float4> points, float radius, const PWVertexValues& v) {
        appendTube(points, radius, v.color, v.material, v.normalW, v.colorW, v.detailZ, v.detailW, 0.0f);
    };

    appendGroundAndWater(style, false);
    appendPassageFloor(30, 90, style, nocturne ? -2.1f : 9.045f, {{0.12f, 0.11f, 0.105f}, 0.6f, 19, 0, 0, 0});

    if (nocturne) {
        // Boat 0 lies near the middle at z = 25; boats 1 to 6 alternate sides at z = 18, 29 and so
        // on to 73. Boat 0 still gets its landing stage, on the left, because side is -1 for even
        // i.
        for (int64_t i = 0; i <= 6; ++i) {
            const float side = i % 2 == 1 ? 1.0f : -1.0f;
            const float x = i == 0 ? 0.6f : side * (3.1f + 1.3f * h(i + 62));
            const float z = i == 0 ? 25.0f : 11.0f * float(i) + 7.0f;
            appendHull(24, 10, x, z, {{0.13f, 0.065f, 0.028f}, 0.46f, 23, 0, 0, float(i)});
            box({6.2f * side, -0.05f, z}, {2.4f, 0.16f, 4.2f}, 0, {{0.09f, 0.065f, 0.045f}, 0.75f, 20, 0, 0, 0});
            for (float dz : {-1.6f, 1.6f})
                tube({{5.2f * side, -1, z + dz, 0}, {5.2f * side, 0.6f, z + dz, 0}}, 0.08f,
                     {{0.07f, 0.055f, 0.04f}, 0.6f, 20, 0, 0, 0});
        }
        appendCanalWater(42, 100, {{0.014f, 0.027f, 0.04f}, 0.7f, 2, 0, 0, 0});
    } else {
        // The slab's top is at 8.8 + 0.25 = 9.05, so the railing posts, starting at y = 9, are
        // sunk slightly into it.
        box({0, 8.8f, 35}, {8, 0.5f, 100}, 0, {{0.05f, 0.06f, 0.08f}, 0.75f, 0, 0, 0, 0});
        appendUpperChannelWater(30, 100, {{0.03f, 0.04f, 0.07f}, 0.7f, 2, 0, 0, 0});
        const PWVertexValues railing{{0.12f, 0.15f, 0.19f}, 0.6f, 1, 0, 0, 0};
        for (float x : {-4.0f, 4.0f}) {
            tube({{x, 10, -15, 0}, {x, 10, 85, 0}}, 0.04f, railing);
            for (int j = 0; j <= 21; ++j) {
                const float z = 4.0f * float(j) - 15.0f;
                tube({{x, 9, z, 0}, {x, 10, z, 0}}, 0.025f, railing);
            }
        }
    }

    static constexpr std::array<Float3, 4> nocturneWalls{
        {{0.29f, 0.25f, 0.2f}, {0.12f, 0.18f, 0.21f}, {0.3f, 0.16f, 0.1f}, {0.22f, 0.23f, 0.19f}}};
    static constexpr std::array<float, 4> nocturneWallMaterials{26, 18, 18, 27};
    // Even c is the left row and odd c the right, and c / 2 steps both along z: c = 5 is on the
    // right at zc = 16. Houses are 8 deep at a pitch of 10, which leaves gaps of 2.
    for (int64_t c = 0; c <= 17; ++c) {
        const float s = c % 2 == 0 ? -1.0f : 1.0f;
        const float w = 5.0f + 3.0f * h(c + 71);
        const float height = 5.0f + 9.0f * h(c + 12);
        const float zc = 10.0f * float(c / 2) - 4.0f;
        // Half the width is added so the inner wall stays at 7.5 whatever w is: w = 6 gives xc =
        // 10.5 and a span from 7.5 to 13.5.
        const float xc = s * (0.5f * w + 7.5f);
        // As parity also picks the side, left houses use only entries 0 and 2 and right houses
        // only 1 and 3.
        const Float3 wall = nocturne ? nocturneWalls[size_t(c % 4)] : Float3{0.15f, 0.12f, 0.14f};
        const float wallMaterial = nocturne ? nocturneWallMaterials[size_t(c % 4)] : 18.0f;
        const float wallRadius = nocturne ? 0.07f : 0.0f;

        box({xc, height / 2.0f, zc}, {w, height, 8}, wallRadius, {wall, 0.75f, wallMaterial, 0, 0, 0});
        appendRoof(2, 1, c, xc, w, height, zc, {{0.07f, 0.08f, 0.11f}, 0.7f, 22, 0, 0, 0});
        // Truncates to whole storeys: a height of 10 gives 4, with ledges at 2.2, 4.4, 6.6 and 8.8
        // and plain wall above.
        const auto floors = int64_t(height / 2.2f);
        for (int64_t f = 1; f <= floors; ++f)
            box({xc, 2.2f * float(f), zc}, {w + 0.3f, 0.14f, 8.2f}, 0, {{0.12f, 0.14f, 0.17f}, 0.75f, 0, 0, 0, 0});

        for (int64_t f = 0; f < floors; ++f) {
            const float y = 2.2f * float(f) + 1.35f;
            for (int64_t j = 0; j <= 2; ++j) {
                const float z = zc + 2.1f * float(j - 1);
                // Window parts are layered towards the passage, at falling distance from x = 0:
                // this backing's front is at 7.39, the pane's at about 7.36 in style 19 and 7.35
                // in style 2. Keep the depths distinct, since coinciding faces would flicker.
                box({7.44f * s, y, z}, {0.1f, 1.35f, 1.08f}, 0, {{0.012f, 0.019f, 0.025f}, 0.75f, 0, 0, 0, 0});
                const bool lit = h(97 * c + 13 * f + j) > 0.38f;
                const float e = h(127 * c + 19 * f + 7 * j);
                const Float3 warm{0.24f + 0.15f * e, 0.12f + 0.09f * e, 0.045f + 0.07f * e};
                Float3 pane{0.008f, 0.014f, 0.025f};
                float glow = 0.0f;
                if (lit) {
                    pane = nocturne ? warm : Float3{0.1f, 0.22f, 0.32f};
                    glow = nocturne ? 0.22f + 0.32f * e : 0.65f;
                }
                // The glow travels in normalW and stays 0 for dark windows. Material 16 is among
                // PWMeshChunk's groundMaterials, which decides the chunks the panes are gathered
                // into.
                box({7.37f * s, y, z}, {nocturne ? 0.025f : 0.045f, 1.1f, 0.82f}, 0, {pane, 0.12f, 16, glow, 0, 0});
                if (nocturne) {
                    const PWVertexValues frame{scaled(wall, 0.68f), 0.75f, 27, 0, 0, 0};
                    for (float k : {-1.0f, 1.0f}) {
                        box({7.28f * s, y + 0.61f * k, z}, {0.24f, 0.1f, 1.22f}, 0.018f, frame);
                        box({7.28f * s, y, z + 0.56f * k}, {0.24f, 1.22f, 0.1f}, 0.018f, frame);
                    }
                    // Only the brighter lit windows get this strip; its front at 7.345 lies just
                    // ahead of the pane's at 7.3575.
                    if (lit && e > 0.55f)
                        box({7.355f * s, y, z + 0.28f}, {0.02f, 1.06f, 0.2f}, 0, {scaled(warm, 0.4f), 0.9f, 20, 0, 0, 0});
                }
                tube({{7.33f * s, y - 0.55f, z, 0}, {7.33f * s, y + 0.55f, z, 0}}, 0.022f,
                     {{0.015f, 0.02f, 0.025f}, 0.6f, 0, 0, 0, 0});
                box({7.32f * s, y - 0.66f, z}, {0.28f, 0.08f, 1.28f}, 0, {{0.08f, 0.1f, 0.12f}, 0.75f, 0, 0, 0, 0});
            }
        }

        // A step of 3 flips parity, so the balconies alternate sides: c = 0, 3, 6, 9, 12, 15.
        if (nocturne && c % 3 == 0) {
            // Spans 6.2 to 7.6, reaching 0.1 into the wall so no gap shows; its top at 3.91 hides
            // the post feet at 3.9.
            box({6.9f * s, 3.8f, zc}, {1.4f, 0.22f, 5.5f}, 0, {wall, 0.75f, 0, 0, 0, 0});
            const PWVertexValues rail{{0.04f, 0.07f, 0.08f}, 0.6f, 1, 0, 0, 0};
            for (int j = 0; j <= 6; ++j) {
                const float z = zc - 2.6f + 0.86f * float(j);
                tube({{6.3f * s, 3.9f, z, 0}, {6.3f * s, 4.65f, z, 0}}, 0.035f, rail);
            }
            tube({{6.3f * s, 4.65f, zc - 2.7f, 0}, {6.3f * s, 4.65f, zc + 2.7f, 0}}, 0.045f, rail);
            for (float o : {0.0f, 3.0f}) {
                std::vector<Float4> arch;
                arch.reserve(17);
                for (int k = 0; k <= 16; ++k) {
                    // Sixteen steps of π / 16 make a half circle, rising from y = 1.7 to a crown
                    // at 2.95, below the balcony's underside at 3.69.
                    const float a = float(k) * 0.0625f * pi;
                    arch.push_back({7.4f * s, 1.7f + 1.25f * sin(a), zc + o - 1.5f + 1.25f * cos(a), 0});
                }
                tube(std::move(arch), 0.16f, {{0.3f, 0.29f, 0.25f}, 0.6f, 0, 0, 0, 0});
            }
        }

        box({7.41f * s, 1, zc - 2.5f}, {0.08f, 2, 1.15f}, 0, {{0.075f, 0.047f, 0.028f}, 0.44f, 20, 0, 0, 0});
        box({7.34f * s, 2.08f, zc - 2.5f}, {0.25f, 0.17f, 1.45f}, 0, {{0.21f, 0.19f, 0.16f}, 0.75f, 5, 0, 0, 0});
        appendRockForm(fine ? 20 : 12, fine ? 12 : 8, 0, 0, {7.31f * s, 1, zc - 2.16f}, {0.035f, 0.035f, 0.035f},
                       {{0.38f, 0.26f, 0.08f}, 0.25f, 1, 0, 0.1f, 0});
        tube({{7.3f * s, 0, zc + 3.8f, 0}, {7.3f * s, height, zc + 3.8f, 0}}, 0.045f,
             {{0.065f, 0.075f, 0.08f}, 0.52f, 1, 0, 0, 0});
        tube({{6.0f * s, 0, zc + 2, 0}, {6.0f * s, 3.7f, zc + 2, 0}, {5.35f * s, 4.2f, zc + 2, 0}}, 0.065f,
             {{0.05f, 0.07f, 0.09f}, 0.6f, 1, 0, 0, 0});
        // The shade's underside is at 4.135 and the bulb below it tops out at 4.115, so the two do
        // not intersect. This call takes material before colorW, unlike the PWVertexValues lists.
        appendSizedRockForm({5.35f * s, 4.19f, zc + 2}, {0.25f, 0.055f, 0.25f}, {0.025f, 0.032f, 0.04f}, 1, 0.3f, 0, 0, 0);
        appendSizedRockForm({5.35f * s, 4.05f, zc + 2}, {0.105f, 0.065f, 0.105f}, {0.6f, 0.3f, 0.1f}, 9, 0.6f, 2.2f, 0, 0);
    }

    // The ribs stand at z = 79.2 and 80.8, either side of the last houses' end at z = 80.
    for (float g : {-1.0f, 1.0f}) {
        std::vector<Float4> arch;
        arch.reserve(31);
        for (int i = 0; i <= 30; ++i) {
            const float a = float(i) / 30.0f * pi;
            arch.push_back({8.0f * cos(a), 1.0f + 8.0f * sin(a), 80.0f + 0.8f * g, 0});
        }
        tube(std::move(arch), 0.6f, {{0.13f, 0.15f, 0.2f}, 0.6f, 0, 0, 0, 0});
    }
}

} // namespace velorama
