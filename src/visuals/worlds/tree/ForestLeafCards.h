#pragma once

// The leaf cards of a complete tree's leaf mesh: a card is a connected group
// of triangles (sharing vertices directly or through others). Each vertex gets
// its card's identity in [0, 1), the same for the whole card, and the far
// crowns keep only the cards whose root passes a fixed test, so a card is kept
// or dropped whole. A card may also be given as the fan of its outline in the
// picture, which the economy tier draws: the software rasteriser's cost is
// the crowns' triangles, and a card's inner corners only cup it. A crown far
// enough that its cards are a few pixels across may be drawn thinned: fewer
// cards, each spread wider about its centre, so the crown keeps its outline
// and covers as much of the sky behind it.
//
// Pure functions; any thread.

#include "visuals/framework/SourcedModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

// Union-find root of `vertex` over `parents`, halving the path on the way.
// Every index met must be below parents.size().
uint32_t findLeafCardRoot(uint32_t vertex, std::vector<uint32_t>& parents);

// Unites each triangle's three corners under its first one's root, triangle
// by triangle as read. `indices` holds whole triangles, every index below
// parents.size().
void uniteLeafCardTriangles(std::span<const uint32_t> indices, std::vector<uint32_t>& parents);

// The identity of a card whose root is `root`:
// ((root × 1664525 + 7271263) AND 0xFFFFFF) / 2^24, in 32-bit wrapping arithmetic.
float leafCardIdentity(uint32_t root);

// Whether a card whose root is `root` stays in the far crowns:
// (root × 1664525 + 1013904223) mod 2^32 divisible by 5.
bool leafCardKeptInFarCrowns(uint32_t root);

// Whether a card whose root is `root` stays in a crown thinned to `share`
// of its cards (0 to 1): a hash of the root of its own, neither the
// identity (which sets a card's shade and its turn in the autumn) nor the
// far crowns' test, so the kept cards are a fair sample of both. A card kept
// at a share is kept at every larger one.
bool leafCardKeptInThinnedCrown(uint32_t root, float share);

// How far a thinned crown's cards are spread about their centres, so that
// `share` of the cards cover what they all did: 1 / sqrt(share).
float thinnedLeafCardSpread(float share);

struct ForestLeafCardSubmesh {
    std::vector<float> identities;         // one per vertex of the mesh
    std::vector<uint32_t> farCrownIndices; // the kept cards' triangles, as read, in order
    // With the vertices: every card, then the kept cards alone, each as the
    // fan of its outline (see leafCardOutline), cards in the order their
    // first triangles are read. Empty without them.
    std::vector<uint32_t> outlineIndices;
    std::vector<uint32_t> farCrownOutlineIndices;
    // With the vertices and a thinning share: the outlines of the cards a
    // thinned crown keeps, and the mesh's records with those cards' corners
    // spread from the centre of their outline (thinnedLeafCardSpread); the
    // other records as they are. Empty without them.
    std::vector<uint32_t> thinnedOutlineIndices;
    std::vector<SourcedModelVertex> thinnedVertices;
};

// Unites the triangles of one submesh over `vertexCount` vertices and returns
// the identities and far-crown indices, the outlines when `vertices` holds
// the `vertexCount` records, and with them a crown thinned to `thinnedShare`
// of its cards when that is above 0 and below 1. Nothing for a submesh that has an index at
// or above `vertexCount` or a partial last triangle: it cannot be thinned,
// and reading it would write outside the union-find arrays.
std::optional<ForestLeafCardSubmesh> buildLeafCards(std::span<const uint32_t> indices, uint32_t vertexCount,
                                                    std::span<const SourcedModelVertex> vertices = {},
                                                    float thinnedShare = 0.0f);

// One card's triangles (`triangles`, three indices each) as few as keep its
// outline: the card's corners that bound it in texture coordinates, taken
// in turn round that bound and fanned from the first. The picture then maps
// onto the card as before at those corners, and only the inner corners (the
// card's cupping and droop) are lost. A card whose bound needs as many
// triangles as it has, or has no area in the picture, comes back as it is.
std::vector<uint32_t> leafCardOutline(std::span<const uint32_t> triangles, std::span<const SourcedModelVertex> vertices);

} // namespace velorama
