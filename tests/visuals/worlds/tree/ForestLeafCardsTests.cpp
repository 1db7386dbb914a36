// Leaf cards of the complete forest's leaf mesh: their identities, the far
// crowns' thinning of whole cards, and the submeshes that cannot be thinned.

#include "visuals/worlds/tree/ForestLeafCards.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

// Quads of four vertices each, drawn as (a, a+1, a+2), (a, a+2, a+3).
std::vector<uint32_t> quads(uint32_t count, uint32_t first = 0)
{
    std::vector<uint32_t> indices;
    for (uint32_t q = 0; q < count; ++q) {
        const uint32_t a = first + 4 * q;
        indices.insert(indices.end(), {a, a + 1, a + 2, a, a + 2, a + 3});
    }
    return indices;
}

TEST(ForestLeafCards, EachCardTakesTheIdentityOfItsRoot)
{
    const auto cards = buildLeafCards(quads(2), 8);
    ASSERT_TRUE(cards);
    for (uint32_t v = 0; v < 4; ++v) EXPECT_NEAR(cards->identities[v], 0.433401f, 1e-6f) << v;
    for (uint32_t v = 4; v < 8; ++v) EXPECT_NEAR(cards->identities[v], 0.830255f, 1e-6f) << v;
    // Both roots lie below the first wrap: no card reaches the far crowns.
    EXPECT_TRUE(cards->farCrownIndices.empty());

    // Triangles joined through a shared vertex are one card, whatever their order.
    const std::vector<uint32_t> chain = {4, 5, 6, 0, 1, 2, 2, 3, 4};
    const auto joined = buildLeafCards(chain, 7);
    ASSERT_TRUE(joined);
    for (uint32_t v = 1; v < 7; ++v) EXPECT_EQ(joined->identities[v], joined->identities[0]) << v;
}

TEST(ForestLeafCards, FarCrownsKeepWholeCardsWhoseRootPassesTheWrappedTest)
{
    struct Case {
        uint32_t root;
        bool kept;
    };
    for (const Case c : {Case{0, false}, Case{1971, false}, Case{7131, false}, Case{7132, true}, Case{9712, true},
                         Case{9713, false}}) {
        EXPECT_EQ(leafCardKeptInFarCrowns(c.root), c.kept) << c.root;
    }
    // Cards rooted at 7128 (dropped) and 7132 (kept): the kept card's triangles come back as read.
    const auto cards = buildLeafCards(quads(2, 7128), 7136);
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->farCrownIndices, quads(1, 7132));
    EXPECT_EQ(cards->identities[7135], leafCardIdentity(7132));
}

TEST(ForestLeafCards, ASubmeshOutsideItsVerticesOrWithAPartialTriangleIsNotThinned)
{
    std::vector<uint32_t> outside = quads(2);
    outside[4] = 8;
    EXPECT_FALSE(buildLeafCards(outside, 8));
    std::vector<uint32_t> partial = quads(2);
    partial.pop_back();
    EXPECT_FALSE(buildLeafCards(partial, 8));
    EXPECT_TRUE(buildLeafCards({}, 0));
}

} // namespace
} // namespace velorama
