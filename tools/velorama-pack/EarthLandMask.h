#pragma once

// A stand-in Earth land and sea mask for the worldheart globe: continents
// shaped like the familiar ones in an equirectangular projection (longitude
// -180 to 180 left to right, latitude 90 to -90 top to bottom), with coasts
// roughened by seeded value noise. Land is 255, sea 0.

#include "rendering/RgbaPicture.h"

namespace velorama::pack {

// A grey picture (red, green and blue equal, alpha opaque).
RgbaPicture earthLandMaskPicture(uint32_t width = 1024, uint32_t height = 512);

// The globe's colour over the same continents: deep and shallow sea, land
// from green lowlands to dry brown, ice toward the poles. `side` wide and half
// as high, sRGB, at most 256 colours so it packs as a palette picture.
RgbaPicture earthColourPicture(uint32_t side);

// A night sky of scattered stars of a few tints over near-black, sRGB, `side`
// square, at most 256 colours.
RgbaPicture starsColourPicture(uint32_t side);

} // namespace velorama::pack
