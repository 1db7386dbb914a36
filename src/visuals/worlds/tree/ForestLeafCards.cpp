/*
 * Groups a leaf mesh's triangles into cards with a union-find over vertex indices, then derives
 * identities, far-crown triangles, outlines and a thinned crown from the cards' roots.
 * buildLeafCards checks the indices, unites the triangles and only then reads roots, since a later
 * union can change them. With vertex records it also regroups the triangles by root and has
 * leafCardOutline reduce each group.
 */
#include "visuals/worlds/tree/ForestLeafCards.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velorama {

uint32_t findLeafCardRoot(uint32_t vertex, std::vector<uint32_t>& parents)
{
    while (parents[vertex] != vertex) {
        // Pointing the vertex at its grandparent shortens later searches and leaves the roots as
        // they are.
        parents[vertex] = parents[parents[vertex]];
        vertex = parents[vertex];
    }
    return vertex;
}

void uniteLeafCardTriangles(std::span<const uint32_t> indices, std::vector<uint32_t>& parents)
{
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t r0 = findLeafCardRoot(indices[t], parents);
        const uint32_t r1 = findLeafCardRoot(indices[t + 1], parents);
        // The first corner's root wins whatever its size, so the root depends on the reading
        // order: triangle (0, 1, 2) gives root 0, and a following (5, 0, 1) changes it to 5.
        // Reordering triangles can therefore change identities and which cards are kept.
        parents[r1] = r0;
        const uint32_t r2 = findLeafCardRoot(indices[t + 2], parents);
        parents[r2] = r0;
    }
}

float leafCardIdentity(uint32_t root)
{
    // The mask leaves 24 bits, which a float holds exactly, so the result stays below 1. Root 0
    // gives 7271263 / 16777216, about 0.433.
    return float((root * 1664525u + 7271263u) & 0xFFFFFFu) / 16777216.0f;
}

// The 32-bit wrap decides the result: 1664525 is a multiple of 5 and 1013904223 leaves 3, so in
// wider arithmetic no root would pass. Each wrap lowers the remainder by one, as 2^32 leaves 1.
bool leafCardKeptInFarCrowns(uint32_t root) { return (root * 1664525u + 1013904223u) % 5u == 0; }

bool leafCardKeptInThinnedCrown(uint32_t root, float share)
{
    // A multiplicative hash's high bits, which a run of roots nine apart spreads evenly.
    const uint32_t hash = (root ^ 0x5bd1e995u) * 2654435761u;
    // The strict comparison makes share 0 keep nothing and share 1 keep every card.
    return float(hash >> 8) / 16777216.0f < share;
}

// A share of 0.25 gives 2: a quarter of the cards, each with four times the area. A share of 0 or
// less gives 1 and avoids the division.
float thinnedLeafCardSpread(float share) { return share > 0.0f ? 1.0f / std::sqrt(share) : 1.0f; }

std::vector<uint32_t> leafCardOutline(std::span<const uint32_t> triangles, std::span<const SourcedModelVertex> vertices)
{
    const std::vector<uint32_t> whole(triangles.begin(), triangles.end());
    std::vector<uint32_t> corners = whole;
    const auto u = [&](uint32_t v) { return vertices[v].textureCoordinate[0]; };
    const auto w = [&](uint32_t v) { return vertices[v].textureCoordinate[1]; };
    // The index breaks ties, so equal indices end up side by side for unique. Different vertices
    // at one place both survive it, and the zero turn drops one later.
    std::sort(corners.begin(), corners.end(), [&](uint32_t a, uint32_t b) {
        return u(a) != u(b) ? u(a) < u(b) : w(a) != w(b) ? w(a) < w(b) : a < b;
    });
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    if (corners.size() < 3) return whole;
    // The bound in the picture, counter-clockwise, by the monotone chain:
    // corners on a side's straight line are left out, since they add no area.
    const auto turn = [&](uint32_t o, uint32_t a, uint32_t b) {
        return (double(u(a)) - u(o)) * (double(w(b)) - w(o)) - (double(w(a)) - w(o)) * (double(u(b)) - u(o));
    };
    std::vector<uint32_t> bound(2 * corners.size());
    size_t k = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        while (k >= 2 && turn(bound[k - 2], bound[k - 1], corners[i]) <= 0.0) --k;
        bound[k++] = corners[i];
    }
    // The way back may not pop the first chain, which lower guards. It ends on the starting corner
    // again, so the resize below cuts that repeat.
    for (size_t i = corners.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(bound[k - 2], bound[k - 1], corners[i]) <= 0.0) --k;
        bound[k++] = corners[i];
    }
    bound.resize(k - 1);
    // A bound of four corners needs 2 triangles and so replaces a card of 3 or more. Corners all
    // on one line leave a bound of 2, and the card comes back whole.
    if (bound.size() < 3 || bound.size() - 2 >= whole.size() / 3) return whole;
    std::vector<uint32_t> fan;
    fan.reserve(3 * (bound.size() - 2));
    for (size_t i = 1; i + 1 < bound.size(); ++i) fan.insert(fan.end(), {bound[0], bound[i], bound[i + 1]});
    return fan;
}

