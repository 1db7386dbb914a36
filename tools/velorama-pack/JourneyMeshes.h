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
JourneyMesh clothMesh();         // a long ribbon, finely divided along z to ripple
JourneyMesh expressLeadMesh();   // a streamlined locomotive with a head lamp and turning wheels
JourneyMesh expressCoachMesh();  // a coach with a band of lit windows and turning wheels
JourneyMesh trackMesh();         // two rails on sleepers
JourneyMesh facadeMesh();        // a station front with windows
JourneyMesh railLampMesh();      // a post with a glass lamp
JourneyMesh treeMesh();          // a trunk under three tiers of foliage
JourneyMesh lanternMesh();       // a paper lantern with a cap
JourneyMesh riverBirdMesh();     // a gliding bird, wings spread

// Every model above with its file name.
std::vector<std::pair<std::string, JourneyMesh (*)()>> journeySceneryModels();

} // namespace velorama::pack
