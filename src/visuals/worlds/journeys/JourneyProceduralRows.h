#pragma once

// The journey models placed by formula rather than from rows of scenery: the
// butterflies of Silk Migration and the flying books and loose pages of The
// Listening Archive. Each row wraps round along z, so the same few dozen
// instances keep coming back ahead of the viewer as the distance grows, and
// the last focus accent lifts the rows near where its wave has travelled.
//
// Each takes the rows [first, end) (clamped to the model's row count: 32
// butterflies, 36 books, 28 pages) and returns them in row order, a fresh list
// of at most 36. `u` is sin^2(pi x progress) of the journey. Books and pages
// read the botanical displacement of their row index.

#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <vector>

namespace velorama::journey {

inline constexpr int butterflyRowCount = 32, bookRowCount = 36, pageRowCount = 28;

// The rows' travel periods along z.
inline constexpr float butterflyPeriod = 44.8f, bookPeriod = 54.0f, pagePeriod = 28.0f * 1.8f;

std::vector<Instance> butterflyRows(int first, int end, float distance, float time, float u,
                                    const NewJourneyMotionState& state);
std::vector<Instance> bookRows(int first, int end, float distance, float u, float time,
                               const NewJourneyMotionState& state);
std::vector<Instance> pageRows(int first, int end, float time, float u, float distance,
                               const NewJourneyMotionState& state);

} // namespace velorama::journey
