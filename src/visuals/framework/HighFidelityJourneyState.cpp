/*
 * Computes the next journey state from the previous one without changing it. A step first finds
 * how many bars to advance, from beats or from elapsed time, then wraps the position at the list's
 * end, and last derives the chapter and motion drive from it. The caller has to pass each result
 * back in, because the last beat position travels inside the state.
 */
#include "visuals/framework/HighFidelityJourneyState.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

constexpr float confidentBeat = 0.38f;
constexpr double maximumBeatsPerStep = 8.0;
constexpr double maximumTimeStep = 0.25;

double clampedTempo(double bpm)
{
    // Needed before the clamp, which would let a NaN through; infinite tempos also become 126
    // rather than 300.
    if (!std::isfinite(bpm)) return 126.0;
    return std::clamp(bpm, 30.0, 300.0);
}

} // namespace

HighFidelityJourneyState HighFidelityJourneyState::advanced(const HighFidelityJourneyState& state,
                                                            std::span<const MusicalJourneyChapter> chapters,
                                                            const PerformanceClockSnapshot& clock,
                                                            std::optional<AudioActivityState> activity,
                                                            std::optional<double> tempoOverride, double timeStep)
{
    HighFidelityJourneyState next = state;
    const double total = musicalJourneyTotalBars(chapters);

    double advance = 0.0;
    // A NaN confidence fails this comparison and so falls to the timed branch.
    const bool confident = clock.beatConfidence >= confidentBeat;
    next.usesMusicalClock = confident;
    if (confident) {
        const double position = double(clock.beatIndex) + clock.beatPhase;
        if (std::isfinite(position)) {
            // Without an earlier position this step only sets the anchor. From 11.75 to 12.5 is
            // 0.75 beats, or 0.1875 bars; a backward jump gives 0 and re-anchors.
            if (state.lastBeatPosition) {
                const double beats = position - *state.lastBeatPosition;
                if (std::isfinite(beats)) advance = std::clamp(beats, 0.0, maximumBeatsPerStep) / 4.0;
            }
            next.lastBeatPosition = position;
        } else {
            next.lastBeatPosition.reset();
        }
    } else {
        // Forgetting the anchor keeps beats that pass during timed steps from being counted again
        // when confidence returns.
        next.lastBeatPosition.reset();
        const double step = std::isfinite(timeStep) ? std::clamp(timeStep, 0.0, maximumTimeStep) : 0.0;
        // 240 is 60 seconds times 4 beats: 0.1 s at 120 BPM gives 0.05 bars.
        advance = step * clampedTempo(tempoOverride.value_or(clock.bpm)) / 240.0;
    }

    double bars = std::isfinite(state.bars) && state.bars > 0.0 ? state.bars : 0.0;
    bars += advance;
    if (bars >= total) {
        // One step may pass the end several times: 33 bars over a total of 16 leave 1 bar and add
        // 2 epochs.
        const double wraps = std::floor(bars / total);
        bars -= wraps * total;
        if (bars < 0.0 || bars >= total) bars = 0.0;   // rounding at the boundary
        next.epoch = state.epoch + uint32_t(std::fmod(wraps, 4294967296.0));
    }
    next.bars = bars;
    next.progress = float(std::clamp(bars / total, 0.0, 1.0));

    // The chapter that holds the position; chapters of no length are skipped.
    int index = 0;
    // With lengths 8, 0 and 4 and a position of 9, the loop ends at index 2 with start 8, so
    // chapter progress is 0.25.
    double start = 0.0;
    double length = 0.0;
    for (size_t i = 0; i < chapters.size(); ++i) {
        const double b = chapters[i].bars;
        if (!(b > 0.0)) continue;
        if (length > 0.0) start += length;
        index = int(i);
        length = b;
        if (bars < start + b) break;
    }
    next.chapterIndex = index;
    next.chapterProgress = length > 0.0 ? float(std::clamp((bars - start) / length, 0.0, 1.0)) : 0.0f;

    // With an override the previous drive is carried over. An absent activity counts as not
    // silent.
    if (!tempoOverride)
        next.motionDrive = clock.running && activity != AudioActivityState::silent ? 1.0f : 0.0f;
    return next;
}

} // namespace velorama
