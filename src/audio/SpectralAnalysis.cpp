/*
 * Keeps a sliding window of samples in a ring and derives levels, spectrum, bands, flux, novelty
 * and display arrays from it. Each hop goes into the ring, unrollWindow copies the ring in time
 * order, and runFFTStage and the waveform read that copy, so they see new samples only after an
 * unroll. The FFT stage leaves its amplitudes behind for the bands, the centroid, the bar peaks
 * and the next step's flux. The novelty trackers also carry over from step to step, so results
 * depend on the steps before.
 */
#include "audio/SpectralAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {

// Starting baseline and deviation of the trackers; the low-frequency flux starts from smaller
// values than the broadband flux.
constexpr float kFluxBaseline = 0.015f, kFluxDeviation = 0.02f;
constexpr float kLowFluxBaseline = 0.01f, kLowFluxDeviation = 0.015f;

// KissFFT returns the unnormalised transform X_k; the scale below makes the
// magnitudes |X_k|² / 2^19, the level every band, flux and display constant is
// tuned to.
constexpr float kMagnitudeScale = 1.0f / 524288.0f;

} // namespace

// Rates of 1 or less, and NaN, become 1, so the bin width that later divides frequencies is never
// zero. If the plan can't be allocated, plan_ stays null and runFFTStage reports it.
SpectralAnalysis::SpectralAnalysis(double sampleRate)
    : sampleRate_(sampleRate > 1.0 ? sampleRate : 1.0), plan_(kiss_fftr_alloc(kWindowSize, 0, nullptr, nullptr))
{
    // The normalised Hann window: mean square 1, so windowing keeps a steady
    // signal's power.
    for (int n = 0; n < kWindowSize; ++n)
        window_[n] = static_cast<float>(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / kWindowSize)));
    resetLevelTracking();
    computeBarEdges();
}

SpectralAnalysis::~SpectralAnalysis()
{
    if (plan_) kiss_fftr_free(plan_);
}

// The bar edges are bin numbers derived from the rate, so they must be recomputed with it. At
// 48000 Hz a bin is 23.4375 Hz wide.
void SpectralAnalysis::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate > 1.0 ? sampleRate : 1.0;
    computeBarEdges();
}

void SpectralAnalysis::appendHop(std::span<const float, kHopSize> hop)
{
    // kWindowSize is a multiple of kHopSize and the index only moves by whole
    // hops, so a hop never wraps.
    std::copy(hop.begin(), hop.end(), timeDomain_.begin() + timeWriteIndex_);
    // After the step the index points at the oldest hop, which is the next to be overwritten and
    // where unrollWindow starts reading.
    timeWriteIndex_ = (timeWriteIndex_ + kHopSize) % kWindowSize;
}

SpectralAnalysis::WindowLevel SpectralAnalysis::unrollWindow()
{
    // After the first hop the index is 256: samples 256 to 2047, still zero, are copied first, and
    // the new hop lands at the end.
    const auto oldest = timeDomain_.begin() + timeWriteIndex_;
    std::copy(oldest, timeDomain_.end(), orderedWindow_.begin());
    std::copy(timeDomain_.begin(), oldest, orderedWindow_.begin() + (kWindowSize - timeWriteIndex_));

    float sumSquares = 0.0f;
    float peak = 0.0f;
    for (float x : orderedWindow_) {
        sumSquares += x * x;
        peak = std::max(peak, std::fabs(x));
    }
    return {std::sqrt(sumSquares / kWindowSize), peak};
}

