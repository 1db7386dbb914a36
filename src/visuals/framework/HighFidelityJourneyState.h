#pragma once

// Where a world stands in its chapter list: how far through the whole list,
// which chapter and how far into it, and how many passes are done. Worlds that
// follow a journey report it through their backend; the interface reads it
// for the world currently shown.

#include <cstdint>
#include <optional>

namespace velorama {

struct HighFidelityJourneyState {
    float progress = 0.0f;          // 0–1 through the whole chapter list
    uint32_t epoch = 0;             // completed passes through the list
    int chapterIndex = 0;
    float chapterProgress = 0.0f;   // 0–1 through the current chapter
    double bars = 0.0;              // bars into the current pass
    std::optional<double> lastBeatPosition;
    bool usesMusicalClock = false;
    float motionDrive = 0.0f;       // 0 or 1
    std::optional<bool> allowsAutomaticExit;

    bool operator==(const HighFidelityJourneyState&) const = default;
};

} // namespace velorama
