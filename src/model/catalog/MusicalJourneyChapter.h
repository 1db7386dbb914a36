#pragma once

// Every world is played as a journey: named chapters, each lasting a number of
// bars, walked through while music plays and then started again.

#include "model/catalog/VisualSystemID.h"

#include <span>
#include <string>
#include <vector>

namespace velorama {

struct MusicalJourneyChapter {
    std::string name;  // display name, not localized
    double bars = 0.0; // length in bars

    bool operator==(const MusicalJourneyChapter&) const = default;
};

using MusicalJourneyChapterList = std::vector<MusicalJourneyChapter>;

// The world's chapter list; never empty. The run worlds, then the journey,
// procedural and point-world catalogues, then the fixed lists of the other
// authored worlds; any other world plays one chapter, "Continuous", of 32 bars.
// Every list is built once per process, so the per-frame lookup allocates
// nothing and the reference stays valid for the life of the process.
const MusicalJourneyChapterList& musicalJourneyChapters(const VisualSystemID& id);

// The sum of the chapters' positive bar counts, at least 0.0001, so it is safe
// as a divisor. Chapters of 0 bars or fewer (and NaN) count nothing.
double musicalJourneyTotalBars(std::span<const MusicalJourneyChapter> chapters);

// Pairs names with bar lengths in order, stopping at the shorter list.
MusicalJourneyChapterList makeMusicalJourneyChapters(std::span<const std::string> names,
                                                     std::span<const double> bars);

} // namespace velorama
