#include "visuals/worlds/tree/ForestLeafCards.h"

#include <numeric>

namespace velorama {

uint32_t findLeafCardRoot(uint32_t vertex, std::vector<uint32_t>& parents)
{
    while (parents[vertex] != vertex) {
        parents[vertex] = parents[parents[vertex]];
        vertex = parents[vertex];
    }
    return vertex;
}

float leafCardIdentity(uint32_t root)
{
    return float((root * 1664525u + 7271263u) & 0xFFFFFFu) / 16777216.0f;
}

bool leafCardKeptInFarCrowns(uint32_t root) { return (root * 1664525u + 1013904223u) % 5u == 0; }

std::optional<ForestLeafCardSubmesh> buildLeafCards(std::span<const uint32_t> indices, uint32_t vertexCount)
{
    if (indices.size() % 3 != 0) return std::nullopt;
    for (const uint32_t index : indices)
        if (index >= vertexCount) return std::nullopt;

    std::vector<uint32_t> parents(vertexCount);
    std::iota(parents.begin(), parents.end(), 0u);
    for (size_t t = 0; t < indices.size(); t += 3) {
        const uint32_t r0 = findLeafCardRoot(indices[t], parents);
        const uint32_t r1 = findLeafCardRoot(indices[t + 1], parents);
        parents[r1] = r0;
        const uint32_t r2 = findLeafCardRoot(indices[t + 2], parents);
        parents[r2] = r0;
    }

    ForestLeafCardSubmesh cards;
    cards.identities.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) cards.identities[v] = leafCardIdentity(findLeafCardRoot(v, parents));
    for (size_t t = 0; t < indices.size(); t += 3) {
        if (leafCardKeptInFarCrowns(findLeafCardRoot(indices[t], parents))) {
            cards.farCrownIndices.insert(cards.farCrownIndices.end(), indices.begin() + t, indices.begin() + t + 3);
        }
    }
    return cards;
}

} // namespace velorama
