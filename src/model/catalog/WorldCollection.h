#pragma once

// The collection's running order of the built-in worlds: two lead worlds, then
// the main order of 38 worlds. It seeds the live set and is what a user who
// never reordered the set receives. Built once, on first use.

#include "model/catalog/VisualSystemID.h"

#include <vector>

namespace velorama {

class WorldCollection {
public:
    WorldCollection() = delete;

    // glacier-run, geometry.
    static const std::vector<VisualSystemID>& leadOrder();
    // tidal-horizon … summitfall; entries 32–36 are the five procedural worlds
    // the catalogue offers, in the procedural table's order.
    static const std::vector<VisualSystemID>& mainOrder();
    // leadOrder followed by mainOrder (40 worlds).
    static const std::vector<VisualSystemID>& defaultOrder();

    // The order a live set should use for a stored one: the default order when
    // the stored order (repeats removed) is exactly one of the untouched default
    // orders of earlier versions, else the stored order with repeats removed.
    static std::vector<VisualSystemID> upgradedLiveSetOrder(const std::vector<VisualSystemID>& stored);
};

} // namespace velorama
