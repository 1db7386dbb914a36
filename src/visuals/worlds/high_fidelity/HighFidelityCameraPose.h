#pragma once

// Where a high-fidelity world's camera stands and looks, and the weights of
// its temporal resolve.

#include "visuals/framework/Float3.h"

#include <array>

namespace velorama {

struct HighFidelityCameraPose {
    Float3 position;
    Float3 target;
    float roll = 0.0f;

    bool operator==(const HighFidelityCameraPose&) const = default;

    // A slow orbit around the globe: `arc` (0–1) swings it round and lifts
    // it, `scale` (0–1) pulls it out a little. Negative time counts as 0.
    static HighFidelityCameraPose worldheartOrbit(float time, float scale, float arc);
    // A gentle drift in front of the scene at `height`, further back with
    // more `spread` (0–1). Negative time counts as 0.
    static HighFidelityCameraPose driftingGlide(float time, float spread, float height);
};

// The three temporal-resolve terms for a tier above economy or not, with the
// motion `m` and kick `k` (each clamped to 0–1): how much history is kept,
// and two sharpening terms.
std::array<float, 3> highFidelityResolveWeights(bool aboveEconomy, float m, float k);

} // namespace velorama
