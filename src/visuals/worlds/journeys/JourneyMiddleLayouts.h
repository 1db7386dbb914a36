#pragma once

// The scenery rules of the middle journeys: Rainlight Passage (5), Stormwatch
// (6), Silk Migration (7), The Listening Archive (8) and Moonwake (9). Each
// takes the model's name and returns its instances for this frame, a fresh
// list; `s` is sin^2(pi x progress). The dispatcher (instances()) has already
// emptied the models that supporting objects switch off and taken the river
// birds.

#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <string_view>
#include <vector>

namespace velorama::journey {

// Rainlight Passage: street lamps, then "facade" (ground floor) and
// "facade-window" (upper floors) along the street and round each plaza of the
// 240-unit block cycle; any other name draws nothing.
std::vector<Instance> layoutRainlightPassage(const NewJourneyMotionState& state, std::string_view model);

// Stormwatch: the lighthouse, and a ring of 20 rocks round it for any other name.
std::vector<Instance> layoutStormwatch(const NewJourneyMotionState& state, std::string_view model);

// Silk Migration: trees, the butterfly rows, and ferns for any other name.
std::vector<Instance> layoutSilkMigration(const NewJourneyMotionState& state, std::string_view model, float s);

// The Listening Archive: chandeliers, the books in the shelves' 2112 slots
// (split between "book-shelf" and the "book-variant-" models), the shelves,
// the flying book rows, and the page rows for any other name.
std::vector<Instance> layoutListeningArchive(const NewJourneyMotionState& state, std::string_view model, float s);

// Moonwake: two rows of rocks, the whale and its three companions, and one
// fish per swimmer for any other name.
std::vector<Instance> layoutMoonwake(const NewJourneyMotionState& state, std::string_view model);

// The Listening Archive's variant index of a book model: its place among
// "book-shelf", "book-variant-5", "book-variant-10" and "book-variant-15",
// 0 for any other name.
int bookVariant(std::string_view model);

// Whether the Archive's model stands in the shelves' slots ("book-shelf" and
// the "book-variant-" models): each such book stands with its pages' edge to
// the aisle and its spine to the wall behind it, in every slot and frame.
bool standsOnTheShelves(std::string_view model);

// The shelves' book slots.
inline constexpr int bookSlotCount = 2112;

} // namespace velorama::journey
