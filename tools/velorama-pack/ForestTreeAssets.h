#pragma once

// The tree world's complete tree and its supporting fern, made by seeded
// generators: one broadleaf tree in three parts that fit together (a trunk,
// its branches and the leaf cards on them), drawn at every tree place, and a
// tuft of fern fronds; with their pictures.
//
// The tree stands on y = 0 about 3.6 units tall, the size of the generated
// trees. Its leaf part is one submesh of separate cards (nine corners, eight
// triangles each), over 1,200 of them, written in a seeded shuffled order: the far crowns keep the cards whose first corner falls in a fixed
// run of the vertex numbers, and the shuffle spreads that run over the whole
// crown. Each card's corners bound the twig picture's kept texels (see
// CutOutOutline.h). Texture coordinates (colour x and y of the records) stay
// in [0, 1], as the world samples its pictures clamped, but for leaf card
// corners past an edge of the picture that is clear at every level: the
// trunk and leaf pictures are read with their first row at v = 0, the branch
// and fern pictures with their last row at v = 0.
//
// Colour pictures hold at most 64 tones (with one clear tone for the cut-out
// leaves and fronds) and normal maps at most 225, so each packs as a palette
// picture.

#include "rendering/RgbaPicture.h"
#include "velorama-pack/JourneyMeshes.h"

namespace velorama::pack {

JourneyMesh completeTreeTrunkMesh();      // a flared, gently bent bole
JourneyMesh completeTreeBranchesMesh();   // three orders of limbs from the trunk's upper half
JourneyMesh completeTreeLeavesMesh();     // leaf cards along the two outer orders of limbs
JourneyMesh forestFernMesh();             // nine arching fronds

RgbaPicture treeTrunkPicture(uint32_t side);         // furrowed grey-brown bark, tiling
RgbaPicture treeTrunkNormalPicture(uint32_t side);
RgbaPicture treeBranchPicture(uint32_t side);        // smoother bark with lenticels, tiling
RgbaPicture treeBranchNormalPicture(uint32_t side);
RgbaPicture treeLeavesPicture(uint32_t side);        // a twig of leaves on a clear ground, stem at the bottom
RgbaPicture treeLeavesNormalPicture(uint32_t side);  // the leaves' midribs and veins
RgbaPicture forestFernPicture(uint32_t side);        // one frond, base at the bottom, clear round its leaflets

} // namespace velorama::pack
