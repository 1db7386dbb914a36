#pragma once

// The scenery rules of the late journeys: Mycelium Chorus (10), Clockwork Sky
// (11), Amber Dunes (12) and Resonant Atrium (13). Each takes the model's name
// and returns its instances for this frame, a fresh list. Clockwork Sky's
// architecture stands still; the other three scroll with the distance.

#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <string_view>
#include <vector>

namespace velorama::journey {

// Mycelium Chorus: four strand segments, the four mushroom models sharing 320
// mushrooms (model k takes every fourth), and 12 rocks for any other name.
std::vector<Instance> layoutMyceliumChorus(const NewJourneyMotionState& state, std::string_view model);

// Clockwork Sky: the armillary circling with `progress`, the arches and, for
// any other name, the pillars.
std::vector<Instance> layoutClockworkSky(std::string_view model, float progress);

// Amber Dunes: a ground of tiles as wide as the picture (`aspect` is its width
// over its height, below 0.1 or not a number counting as 0.1, above 32 as 32),
// and 22 rocks for any other name.
std::vector<Instance> layoutAmberDunes(const NewJourneyMotionState& state, std::string_view model, float aspect);

// Resonant Atrium: arches, pillars and, for any other name, the 15 bells, which
// swing with the accent ring.
std::vector<Instance> layoutResonantAtrium(const NewJourneyMotionState& state, std::string_view model);

} // namespace velorama::journey
