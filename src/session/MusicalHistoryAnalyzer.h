#pragma once

// Condenses the analysis frames into one summary per beat of the performance
// clock, keeps the last 128 beats in a ring and reads the slow indicators of
// MusicalHistorySummary from windows of it.
//
// The history empties when the clock source changes, the beat moves back by
// more than 2 or jumps ahead by more than 4, the tempo changes by more than
// 18 %, or the audio becomes active after silence: a summary must never mix
// two tracks or two clocks.
//
// Main thread only. The ring is allocated once; update() allocates nothing.

#include "model/audio/AudioActivityState.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/EffectiveSyncSource.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "session/MusicalHistorySummary.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velorama {

class MusicalHistoryAnalyzer {
public:
    static constexpr int kCapacity = 128;

    // One closed beat.
    struct BeatSummary {
        float meanEnergy = 0.0f;
        float maximumEnergy = 0.0f;
        float meanBass = 0.0f;
        float meanCentroid = 0.0f;
        float meanFlux = 0.0f;
        float onsetDensity = 0.0f;  // share of frames with an onset
        float meanTransient = 0.0f;

        bool operator==(const BeatSummary&) const = default;
    };

    // The beat being collected: sums over its frames.
    struct Accumulator {
        int64_t samples = 0;
        float energy = 0.0f;
        float maximumEnergy = 0.0f;
        float bass = 0.0f;
        float centroid = 0.0f;
        float flux = 0.0f;
        int64_t onsets = 0;
        float transient = 0.0f;
    };

    MusicalHistoryAnalyzer();

    // Counts nothing any more; the ring keeps its (now unused) contents.
    void reset();

    // Takes one analysis frame with the clock that ingested it.
    MusicalHistorySummary update(const AudioFeaturesSnapshot& audio, const PerformanceClockSnapshot& clock);

    int head() const { return head_; }
    int count() const { return count_; }
    const std::vector<BeatSummary>& ring() const { return ring_; }
    const Accumulator& accumulator() const { return accumulator_; }
    std::optional<int64_t> activeBeat() const { return activeBeat_; }

private:
    struct Window {
        int skip = 0;
        int length = 0;
    };

    bool needsReset(const PerformanceClockSnapshot& clock) const;
    void empty();
    void append(const BeatSummary& summary);
    Window window(int length, int skip) const;
    const BeatSummary& at(const Window& w, int k) const;  // k-th oldest of the window
    template <class Field> float mean(const Window& w, Field field) const;
    float steadiness(const Window& w) const;
    float novelty(const Window& a, const Window& b) const;
    MusicalHistorySummary summary(float currentBass) const;

    std::vector<BeatSummary> ring_;
    int head_ = 0;
    int count_ = 0;
    Accumulator accumulator_;
    std::optional<int64_t> activeBeat_;
    std::optional<EffectiveSyncSource> lastSource_;
    std::optional<double> lastBPM_;
    std::optional<AudioActivityState> lastActivity_;
};

} // namespace velorama