std::optional<ForestLeafCardSubmesh> buildLeafCards(std::span<const uint32_t> indices, uint32_t vertexCount,
                                                    std::span<const SourcedModelVertex> vertices, float thinnedShare)
{
    if (indices.size() % 3 != 0) return std::nullopt;
    for (const uint32_t index : indices)
        if (index >= vertexCount) return std::nullopt;

    std::vector<uint32_t> parents(vertexCount);
    std::iota(parents.begin(), parents.end(), 0u);
    uniteLeafCardTriangles(indices, parents);

    ForestLeafCardSubmesh cards;
    cards.identities.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) cards.identities[v] = leafCardIdentity(findLeafCardRoot(v, parents));
    for (size_t t = 0; t < indices.size(); t += 3) {
        if (leafCardKeptInFarCrowns(findLeafCardRoot(indices[t], parents))) {
            cards.farCrownIndices.insert(cards.farCrownIndices.end(), indices.begin() + t, indices.begin() + t + 3);
        }
    }
    if (vertices.size() != vertexCount || indices.empty()) return cards;

    // Each card's triangles, cards in the order they are first met.
    std::vector<int32_t> slot(vertexCount, -1);
    std::vector<uint32_t> roots;
    std::vector<std::vector<uint32_t>> triangles;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const uint32_t root = findLeafCardRoot(indices[t], parents);
        // A root's slot is its card's place in roots and triangles, or -1 until the card is first
        // met.
        if (slot[root] < 0) {
            slot[root] = int32_t(roots.size());
            roots.push_back(root);
            triangles.emplace_back();
        }
        auto& card = triangles[size_t(slot[root])];
        card.insert(card.end(), indices.begin() + t, indices.begin() + t + 3);
    }
    const bool thinned = thinnedShare > 0.0f && thinnedShare < 1.0f;
    if (thinned) cards.thinnedVertices.assign(vertices.begin(), vertices.end());
    const float spread = thinnedLeafCardSpread(thinnedShare);
    for (size_t c = 0; c < roots.size(); ++c) {
        const std::vector<uint32_t> outline = leafCardOutline(triangles[c], vertices);
        cards.outlineIndices.insert(cards.outlineIndices.end(), outline.begin(), outline.end());
        if (leafCardKeptInFarCrowns(roots[c]))
            cards.farCrownOutlineIndices.insert(cards.farCrownOutlineIndices.end(), outline.begin(), outline.end());
        if (!thinned || !leafCardKeptInThinnedCrown(roots[c], thinnedShare)) continue;
        cards.thinnedOutlineIndices.insert(cards.thinnedOutlineIndices.end(), outline.begin(), outline.end());
        // The centre of the corners the outline draws, each counted once;
        // every corner of the card is spread, so the card stays one piece.
        const auto distinct = [](std::vector<uint32_t> list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        const std::vector<uint32_t> corners = distinct(outline);
        double centre[3] = {0.0, 0.0, 0.0};
        for (const uint32_t v : corners)
            for (int k = 0; k < 3; ++k) centre[k] += vertices[v].position[k];
        for (double& axis : centre) axis /= double(corners.size());
        // Positions are read from the untouched input and written to the copy. With a spread of 2,
        // a corner 0.1 from the centre ends 0.2 away.
        for (const uint32_t v : distinct(triangles[c]))
            for (int k = 0; k < 3; ++k)
                cards.thinnedVertices[v].position[k] =
                    float(centre[k] + spread * (double(vertices[v].position[k]) - centre[k]));
    }
    return cards;
}

} // namespace velorama
