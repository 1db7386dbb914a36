#pragma once

// The swaying of a world's plants that outlives its renderer: a displacement
// and a velocity per plant, and the accent the sway last reacted to. Starts
// with 128 plants at rest.

#include "visuals/framework/Float2.h"
#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama {

struct RetainedBotanicalDynamics {
    static constexpr size_t plantCount = 128;

    std::vector<Float4> displacement = std::vector<Float4>(plantCount);
    std::vector<Float2> velocity = std::vector<Float2>(plantCount);
    float previousAccent = 0.0f;

    // Four damped-spring substeps per plant toward a band-driven sway target;
    // only a rise of the accent kicks the plants. Offsets stay within ±0.2.
    // `time` is the world's motion phase, `drive` the plant drive; only the y
    // lane of the band levels is read.
    void step(float deltaTime, float time, Float4 bandLevels, float accent, float drive, float frequencyScale);

    bool operator==(const RetainedBotanicalDynamics&) const = default;
};

} // namespace velorama
