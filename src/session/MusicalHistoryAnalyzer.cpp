/*
 * Averages analysis frames into one entry per clock beat and derives 0–1 trend indicators from
 * windows over those entries. update() first discards history that no longer fits the clock, then
 * closes the open beat if the clock has moved on, and only then adds the new frame. Most trends
 * therefore move only when a beat closes or the history empties, while the two bass indicators
 * also follow the current frame. Which ring slots count is decided by head_ and count_ alone, so
 * emptying the history erases no entries.
 */
#include "session/MusicalHistoryAnalyzer.h"

#include "model/audio/AudioStructuralFeatures.h"
#include "session/BeatArithmetic.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

} // namespace

MusicalHistoryAnalyzer::MusicalHistoryAnalyzer() : ring_(kCapacity) {}

void MusicalHistoryAnalyzer::reset()
{
    empty();
    accumulator_ = {};
    activeBeat_.reset();
    lastSource_.reset();
    lastBPM_.reset();
    lastActivity_.reset();
}

void MusicalHistoryAnalyzer::empty()
{
    head_ = 0;
    count_ = 0;
}

bool MusicalHistoryAnalyzer::needsReset(const PerformanceClockSnapshot& clock) const
{
    if (lastSource_ && !(*lastSource_ == clock.source)) return true;
    // A step back of one or two beats is tolerated: with activeBeat_ at 10, beat 8 passes and beat
    // 7 resets. The tolerated frames join the open beat, because update() closes it only for a
    // later beat.
    if (activeBeat_ && saturatingSubtract(*activeBeat_, clock.beatIndex) > 2) return true;
    // The reference is the previous frame's tempo, so a slow drift passes. From 120 BPM, 141 is a
    // 17.5 % step and stays, while 142 is 18.3 % and resets. Requiring more than 1.0 keeps a zero
    // tempo out of the division.
    if (lastBPM_ && *lastBPM_ > 1.0 && std::abs(clock.bpm - *lastBPM_) / *lastBPM_ > 0.18) return true;
    return false;
}

MusicalHistorySummary MusicalHistoryAnalyzer::update(const AudioFeaturesSnapshot& audio,
                                                     const PerformanceClockSnapshot& clock)
{
    if (needsReset(clock)) reset();

    // A track that starts after silence must not be compared with the one before.
    if (lastActivity_ == AudioActivityState::silent && audio.activity == AudioActivityState::active) {
        empty();
        accumulator_ = {};
        // Restarting on the present beat keeps the branch below from closing a beat for this
        // frame.
        activeBeat_ = clock.beatIndex;
    }

    // The checks above need the previous frame's values, so these are overwritten only now.
    lastSource_ = clock.source;
    lastBPM_ = clock.bpm;
    lastActivity_ = audio.activity;

    const int64_t beat = clock.beatIndex;
    if (!activeBeat_) {
        activeBeat_ = beat;
    } else if (*activeBeat_ < beat) {
        // Skipped beats get no entry: going from beat 10 to 13 stores one summary. From 10 to 15
        // the difference is 5, so the history and the unfinished beat are both dropped. The
        // samples test also guards the divisions below.
        if (saturatingSubtract(beat, *activeBeat_) > 4 || accumulator_.samples == 0) {
            empty();
        } else {
            const float n = static_cast<float>(accumulator_.samples);
            // Values match BeatSummary by position, so this order must follow its field order.
            append({accumulator_.energy / n, accumulator_.maximumEnergy, accumulator_.bass / n,
                    accumulator_.centroid / n, accumulator_.flux / n, static_cast<float>(accumulator_.onsets) / n,
                    accumulator_.transient / n});
        }
        accumulator_ = {};
        activeBeat_ = beat;
    }

    const StructuralAudioFeaturesSnapshot f = structuralFeatures(audio);
    accumulator_.samples += 1;
    accumulator_.energy += f.energy;
    accumulator_.maximumEnergy = std::max(accumulator_.maximumEnergy, f.energy);
    accumulator_.bass += f.bass;
    accumulator_.centroid += f.spectralCentroid;
    accumulator_.flux += f.spectralFlux;
    if (f.onsetStrength >= 0.45f) accumulator_.onsets += 1;
    accumulator_.transient += f.transient;

    return summary(f.bass);
}

void MusicalHistoryAnalyzer::append(const BeatSummary& summary)
{
    // head_ is the next slot to write; once 128 beats are stored, each append overwrites the
    // oldest.
    ring_[static_cast<size_t>(head_)] = summary;
    head_ = (head_ + 1) % kCapacity;
    count_ = std::min(count_ + 1, kCapacity);
}

MusicalHistoryAnalyzer::Window MusicalHistoryAnalyzer::window(int length, int skip) const
{
    // A short history shortens the window: with 6 beats stored, window(4, 4) has length 2. Callers
    // check the length before comparing windows.
    return {skip, std::min(length, std::max(count_ - skip, 0))};
}

