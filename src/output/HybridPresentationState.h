#pragma once

#include "model/catalog/VisualSystemID.h"
#include "output/MasterOutputFrame.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// Where the 30-to-60 presentation path stands between ticks: the two real
// frames it interpolates between and what they were made for. Any tick on the
// fixed path starts it over, so a return to the hybrid path never blends with
// frames of an older configuration.
struct HybridPresentationState {
    std::optional<MasterOutputFrame> previousRealFrame;
    std::optional<MasterOutputFrame> currentRealFrame;
    uint64_t tick = 0;
    std::optional<VisualSystemID> sceneID;
    uint64_t transitionSequence = 0;
    std::string configurationSignature;
    bool interpolatorNeedsReset = true;

    void reset() { *this = HybridPresentationState{}; }
};

} // namespace velorama
