// Leaf cards of the complete forest's leaf mesh: their identities, the far
// crowns' thinning of whole cards, the submeshes that cannot be thinned, and
// the cards' outlines the economy tier draws and its thinned crowns.

#include "visuals/worlds/tree/ForestLeafCards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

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

// Cards of three by three corners, eight triangles each, shaped in the
// picture as the shipped leaf cards are: narrow at the stem (t = 0), widest
// in the middle, narrower at the tip. `first` is the first card's first vertex.
struct GridCards {
    std::vector<SourcedModelVertex> vertices;
    std::vector<uint32_t> indices;
};
GridCards gridCards(uint32_t count, uint32_t first = 0)
{
    GridCards cards;
    cards.vertices.resize(first);
    for (uint32_t c = 0; c < count; ++c) {
        const auto base = uint32_t(cards.vertices.size());
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const float t = 0.5f * float(row), s = 0.5f * float(column);
                const float width = row == 0 ? 0.5f : row == 1 ? 0.78f : 0.3f;
                const float u = 0.5f + (s - 0.5f) * width;
                // Cupped across: the middle column stands out of the card's plane.
                cards.vertices.push_back({{u + float(c), t, column == 1 ? 0.02f : 0.0f}, {0, 0, 1}, {u, 1.0f - t}});
            }
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t column = 0; column < 2; ++column) {
                const uint32_t a = base + 3 * row + column;
                cards.indices.insert(cards.indices.end(), {a, a + 1, a + 4, a, a + 4, a + 3});
            }
    }
    return cards;
}

double pictureArea(std::span<const uint32_t> triangles, const std::vector<SourcedModelVertex>& vertices)
{
    double area = 0.0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const float* a = vertices[triangles[t]].textureCoordinate;
        const float* b = vertices[triangles[t + 1]].textureCoordinate;
        const float* c = vertices[triangles[t + 2]].textureCoordinate;
        area += 0.5 * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    }
    return area;
}

TEST(ForestLeafCards, ACardsOutlineKeepsItsOuterCornersInFewerTriangles)
{
    const GridCards card = gridCards(1);
    const auto outline = leafCardOutline(card.indices, card.vertices);
    // The six outer corners in four triangles; the middle corner (4) is gone.
    ASSERT_EQ(outline.size(), 12u);
    for (const uint32_t corner : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
        const bool onTheBound = corner != 1 && corner != 7;   // the stem's and the tip's middles lie on straight sides
        EXPECT_EQ(std::count(outline.begin(), outline.end(), corner) > 0, onTheBound) << corner;
    }
    EXPECT_EQ(std::count(outline.begin(), outline.end(), 4u), 0);
    EXPECT_NEAR(pictureArea(outline, card.vertices), pictureArea(card.indices, card.vertices), 1e-6);

    // A quad is its own outline, and so is a card with no area in the picture.
    const std::vector<uint32_t> quad = quads(1);
    std::vector<SourcedModelVertex> corners(4);
    for (uint32_t v = 0; v < 4; ++v) corners[v].textureCoordinate[0] = float(v == 1 || v == 2), corners[v].textureCoordinate[1] = float(v >= 2);
    EXPECT_EQ(leafCardOutline(quad, corners), quad);
    GridCards flat = gridCards(1);
    for (auto& vertex : flat.vertices) vertex.textureCoordinate[1] = 0.5f;
    EXPECT_EQ(leafCardOutline(flat.indices, flat.vertices), flat.indices);
}

TEST(ForestLeafCards, OutlinesComeCardByCardAndTheFarCrownsKeepTheirCardsOutlines)
{
    // Cards rooted at 7128 (beside one at 7119 read first) and 7137: only 7137
    // passes the far crowns' test. Without the vertices there are no outlines.
    const GridCards cards = gridCards(3, 7119);
    const auto vertexCount = uint32_t(cards.vertices.size());
    ASSERT_FALSE(leafCardKeptInFarCrowns(7119));
    ASSERT_FALSE(leafCardKeptInFarCrowns(7128));
    ASSERT_TRUE(leafCardKeptInFarCrowns(7137));
    const auto bare = buildLeafCards(cards.indices, vertexCount);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->outlineIndices.empty());

    const auto outlined = buildLeafCards(cards.indices, vertexCount, cards.vertices);
    ASSERT_TRUE(outlined);
    EXPECT_EQ(outlined->identities, bare->identities);
    EXPECT_EQ(outlined->farCrownIndices, bare->farCrownIndices);
    ASSERT_EQ(outlined->outlineIndices.size(), 3u * 12);
    for (uint32_t c = 0; c < 3; ++c) {
        const std::span<const uint32_t> card(outlined->outlineIndices.data() + 12 * c, 12);
        const std::span<const uint32_t> whole(cards.indices.data() + 24 * c, 24);
        EXPECT_EQ(std::vector<uint32_t>(card.begin(), card.end()), leafCardOutline(whole, cards.vertices)) << c;
    }
    EXPECT_EQ(outlined->farCrownOutlineIndices,
              std::vector<uint32_t>(outlined->outlineIndices.begin() + 24, outlined->outlineIndices.end()));
    // Records that are not the mesh's give no outlines.
    EXPECT_TRUE(buildLeafCards(cards.indices, vertexCount, std::span(cards.vertices).first(10))->outlineIndices.empty());
}

