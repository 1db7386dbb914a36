#pragma once

// The journeys' scenery models, made by seeded procedural generators: the
// same bytes on every run. Each stands on y = 0, faces +z and is about a unit
// in size, so the journey layouts' scales give the sizes meant. Parts are
// grouped into materials whose names the frame's glow and rotation rules read
// ("front_light", "...glass...", "...windows...", objects "wheels-...").
// Coordinates are rounded to 1/4096.

#include "rendering/NewJourneyManifest.h"
#include "visuals/framework/MeshVertex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velorama::pack {

// Unique records, the index list drawn range by range, and the manifest
// (one material per range).
struct JourneyMesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    journey::Manifest manifest;
};

JourneyMesh fishMesh();          // a slim body with tail and fins
JourneyMesh fishFarMesh();       // its far form, the body turned from every other side and ring
JourneyMesh clothMesh();         // a long ribbon, finely divided along z to ripple
JourneyMesh expressLeadMesh();   // a streamlined locomotive with a head lamp and turning wheels
JourneyMesh expressCoachMesh();  // a coach with a band of lit windows and turning wheels
JourneyMesh trackMesh();         // two rails on sleepers
JourneyMesh facadeMesh();        // a station front with windows
JourneyMesh railLampMesh();      // a post with a glass lamp
JourneyMesh treeMesh();          // a trunk under three tiers of foliage
JourneyMesh lanternMesh();       // a paper lantern with a cap
JourneyMesh riverBirdMesh();     // a gliding bird, wings spread
JourneyMesh facadeWindowMesh();  // one storey of a street front with lit windows
JourneyMesh streetLampMesh();    // an iron lamp post with its arm and glass
JourneyMesh lighthouseMesh();    // a banded tower with gallery and lamp room
JourneyMesh butterflyMesh();     // a body and two pairs of wings
JourneyMesh fernMesh();          // a tuft of arching fronds
JourneyMesh shelfMesh();         // a bookcase of five shelves
JourneyMesh flyingBookMesh();    // a small book, for the flying rows
JourneyMesh shelfBookMesh();     // the shelves' books, four bindings
JourneyMesh bookVariant5Mesh();
JourneyMesh bookVariant10Mesh();
JourneyMesh bookVariant15Mesh();
JourneyMesh pageMesh();          // one loose sheet (the loader cuts it finer)
JourneyMesh chandelierMesh();    // a brass ring of glass candles
JourneyMesh whaleMesh();         // a long body with flukes and flippers
JourneyMesh mushroom04Mesh();    // four mushroom shapes, from round to flat caps
JourneyMesh mushroom01Mesh();
JourneyMesh mushroom08Mesh();
JourneyMesh mushroom02Mesh();
// Their far forms, turned from every other side and ring (the economy tier
// draws them where a mushroom spans a few dozen pixels).
JourneyMesh mushroom04FarMesh();
JourneyMesh mushroom01FarMesh();
JourneyMesh mushroom08FarMesh();
JourneyMesh mushroom02FarMesh();
JourneyMesh myceliumStrandsMesh();   // glowing root threads over 32 units of ground
JourneyMesh armillaryMesh();     // nested brass rings that turn, and a needle
JourneyMesh atriumArchMesh();    // a round stone arch spanning z
JourneyMesh atriumPillarMesh();  // a column with base and capital
JourneyMesh duneGridMesh();      // one tile of rippled dunes that meets its neighbours
JourneyMesh bronzeBellMesh();    // a bell hanging below y = 0, and its parts
JourneyMesh bellHandleMesh();
JourneyMesh bellClapperMesh();
JourneyMesh bellSuspensionMesh();

// Every model above with its file name.
std::vector<std::pair<std::string, JourneyMesh (*)()>> journeySceneryModels();

} // namespace velorama::pack
