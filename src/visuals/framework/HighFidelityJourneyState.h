#pragma once

// Where a world stands in its chapter list: how far through the whole list,
// which chapter and how far into it, and how many passes are done. Worlds that
// follow a journey report it through their backend; the interface reads it
// for the world currently shown.

#include "model/audio/AudioActivityState.h"
#include "model/catalog/MusicalJourneyChapter.h"
#include "model/performance/PerformanceClockSnapshot.h"

#include <cstdint>
#include <optional>
#include <span>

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

    // The state one step later. With a confident clock (beat confidence at
    // least 0.38) the bars follow the beat position (a quarter bar per beat,
    // 0–8 beats a step); otherwise they run on time × tempo / 240, with the
    // step limited to 0.25 s and the tempo (the override, else the clock's) to
    // 30–300 BPM. Passing the chapter total wraps the bars and adds an epoch.
    // Without a tempo override the motion drive is 1 while the clock runs and
    // the music is not silent. allowsAutomaticExit is kept. Never fails:
    // values that are not numbers count as no movement.
    static HighFidelityJourneyState advanced(const HighFidelityJourneyState& state,
                                             std::span<const MusicalJourneyChapter> chapters,
                                             const PerformanceClockSnapshot& clock,
                                             std::optional<AudioActivityState> activity,
                                             std::optional<double> tempoOverride, double timeStep);
};

} // namespace velorama