TEST(ForestLeafCards, AThinnedCrownKeepsASampleOfWholeCardsSpreadToCoverAsMuch)
{
    // The kept share is a fair sample, nested from share to share, and apart from the far crowns' test.
    uint32_t kept[3] = {0, 0, 0}, farAndHalf = 0;
    const float shares[3] = {0.25f, 0.5f, 0.75f};
    for (uint32_t root = 0; root < 9 * 4000; root += 9) {
        for (int s = 0; s < 3; ++s) kept[s] += leafCardKeptInThinnedCrown(root, shares[s]) ? 1 : 0;
        if (leafCardKeptInThinnedCrown(root, 0.25f)) {
            ASSERT_TRUE(leafCardKeptInThinnedCrown(root, 0.5f)) << root;
        }
        if (leafCardKeptInFarCrowns(root) && leafCardKeptInThinnedCrown(root, 0.5f)) ++farAndHalf;
    }
    for (int s = 0; s < 3; ++s) EXPECT_NEAR(kept[s] / 4000.0, shares[s], 0.03) << shares[s];
    EXPECT_NEAR(farAndHalf / 4000.0, 0.1, 0.02);
    EXPECT_FALSE(leafCardKeptInThinnedCrown(7, 0.0f));
    EXPECT_TRUE(leafCardKeptInThinnedCrown(7, 1.0f));

    const float share = 0.5f;
    const GridCards cards = gridCards(40);
    const auto vertexCount = uint32_t(cards.vertices.size());
    const auto thinned = buildLeafCards(cards.indices, vertexCount, cards.vertices, share);
    ASSERT_TRUE(thinned);
    ASSERT_EQ(thinned->thinnedVertices.size(), cards.vertices.size());
    std::vector<uint32_t> expected;
    uint32_t keptCards = 0;
    for (uint32_t c = 0; c < 40; ++c) {
        const uint32_t first = 9 * c;
        const std::span<const uint32_t> outline(thinned->outlineIndices.data() + 12 * c, 12);
        const bool keep = leafCardKeptInThinnedCrown(first, share);
        double drawn = 0.0, spread = 0.0;
        for (size_t t = 0; t < outline.size(); t += 3) {
            const auto area = [&](const std::vector<SourcedModelVertex>& v) {
                const float* a = v[outline[t]].position;
                const float* b = v[outline[t + 1]].position;
                const float* d = v[outline[t + 2]].position;
                return 0.5 * std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]));
            };
            drawn += area(cards.vertices);
            spread += area(thinned->thinnedVertices);
        }
        if (keep) {
            ++keptCards;
            expected.insert(expected.end(), outline.begin(), outline.end());
            // Spread by 1 / sqrt(share) about its centre: twice the area, the centre where it was.
            EXPECT_NEAR(spread, drawn / share, 1e-4) << c;
            for (int k = 0; k < 2; ++k) {
                double before = 0.0, after = 0.0;
                for (uint32_t v : {0u, 2u, 3u, 5u, 6u, 8u}) {
                    before += cards.vertices[first + v].position[k];
                    after += thinned->thinnedVertices[first + v].position[k];
                }
                EXPECT_NEAR(after, before, 1e-4) << c;
            }
        } else {
            // A dropped card's records stay as they are.
            for (uint32_t v = 0; v < 9; ++v)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(thinned->thinnedVertices[first + v].position[k], cards.vertices[first + v].position[k]);
        }
        // The picture maps onto a spread card as onto the card.
        for (uint32_t v = 0; v < 9; ++v)
            EXPECT_EQ(thinned->thinnedVertices[first + v].textureCoordinate[0], cards.vertices[first + v].textureCoordinate[0]);
    }
    EXPECT_GT(keptCards, 10u);
    EXPECT_LT(keptCards, 30u);
    EXPECT_EQ(thinned->thinnedOutlineIndices, expected);
    // Nothing to thin at a share of 0 or 1, nor without the records.
    for (const float none : {0.0f, 1.0f}) {
        const auto whole = buildLeafCards(cards.indices, vertexCount, cards.vertices, none);
        EXPECT_TRUE(whole->thinnedOutlineIndices.empty());
        EXPECT_TRUE(whole->thinnedVertices.empty());
    }
    EXPECT_TRUE(buildLeafCards(cards.indices, vertexCount, {}, share)->thinnedOutlineIndices.empty());
}

} // namespace
} // namespace velorama
