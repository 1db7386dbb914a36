#pragma once

// The pictures of the starter set, made by seeded generators.

#include "rendering/RgbaPicture.h"

#include <array>
#include <functional>

namespace velorama::pack {

// Hermite easing from 0 at `edge0` to 1 at `edge1`, clamped outside them.
float smooth(float edge0, float edge1, float x);

// Value noise over the plane that repeats every `period` cells in x and y,
// eased between the lattice values; 0 to 1.
float tilingNoise(float x, float y, int period, uint32_t seed);

// A picture whose every texel is one of `tones` steps along a ramp from
// `low` to `high`, picked by shade(u, v) with u and v in [0, 1), opaque.
RgbaPicture rampPicture(uint32_t side, std::array<float, 3> low, std::array<float, 3> high, int tones,
                        const std::function<float(float, float)>& shade);

// The OpenGL-convention normal map (linear, y up the picture) of a tiling
// height field height(u, v) in [0, 1], as if the picture spanned 2 units and
// the relief were `depth` deep; fifteen steps per axis keep it to 225 colours.
RgbaPicture normalPictureFromHeight(uint32_t side, float depth, const std::function<float(float, float)>& height);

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
