#pragma once

// The models and pictures of the sourced layers drawn over generated worlds:
// a tuft of grass and a fish ("Musical/"), a mossy rock set
// ("rock_moss_set_01_0" with its "rock" picture) and a robed statue on a
// plinth ("Worlds/gothic_statue_1" with "Worlds/gothic_statue_color").
//
// The models are indexed meshes whose records carry the texture coordinate
// in colour x and y (u across, v up the picture, whose first row is the
// top); their normals are only a hint, as the reader works them out again.
// Each stands on y = 0 (the fish is centred on it) and is about a unit in
// size. Coordinates are rounded to 1/4096. The pictures hold at most 64
// tones so each packs as a palette picture.

#include "rendering/RgbaPicture.h"
#include "velorama-pack/JourneyMeshes.h"

namespace velorama::pack {

JourneyMesh layerGrassMesh();    // seven arching blades
JourneyMesh layerFishMesh();     // a slim body with a forked tail, along +z
JourneyMesh mossRockMesh();      // a weathered boulder, seeded lumps
JourneyMesh gothicStatueMesh();  // a hooded figure in a long robe on a stepped plinth

RgbaPicture layerGrassPicture(uint32_t side);    // blades from dark roots to pale tips
RgbaPicture layerFishPicture(uint32_t side);     // a dark back, silver flanks, stripes and scales
RgbaPicture mossRockPicture(uint32_t side);      // grey stone under patches of moss
RgbaPicture gothicStatuePicture(uint32_t side);  // weathered limestone with rain streaks

} // namespace velorama::pack
