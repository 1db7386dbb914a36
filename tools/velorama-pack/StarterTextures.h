#pragma once

// The pictures of the starter set, made by seeded generators.

#include "rendering/RgbaPicture.h"

namespace velorama::pack {

// Value noise over the plane that repeats every `period` cells in x and y,
// eased between the lattice values; 0 to 1.
float tilingNoise(float x, float y, int period, uint32_t seed);

// The moon jelly's picture, read as linear data over the bell seen from above
// (the mesh's x and z times 0.25 plus 0.5): red the bell mask, green the four
// horseshoe gonads, blue the radial canals, alpha opaque.
RgbaPicture moonJellyPicture(uint32_t side = 256);

// Meandering ridges of a brain coral, sRGB colour.
RgbaPicture brainCoralPicture(uint32_t side = 256);

// Rippled sand with scattered grains, sRGB colour in at most 64 tones so it
// packs as a palette picture.
RgbaPicture sandPicture(uint32_t side = 1024);

// The journeys' ground materials: a colour picture (sRGB, at most 64 tones)
// and its OpenGL-convention normal map (linear, at most 225 tones), both
// tiling, so each packs as a palette picture.
enum class GroundMaterial {
    ice,
    coralGround,
    crepeSatin,
    meadow,
    asphalt,           // wet street tar with patches and seams
    woodFloorWorn,     // boards with grain, seams and wear
    atriumSandstone,   // laid sandstone slabs
    duneSand,          // wind ripples
    cobblestone,       // rounded setts in mortar
    boulderRock,       // dry weathered rock with fractures
};
RgbaPicture groundColourPicture(GroundMaterial material, uint32_t side);
RgbaPicture groundNormalPicture(GroundMaterial material, uint32_t side);

} // namespace velorama::pack