bool SpectralAnalysis::runFFTStage(float effectiveGain, float manualGain)
{
    for (int n = 0; n < kWindowSize; ++n) fftInput_[n] = orderedWindow_[n] * window_[n];
    // Only the scratch input has been written at this point, so the previous results stay intact.
    if (!plan_) return false;

    kiss_fftr(plan_, fftInput_.data(), spectrum_.data());
    // Bin 0 holds DC and Nyquist together, as the packed real layout does; it is
    // never used below.
    magnitudes_[0] = (spectrum_[0].r * spectrum_[0].r + spectrum_[kBinCount].r * spectrum_[kBinCount].r) *
                     kMagnitudeScale;
    for (int k = 1; k < kBinCount; ++k)
        magnitudes_[k] = (spectrum_[k].r * spectrum_[k].r + spectrum_[k].i * spectrum_[k].i) * kMagnitudeScale;
    for (int k = 0; k < kBinCount; ++k) amplitudes_[k] = std::sqrt(std::max(magnitudes_[k], 0.0f));
    updateBarPeaks();

    presentationBands_ = bands(effectiveGain);
    structuralBands_ = bands(manualGain);

    const double width = binWidth();
    float broadband = 0.0f;
    float low = 0.0f;
    // Only rising bins count, so a fading sound adds no flux. At 48 kHz the low sum takes bins 2
    // (46.9 Hz) to 8 (187.5 Hz).
    for (int k = 1; k < kBinCount; ++k) {
        const float rise = std::max(amplitudes_[k] - previousAmplitudes_[k], 0.0f);
        broadband += rise;
        const double hertz = k * width;
        if (hertz >= 35.0 && hertz <= 190.0) low += rise;
    }
    broadband *= 0.18f;
    low *= 0.55f;
    flux_ = std::min(effectiveGain * broadband, 1.0f);
    structuralFlux_ = std::min(manualGain * broadband, 1.0f);
    lowFlux_ = std::min(effectiveGain * low, 1.0f);
    structuralLowFlux_ = std::min(manualGain * low, 1.0f);

    // Must come after the flux loop; copied earlier, every rise would be 0.
    previousAmplitudes_ = amplitudes_;
    centroid_ = spectralCentroid();
    updateFluxNovelty(flux_, lowFlux_, structuralFlux_, structuralLowFlux_);
    return true;
}

SpectralBands SpectralAnalysis::bands(float gain) const
{
    return {bandLevel(20, 60, gain),     bandLevel(60, 250, gain),    bandLevel(250, 500, gain),
            bandLevel(500, 2000, gain), bandLevel(2000, 6000, gain), bandLevel(6000, 20000, gain)};
}

float SpectralAnalysis::bandLevel(double lowHertz, double highHertz, float gain) const
{
    const double width = binWidth();
    // Skips bin 0 and stops at the last valid index, 1023. At 48 kHz, 60 to 250 Hz covers bins 2
    // to 10, and 20 to 60 Hz covers bins 1 to 2, so neighbouring bands can share a bin. A band
    // wholly above the spectrum has last below first and reads 0.
    const int first = std::max(static_cast<int>(std::trunc(lowHertz / width)), 1);
    const int last = static_cast<int>(std::min(1023.0, std::trunc(highHertz / width)));
    if (last < first) return 0.0f;
    float sum = 0.0f;
    for (int k = first; k <= last; ++k) sum += amplitudes_[k];
    const float mean = sum / static_cast<float>(last - first + 1);
    return std::min(gain * mean * 7.0f, 1.0f);
}

float SpectralAnalysis::spectralCentroid() const
{
    const double width = binWidth();
    double sum = 0.0;
    double weighted = 0.0;
    for (int k = 1; k < kBinCount; ++k) {
        sum += amplitudes_[k];
        weighted += k * width * amplitudes_[k];
    }
    // A silent spectrum has no mean frequency; returning 0 avoids dividing by zero.
    if (sum <= 0.0) return 0.0f;
    return static_cast<float>(std::min(weighted / sum / 20000.0, 1.0));
}

// Scores x against the history before x joins it, so a sudden rise can't hide itself. With
// baseline 0.015 and deviation 0.02, x = 0.05 gives 0.0377 / 0.066, about 0.57. The deviation is
// then measured from the already moved baseline. The added 0.018 keeps tiny wobbles in near
// silence from scoring high.
float SpectralAnalysis::NoveltyTracker::update(float x, float baselineRate, float deviationRate)
{
    const float novelty = std::clamp((x - 0.82f * baseline) / std::max(2.4f * deviation + 0.018f, 0.018f), 0.0f, 1.0f);
    baseline += (x - baseline) * baselineRate;
    deviation += (std::fabs(x - baseline) - deviation) * deviationRate;
    return novelty;
}

