#pragma once

// Deterministic ground geometry of the generated worlds, the same on every
// machine: one hashed feature (a rock, a crater) per 30 × 30 cell of the
// ground plane, the feature nearest to a point, the lateral route of the
// lunar run that bends towards those features, and the points of a curved
// strand for the spatial worlds' mesh generator. Integer hashing is unsigned
// 32-bit with wrap-around; everything else is 32-bit float arithmetic, whose
// rounding the strand's hashed height depends on.

#include "visuals/framework/Float2.h"
#include "visuals/framework/Float3.h"

#include <cstdint>

namespace velorama {

struct TerrainFeature {
    static constexpr float cellSize = 30.0f;

    float x = 0.0f;        // position on the ground plane, inside the middle 65 % of its cell
    float y = 0.0f;
    float radius = 0.0f;   // 6.5–14.5
    float value = 0.0f;    // the feature's random value, 0–1

    bool operator==(const TerrainFeature&) const = default;
};

TerrainFeature terrainFeature(int32_t cellX, int32_t cellY);

struct NearestTerrainFeature {
    TerrainFeature feature;
    float squaredDistance = 0.0f;
};

// Searches the 3 × 3 cells around `position` (rows from below, cells from the
// left); of equally near features the first wins. Positions must be finite
// and within the int32 cell range.
NearestTerrainFeature nearestTerrainFeature(Float2 position);

// The lunar run's lateral offset after `distance` units along the route: a
// sway of amplitude 8 that, in the middle of every 340-unit segment, bends
// towards the feature nearest to the segment's centre.
float rocheRunRouteOffset(float distance);

// Point `index` (0–31) of a strand rising from `base`: height grows linearly
// to 7–12 units set by `seed`, curving outwards along `angle` by `radius`.
Float3 strandPoint(int index, Float3 base, float angle, float radius, float phase, int64_t seed);

} // namespace velorama
