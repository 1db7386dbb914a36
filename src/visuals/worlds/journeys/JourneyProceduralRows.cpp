/*
 * Works out each row's placement from its index, the distance, the time and the motion state, and
 * keeps nothing between calls. The three builders take the same course: rowRange bounds the
 * request, scrollWrap gives z, sines of time and row give the rest, and place packs the result
 * into an Instance. For butterflies and books, focusBump then uses that z to add height and roll;
 * pages take no focus lift. Books and pages also turn with their row's botanical displacement.
 */
#include "visuals/worlds/journeys/JourneyProceduralRows.h"

#include "visuals/worlds/journeys/JourneyFrameComputations.h"
#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyPlacement.h"

#include <algorithm>
#include <cmath>

namespace velorama::journey {

namespace {

// The rows a caller asked for, within the model's count and the botanical
// displacements the state holds.
std::pair<int, int> rowRange(int first, int end, int count, const NewJourneyMotionState& state)
{
    const int limit = std::min(count, int(state.botanical.displacement.size()));
    // First is clamped before end because std::clamp needs its lower bound no greater than its
    // upper. With 36 rows, a request for 30 to 50 gives 30 to 36, and 40 to 50 or a reversed range
    // gives none. With no displacements held, no row is made, butterflies included.
    first = std::clamp(first, 0, limit);
    return {first, std::clamp(end, first, limit)};
}

// Does no bounds check of its own: the row must come from rowRange.
Float4 displacement(const NewJourneyMotionState& state, int row) { return state.botanical.displacement[size_t(row)]; }

// The lift of the focus accent's wave, which travels 22 units a second from 7
// units ahead.
float focusBump(float z, float pulse, const NewJourneyMotionState& state)
{
    if (pulse == 0.0f) return 0.0f;
    // Half a second after the accent the crest is at 7 + 11 = 18. A row there gets the full pulse,
    // one about 5.6 units away 0.37 of it.
    const float d = 0.18f * (z - 7.0f - 22.0f * state.focusAge);
    return std::exp(-(d * d)) * pulse;
}

} // namespace

std::vector<Instance> butterflyRows(int first, int end, float distance, float time, float u,
                                    const NewJourneyMotionState& state)
{
    const auto [from, to] = rowRange(first, end, butterflyRowCount, state);
    const float pulse = focusPulse(state);
    std::vector<Instance> out;
    out.reserve(size_t(to - from));
    for (int row = from; row < to; ++row) {
        const float i = float(row);
        // 32 rows 1.4 apart make up the period of 44.8, so the gap where the row wraps equals the
        // others. Spacing, count and period have to change together, for books and pages too.
        const float z = scrollWrap(1.4f * i - 0.35f * distance, butterflyPeriod) - 5.0f;
        // The phase runs along z, so neighbours are 0.224 radians apart and the flock winds like a
        // ribbon; the yaw below follows the same phase.
        const float w = 0.4f * time - 0.16f * z;
        const float bump = focusBump(z, pulse, state);
        // Depends on row and seed alone, so a butterfly keeps its offset and size from frame to
        // frame.
        const float h1 = layoutHash(i, state.seed), h2 = layoutHash(i + 6.0f, state.seed);
        const float x = (2.0f * u + 1.5f) * std::sin(w) + 2.0f * (h1 - 0.5f);
        const float y = std::cos(0.7f * w) + 2.0f + 2.0f * (h2 - 0.5f) + 0.18f * bump;
        const Quaternion q = about(0, 1, 0, 0.6f * std::sin(w)) *
                             about(0, 0, 1, 0.25f * std::sin(0.7f * time + i) + 0.34f * bump);
        out.push_back(place(x, y, z, q, 0.65f + 0.7f * h1, white, {7, 0.173f * i, 1, 0}));
    }
    return out;
}

// The three builders take distance, time and u in different orders, all as floats, so the compiler
// will not notice a swap.
std::vector<Instance> bookRows(int first, int end, float distance, float u, float time,
                               const NewJourneyMotionState& state)
{
    const auto [from, to] = rowRange(first, end, bookRowCount, state);
    const float pulse = focusPulse(state);
    std::vector<Instance> out;
    out.reserve(size_t(to - from));
    for (int row = from; row < to; ++row) {
        const float i = float(row);
        const Float4 d = displacement(state, row);
        const float z = scrollWrap(1.5f * i - 0.4f * distance, bookPeriod) - 5.0f;
        const float bump = focusBump(z, pulse, state);
        // Even rows go left and odd ones right, 1.8 to 2.3 from the middle; the drift of 0.35
        // never carries a book across.
        const float x = side(row, 0.5f * u + 1.8f) + 0.35f * std::sin(0.3f * time + i);
        const float y = 0.9f * float(row % 3) + 1.5f + 0.22f * bump;
        // The yaw keeps turning with time, while the nod shrinks to nothing as motionAmplitude
        // falls to 0.
        const Quaternion q = about(0, 1, 0, 0.18f * time + i) *
                             about(1, 0, 0, 0.16f * state.motionAmplitude * std::sin(1.7f * i + 0.27f * time) + 1.8f * d.y) *
                             about(0, 0, 1, 2.4f * d.x + 0.32f * bump);
        out.push_back(place(x, y, z, q, 0.55f, white, {9, i, 1, 0}));
    }
    return out;
}

std::vector<Instance> pageRows(int first, int end, float time, float u, float distance,
                               const NewJourneyMotionState& state)
{
    const auto [from, to] = rowRange(first, end, pageRowCount, state);
    std::vector<Instance> out;
    out.reserve(size_t(to - from));
    for (int row = from; row < to; ++row) {
        const float i = float(row);
        const Float4 d = displacement(state, row);
        const float z = scrollWrap(1.8f * i - 0.7f * distance, pagePeriod) - 5.0f;
        // The swing widens from 1 at the journey's ends to 4 at its middle, and 2.4 radians a row
        // scatter neighbouring pages.
        const float x = (3.0f * u + 1.0f) * std::sin(2.4f * i + 0.25f * time);
        // Here d.y lifts the page, where for books it tilts them.
        const float y = std::sin(0.4f * time + i) + 2.8f + 1.8f * u + d.y;
        const Quaternion q = about(0, 1, 0, 0.1f * time + i) *
                             about(1, 0, 0, 0.22f * state.motionAmplitude * std::sin(0.37f * time + i)) *
                             about(0, 0, 1, 1.4f * d.x);
        out.push_back(place(x, y, z, q, 0.65f, white, {2, i, 1, 0}));
    }
    return out;
}

} // namespace velorama::journey
