#pragma once

// The outline a card needs to show all of a cut-out picture: a convex polygon
// in picture coordinates (u across, v down the picture, both in [0, 1]) round
// every point the cut-out keeps (alpha 128 of 255 or more) at any level of
// the pictures' mipmap chains, made as the texture loader makes them, read
// the nearest texel or filtered between texels. A card trimmed to it drops
// only what is cut away at every distance, so the software rasteriser shades
// fewer pixels only to discard them, and the card looks as it did.
//
// At most `corners` corners where the picture allows (fewer sides meet
// outside the picture for some shapes; then it keeps more): sides are
// dropped, their neighbours run on to meet, wherever that adds the least.
// The corners come in turn counter-clockwise as the picture is seen, the
// first the one lowest in the picture (greatest v), the leftmost of those.
// Pictures with no kept point give no corners. Pure; any thread.

#include "rendering/RgbaPicture.h"

#include <array>
#include <vector>

namespace velorama::pack {

std::vector<std::array<double, 2>> cutOutOutline(const std::vector<RgbaPicture>& pictures, size_t corners);

} // namespace velorama::pack
