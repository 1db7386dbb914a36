// The flower garden of styles 7 and 21: three mounds and a hash-scattered
// bed of flowers around them, each a stem, three leaves, a ring of petals and
// a round centre, its head recorded as a botanical centre.

#include "visuals/worlds/spatial/PWSceneMeshBuilder.h"
#include "visuals/worlds/spatial/ProceduralSceneMath.h"

#include <array>

namespace velorama {

using spatial::cos;
using spatial::pi;
using spatial::sin;

// Builds a bed of flowers on three mounds, all placement coming from the flower index k, so the
// garden is the same on each build. The first three flowers stand tall at the mound centres; later
// ones are dealt to the mounds in turn and spread round them by a fixed turning angle. Each pass
// of the loop emits stem, leaves, petals and centre around one shared head position and adds one
// entry to botanicalCenters. Finer detail raises the count from 18 to 24 but leaves the placement
// of the first 18 unchanged.
void PWSceneMeshBuilder::appendGarden(bool variant)
{
    const auto h = [](int64_t n) { return spatial::proceduralHash(float(n)); };
    constexpr std::array<Float3, 3> centres{{{-4.5f, 0, 27.0f}, {4.8f, 0, 31.0f}, {8.2f, 0, 45.0f}}};
    constexpr std::array<Float3, 3> petalColours{{{0.9f, 0.15f, 0.045f}, {0.47f, 0.07f, 0.78f}, {0.08f, 0.31f, 0.88f}}};
    constexpr std::array<int64_t, 3> petalCounts{5, 7, 9};
    const bool fine = detailed();

    for (int64_t c = 0; c < 3; ++c)
        appendRockForm(fine ? 40 : 24, fine ? 28 : 16, float(c), 0.28f, {centres[size_t(c)].x, -0.3f, centres[size_t(c)].z},
                       {3.45f, 0.48f, 4.4f}, {{0.055f, 0.12f, 0.038f}, 0.6f, 24.0f, 0.0f, 0.1f, float(c)});

    const int64_t flowers = fine ? 24 : 18;
    std::vector<Float4> stem(13);
    for (int64_t k = 0; k < flowers; ++k) {
        const float fk = float(k);
        // With variant set this picks k = 0 and k = 13, at either flower count.
        const bool special = variant && k % 13 == 0;
        // This equals k % 3 throughout, so the petal count chosen below goes with the mound: 5, 7
        // and 9 petals for mounds 0, 1 and 2.
        const int64_t cluster = k < 3 ? k : (k - 3) % 3;
        const float r = k < 3 ? 0.0f : 1.2f + 1.5f * h(17 * k + 9);
        // About 137.5 degrees, the golden angle, so successive flowers do not line up in spokes.
        const float alpha = 2.3999631f * fk;
        const Float3 centre = centres[size_t(cluster)];
        const float bx = centre.x + r * cos(alpha);
        const float bz = centre.z + 1.5f * r * sin(alpha);
        const float height = k < 3 ? 2.8f + 0.28f * fk : 0.9f + 1.35f * h(31 * k);

        for (int j = 0; j <= 12; ++j) {
            const float t = float(j) / 12.0f;
            // At t = 1 the sideways bend is 0.3 * sin(2 + fk), the same offset the head uses
            // below; change both together or the flower leaves its stem.
            stem[size_t(j)] = {bx + 0.3f * t * sin(2.0f * t + fk), height * t, bz, 0.0f};
        }
        appendTube(stem, 0.045f, {0.055f, 0.095f, 0.09f}, 3.0f, 0.0f, 0.6f, 0.07f, fk, 0.0f);

        const PWVertexValues leaf{{0.065f, 0.22f, 0.055f}, special ? 0.25f : 0.48f, 3.0f, 0.0f, 0.25f, fk};
        const int64_t leafVariant = variant ? 1 : 0;
        appendLeaf(18, 6, leafVariant, {bx, 0.22f * height, bz}, 1.7f * fk, leaf);
        appendLeaf(18, 6, leafVariant, {bx, 0.40f * height, bz}, 1.7f * fk + 2.4f, leaf);
        appendLeaf(18, 6, leafVariant, {bx, 0.58f * height, bz}, 1.7f * fk + 4.8f, leaf);

        const Float3 head{bx + 0.3f * sin(fk + 2.0f), height, bz};
        botanicalCenters.push_back({head.x, head.y, head.z, fk});

        const int64_t petals = petalCounts[size_t(k % 3)];
        const float brightness = 0.85f + 0.15f * h(k);
        const Float3 base = petalColours[size_t(cluster)];
        const Float3 colour{brightness * base.x, brightness * base.y, brightness * base.z};
        const float length = k < 3 ? 1.55f : 0.62f + 0.11f * float(k % 5);
        // Grid size follows the large centre flowers, not the detail setting.
        const int64_t columns = k < 3 ? 24 : 12, rows = k < 3 ? 14 : 8;
        const float material = special ? 15.0f : 8.0f;
        const float colorW = special ? 0.22f : 0.38f;
        for (int64_t p = 0; p < petals; ++p)
            appendPetal(columns, rows, length, head, 2.0f * pi * float(p) / float(petals) + fk,
                        {colour, colorW, material, 0.0f, 0.5f, fk + 0.1f * float(p)});

        appendRockForm(fine ? 20 : 12, fine ? 12 : 8, fk, 0.0f, head, {0.16f, 0.16f, 0.16f},
                       {{0.4f, 0.24f, 0.06f}, 0.6f, 9.0f, 0.08f, 0.1f, fk});
    }
}

} // namespace velorama