// Each call moves the trackers, so call it once per FFT step. The structural rates are about half
// the others, so those baselines adapt more slowly.
void SpectralAnalysis::updateFluxNovelty(float flux, float lowFlux, float structuralFlux, float structuralLowFlux)
{
    fluxNovelty_ = fluxTracker_.update(flux, 0.025f, 0.035f);
    lowFluxNovelty_ = lowFluxTracker_.update(lowFlux, 0.025f, 0.035f);
    structuralFluxNovelty_ = structuralFluxTracker_.update(structuralFlux, 0.012f, 0.018f);
    structuralLowFluxNovelty_ = structuralLowFluxTracker_.update(structuralLowFlux, 0.012f, 0.018f);
}

void SpectralAnalysis::computeBarEdges()
{
    // Bars widen with frequency (power 2.2), so the low end keeps its detail;
    // the powers are taken in single precision, which fixes the edge bins.
    const int maxBin = std::max(static_cast<int>(std::min(1023.0, std::trunc(20000.0 / binWidth()))), 2);
    for (int i = 0; i < kSpectrumBars; ++i) {
        const float from = std::pow(static_cast<float>(i) / kSpectrumBars, 2.2f) * static_cast<float>(maxBin);
        const float to = std::pow(static_cast<float>(i + 1) / kSpectrumBars, 2.2f) * static_cast<float>(maxBin);
        // Every bar gets at least one bin, so low bars may repeat one. At 48 kHz maxBin is 853:
        // bar 0 would span 0 to 0.09 and becomes bin 1 alone, while bar 63 covers bins 823 to 853.
        barStart_[i] = std::max(static_cast<int>(from), 1);
        barEnd_[i] = std::min(std::max(static_cast<int>(to), barStart_[i]), maxBin);
    }
    // The amplitudes haven't changed, but they must be regrouped under the new edges.
    updateBarPeaks();
}

void SpectralAnalysis::updateBarPeaks()
{
    for (int i = 0; i < kSpectrumBars; ++i) {
        float peak = 0.0f;
        for (int k = barStart_[i]; k <= barEnd_[i]; ++k) peak = std::max(peak, amplitudes_[k]);
        barPeaks_[i] = peak;
    }
}

void SpectralAnalysis::displaySpectrum(float gain, std::span<float, kSpectrumBars> out) const
{
    for (int i = 0; i < kSpectrumBars; ++i) out[i] = std::min(gain * barPeaks_[i] * 5.0f, 1.0f);
}

void SpectralAnalysis::displayWaveform(float gain, std::span<float, kWaveformPoints> out) const
{
    // The last point reads index 2032, inside the 2048 samples.
    for (int j = 0; j < kWaveformPoints; ++j) out[j] = std::clamp(gain * orderedWindow_[16 * j], -1.0f, 1.0f);
}

void SpectralAnalysis::resetStream()
{
    // The trackers are left alone, so the learned flux baselines survive a jump. With the previous
    // amplitudes at 0, the next FFT step counts its whole spectrum as a rise.
    timeDomain_.fill(0.0f);
    previousAmplitudes_.fill(0.0f);
    timeWriteIndex_ = 0;
    flux_ = structuralFlux_ = lowFlux_ = structuralLowFlux_ = 0.0f;
    fluxNovelty_ = lowFluxNovelty_ = structuralFluxNovelty_ = structuralLowFluxNovelty_ = 0.0f;
}

void SpectralAnalysis::resetLevelTracking()
{
    // The published novelty values stay as they are until the next update.
    fluxTracker_ = {kFluxBaseline, kFluxDeviation};
    lowFluxTracker_ = {kLowFluxBaseline, kLowFluxDeviation};
    structuralFluxTracker_ = {kFluxBaseline, kFluxDeviation};
    structuralLowFluxTracker_ = {kLowFluxBaseline, kLowFluxDeviation};
}

} // namespace velorama