const MusicalHistoryAnalyzer::BeatSummary& MusicalHistoryAnalyzer::at(const Window& w, int k) const
{
    const int newest = w.length - 1 - k;
    // The remainder of a negative number is negative in C++, hence the second wrap. With head_ 2,
    // no skip and length 4, k = 0 gives -2, which becomes slot 126.
    const int index = ((head_ - 1 - w.skip - newest) % kCapacity + kCapacity) % kCapacity;
    return ring_[static_cast<size_t>(index)];
}

template <class Field> float MusicalHistoryAnalyzer::mean(const Window& w, Field field) const
{
    if (w.length == 0) return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < w.length; ++k) sum += at(w, k).*field;
    return sum / static_cast<float>(w.length);
}

float MusicalHistoryAnalyzer::steadiness(const Window& w) const
{
    if (w.length < 4) return 0.0f;
    // Holds at most 16 beats, so no longer window may be passed; summary() asks for 6.
    float values[16];
    float sum = 0.0f;
    for (int k = 0; k < w.length; ++k) {
        const BeatSummary& b = at(w, k);
        values[k] = std::min(0.58f * b.onsetDensity + 0.27f * (1.8f * b.meanFlux) + 0.15f * b.meanTransient, 1.0f);
        sum += values[k];
    }
    const float n = static_cast<float>(w.length);
    const float m = sum / n;
    if (!(m > 0.06f)) return 0.0f;
    float squares = 0.0f;
    for (int k = 0; k < w.length; ++k) squares += (values[k] - m) * (values[k] - m);
    const float sd = std::sqrt(squares / n);
    // Activity level times evenness: six beats all at 0.36 have no deviation and give 2 × 0.30 =
    // 0.6. Deviation as large as the mean gives 0.
    return clamp01(2.0f * (m - 0.06f)) * (1.0f - std::min(sd / std::max(m, 0.08f), 1.0f));
}

float MusicalHistoryAnalyzer::novelty(const Window& a, const Window& b) const
{
    if (a.length < 4 || b.length < 4) return 0.0f;
    const auto delta = [&](float BeatSummary::*field) { return std::abs(mean(a, field) - mean(b, field)); };
    return clamp01(1.9f * delta(&BeatSummary::meanEnergy) + 1.4f * delta(&BeatSummary::meanBass) +
                   1.1f * delta(&BeatSummary::meanCentroid) + 0.8f * delta(&BeatSummary::onsetDensity));
}

MusicalHistorySummary MusicalHistoryAnalyzer::summary(float currentBass) const
{
    const Window w4 = window(4, 0), p4 = window(4, 4), w16 = window(16, 0), p16 = window(16, 16);
    const Window w2 = window(2, 0), r8 = window(8, 2), w6 = window(6, 0);
    // Partly filled windows leave their indicators at 0. These three conditions need 8, 32 and 10
    // stored beats.
    const bool full4 = w4.length == 4 && p4.length == 4;
    const bool full16 = w16.length == 16 && p16.length == 16;
    const bool bassReady = w2.length == 2 && r8.length == 8;

    MusicalHistorySummary s;
    if (full4) {
        // A mean energy going from 0.50 to 0.62 gives 0.12 / 0.24 = 0.5; a fall clamps to 0.
        s.energyRise = clamp01((mean(w4, &BeatSummary::meanEnergy) - mean(p4, &BeatSummary::meanEnergy)) / 0.24f);
        s.brightnessRise =
            clamp01((mean(w4, &BeatSummary::meanCentroid) - mean(p4, &BeatSummary::meanCentroid)) / 0.1f);
        s.novelty = novelty(w4, p4);
    }
    if (full16)
        s.sustainedEnergyRise =
            clamp01((mean(w16, &BeatSummary::meanEnergy) - mean(p16, &BeatSummary::meanEnergy)) / 0.2f);
    if (w4.length == 4 && w16.length == 16)
        s.onsetDensityRise =
            clamp01((mean(w4, &BeatSummary::onsetDensity) - mean(w16, &BeatSummary::onsetDensity)) / 0.18f);
    if (bassReady) {
        const float reference = mean(r8, &BeatSummary::meanBass);
        const float recent = mean(w2, &BeatSummary::meanBass);
        // The larger of two drops wins, so a sudden cut in the current frame shows before its beat
        // closes. With reference 0.5 and recent 0.32, the first term is 0.18 / 0.36 = 0.5. The
        // fixed floors keep a nearly absent bass from producing large ratios.
        s.bassWithdrawal = std::max(clamp01((reference - recent) / std::max(0.72f * reference, 0.12f)),
                                    clamp01((reference - currentBass) / std::max(0.62f * reference, 0.1f)));
        s.bassReturn = clamp01((currentBass - recent) / std::max(0.68f * reference, 0.12f));
    }
    s.steadiness = steadiness(w6);
    s.historyFill = std::min(static_cast<float>(count_) / 32.0f, 1.0f);
    return s;
}

} // namespace velorama
