#pragma once

#include <kissfft/kiss_fftr.h>

#include <array>
#include <cstdint>
#include <span>

namespace velorama {

// Six band levels, lowest band first.
struct SpectralBands {
    float sub = 0.0f;      // 20–60 Hz
    float bass = 0.0f;     // 60–250 Hz
    float lowMid = 0.0f;   // 250–500 Hz
    float mid = 0.0f;      // 500–2000 Hz
    float highMid = 0.0f;  // 2000–6000 Hz
    float treble = 0.0f;   // 6000–20000 Hz
};

// The spectral half of the analysis step: the sliding 2048-sample window, its
// level, the Hann-windowed 2048-point spectrum and what derives from it (bands,
// flux and its novelty, centroid), and the display spectrum and waveform.
//
// Works only on its own buffers, all allocated at construction (the FFT plan is
// made once); reads no clock, takes no lock, allocates nothing per hop. One
// thread at a time.
class SpectralAnalysis {
public:
    static constexpr int kHopSize = 256;
    static constexpr int kWindowSize = 2048;
    static constexpr int kBinCount = kWindowSize / 2;
    static constexpr int kSpectrumBars = 64;
    static constexpr int kWaveformPoints = 128;

    explicit SpectralAnalysis(double sampleRate = 48000.0);
    ~SpectralAnalysis();
    SpectralAnalysis(const SpectralAnalysis&) = delete;
    SpectralAnalysis& operator=(const SpectralAnalysis&) = delete;

    // The rate every frequency is computed at; the bin width is sampleRate / 2048.
    void setSampleRate(double sampleRate);
    double sampleRate() const { return sampleRate_; }
    double binWidth() const { return sampleRate_ / kWindowSize; }
    bool hasFFT() const { return plan_ != nullptr; }

    // Appends one hop of kHopSize samples to the window.
    void appendHop(std::span<const float, kHopSize> hop);

    struct WindowLevel {
        float rms = 0.0f;   // raw, no gain
        float peak = 0.0f;  // largest magnitude, raw
    };
    // Unrolls the window oldest-first and measures it. Call once per step,
    // before the FFT stage and the display arrays.
    WindowLevel unrollWindow();

    // Spectrum, bands, flux, novelty and centroid of the unrolled window, with
    // the effective gain for presentation values and the manual gain for the
    // structural ones. Returns false (changing nothing) without an FFT plan.
    bool runFFTStage(float effectiveGain, float manualGain);

    // Mean amplitude of the bins from low to high hertz, edges included, times
    // gain · 7, capped at 1.
    float bandLevel(double lowHertz, double highHertz, float gain) const;
    // Amplitude-weighted mean frequency as a fraction of 20 kHz, capped at 1.
    float spectralCentroid() const;
    void updateFluxNovelty(float flux, float lowFlux, float structuralFlux, float structuralLowFlux);

    // 64 bars, low to high, each the peak amplitude of its bins times gain · 5, capped at 1.
    void displaySpectrum(float gain, std::span<float, kSpectrumBars> out) const;
    // Every 16th sample of the unrolled window, oldest first, times gain, clamped to ±1.
    void displayWaveform(float gain, std::span<float, kWaveformPoints> out) const;

    // A jump in the stream: empties the window and the previous spectrum and
    // zeroes flux and novelty. Bands and centroid keep their values.
    void resetStream();
    // Restores the flux baselines and deviations to their starting values.
    void resetLevelTracking();

    const SpectralBands& presentationBands() const { return presentationBands_; }
    const SpectralBands& structuralBands() const { return structuralBands_; }
    float flux() const { return flux_; }
    float structuralFlux() const { return structuralFlux_; }
    float lowFlux() const { return lowFlux_; }
    float structuralLowFlux() const { return structuralLowFlux_; }
    float fluxNovelty() const { return fluxNovelty_; }
    float lowFluxNovelty() const { return lowFluxNovelty_; }
    float structuralFluxNovelty() const { return structuralFluxNovelty_; }
    float structuralLowFluxNovelty() const { return structuralLowFluxNovelty_; }
    float centroid() const { return centroid_; }

    // The unrolled window (oldest first) and the newest scaled squared
    // magnitudes: |X_k|² / 2^19 of the Hann-windowed window, bins 0…1023.
    std::span<const float, kWindowSize> orderedWindow() const { return orderedWindow_; }
    std::span<const float, kBinCount> magnitudes() const { return magnitudes_; }
    std::span<const float, kWindowSize> analysisWindow() const { return window_; }

private:
    struct NoveltyTracker {
        float baseline;
        float deviation;
        float update(float x, float baselineRate, float deviationRate);
    };
    SpectralBands bands(float gain) const;
    void computeBarEdges();

    double sampleRate_;
    kiss_fftr_cfg plan_ = nullptr;
    // First and last bin of each display bar; they depend only on the rate.
    std::array<int, kSpectrumBars> barStart_{};
    std::array<int, kSpectrumBars> barEnd_{};
    // Loudest amplitude within each bar; it changes only with the spectrum or the
    // edges, while the display is built on every hop.
    std::array<float, kSpectrumBars> barPeaks_{};
    void updateBarPeaks();

    std::array<float, kWindowSize> timeDomain_{};
    int timeWriteIndex_ = 0;
    std::array<float, kWindowSize> orderedWindow_{};
    std::array<float, kWindowSize> window_{};
    std::array<float, kWindowSize> fftInput_{};
    std::array<kiss_fft_cpx, kBinCount + 1> spectrum_{};  // bins 0…1024
    std::array<float, kBinCount> magnitudes_{};
    std::array<float, kBinCount> amplitudes_{};
    std::array<float, kBinCount> previousAmplitudes_{};

    SpectralBands presentationBands_;
    SpectralBands structuralBands_;
    float flux_ = 0.0f;
    float structuralFlux_ = 0.0f;
    float lowFlux_ = 0.0f;
    float structuralLowFlux_ = 0.0f;
    float fluxNovelty_ = 0.0f;
    float lowFluxNovelty_ = 0.0f;
    float structuralFluxNovelty_ = 0.0f;
    float structuralLowFluxNovelty_ = 0.0f;
    float centroid_ = 0.0f;

    NoveltyTracker fluxTracker_{};
    NoveltyTracker lowFluxTracker_{};
    NoveltyTracker structuralFluxTracker_{};
    NoveltyTracker structuralLowFluxTracker_{};
};

} // namespace velorama
