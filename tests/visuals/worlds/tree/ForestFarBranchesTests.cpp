// The far trees' branches: limbs thinner than a pixel from there are left out
// whole, by the mean radius of each connected piece of the mesh.

#include "visuals/worlds/tree/ForestFarBranches.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velorama {
namespace {

// A closed tube of `sides` sides and `rows` rows along `direction` from
// `start`, its radius narrowing from `r0` to `r1`, added to the mesh.
void addTube(std::vector<SourcedModelVertex>& vertices, std::vector<uint32_t>& indices, const float start[3],
             const float direction[3], float length, float r0, float r1, int rows, int sides)
{
    // Two directions across the tube's axis.
    const float* d = direction;
    float n[3] = {d[1], -d[0], 0.0f};
    if (std::fabs(d[2]) > 0.9f) n[0] = 1.0f, n[1] = 0.0f;
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= nl;
    const float m[3] = {d[1] * n[2] - d[2] * n[1], d[2] * n[0] - d[0] * n[2], d[0] * n[1] - d[1] * n[0]};
    const auto first = uint32_t(vertices.size());
    for (int row = 0; row <= rows; ++row)
        for (int side = 0; side <= sides; ++side) {
            const float t = float(row) / float(rows), a = 6.2831853f * float(side) / float(sides);
            const float r = r0 + (r1 - r0) * t;
            SourcedModelVertex v{};
            for (int k = 0; k < 3; ++k)
                v.position[k] = start[k] + d[k] * length * t + r * (std::cos(a) * n[k] + std::sin(a) * m[k]);
            vertices.push_back(v);
        }
    for (int row = 0; row < rows; ++row)
        for (int side = 0; side < sides; ++side) {
            const uint32_t a = first + uint32_t(row * (sides + 1) + side), b = a + uint32_t(sides + 1);
            indices.insert(indices.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
}

TEST(ForestFarBranches, LimbsThinnerThanTheRadiusAreLeftOutWholeAndTheRestKeepTheirOrder)
{
    std::vector<SourcedModelVertex> vertices;
    std::vector<uint32_t> indices;
    const float origin[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    const float slant[3] = {0.6f, 0.64f, 0.48f}, across[3] = {0.0f, 0.0f, 1.0f};
    // A limb, a twig slanting off it, a shorter limb along z and a stub of a twig.
    addTube(vertices, indices, origin, up, 1.2f, 0.075f, 0.035f, 4, 9);
    const size_t limb = indices.size();
    addTube(vertices, indices, origin, slant, 0.35f, 0.013f, 0.005f, 2, 6);
    const size_t twig = indices.size();
    addTube(vertices, indices, origin, across, 0.5f, 0.032f, 0.014f, 3, 8);
    const size_t side = indices.size();
    addTube(vertices, indices, origin, up, 0.05f, 0.009f, 0.009f, 2, 6);

    std::vector<uint32_t> expected(indices.begin(), indices.begin() + long(limb));
    expected.insert(expected.end(), indices.begin() + long(twig), indices.begin() + long(side));
    EXPECT_EQ(branchesWiderThan(indices, vertices, 0.012f), expected);
    // Every piece is wider than nothing; none is as wide as the limb's base.
    EXPECT_EQ(branchesWiderThan(indices, vertices, 0.0f), indices);
    EXPECT_TRUE(branchesWiderThan(indices, vertices, 0.075f).empty());
}

} // namespace
} // namespace velorama
