#include "audio/SpectralAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace velorama;

// Expected values below are derived by hand. For the periodic Hann window
// w[n] = c·(1 − cos(2πn/N)), c = 0.8165, N = 2048, a sine of amplitude A centred
// on bin k0 transforms to |X_k0| = c·A·N/2 and |X_k0±1| = c·A·N/4, nothing
// elsewhere. With magnitudes |X|²/2^19 the amplitudes are |X|/2^9.5:
//   a_k0 = 0.8165·1024·A/724.077 = 1.15470·A, a_k0±1 = 0.57735·A.
namespace {

constexpr double kRate = 48000.0;
constexpr int N = SpectralAnalysis::kWindowSize;
constexpr double kMain = 1.15470, kSide = 0.57735;

void fill(SpectralAnalysis& analysis, const std::vector<float>& signal)
{
    for (int h = 0; h < N / SpectralAnalysis::kHopSize; ++h)
        analysis.appendHop(std::span<const float, 256>(signal.data() + h * 256, 256));
}

std::vector<float> sineAtBin(int bin, double amplitude)
{
    std::vector<float> s(N);
    for (int n = 0; n < N; ++n) s[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * bin * n / N));
    return s;
}

} // namespace

TEST(SpectralAnalysis, FFTScalingMatchesADirectTransform)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.8f, 0.8f);
    std::vector<float> signal(N);
    for (float& x : signal) x = uniform(random);

    SpectralAnalysis analysis(kRate);
    fill(analysis, signal);
    analysis.unrollWindow();
    ASSERT_TRUE(analysis.runFFTStage(1, 1));

    std::vector<double> windowed(N);
    for (int n = 0; n < N; ++n)
        windowed[n] = signal[n] * 0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / N));
    for (int k = 1; k < N / 2; ++k) {
        std::complex<double> X = 0;
        for (int n = 0; n < N; ++n) X += windowed[n] * std::polar(1.0, -2.0 * std::numbers::pi * k * n / N);
        const double expected = std::norm(X) / 524288.0;
        ASSERT_NEAR(analysis.magnitudes()[k], expected, 1e-4 * expected + 1e-6) << "bin " << k;
    }
}

TEST(SpectralAnalysis, SilenceMeasuresNothing)
{
    SpectralAnalysis analysis(kRate);
    fill(analysis, std::vector<float>(N, 0.0f));
    const auto level = analysis.unrollWindow();
    ASSERT_TRUE(analysis.runFFTStage(10, 10));
    EXPECT_EQ(level.rms, 0);
    EXPECT_EQ(level.peak, 0);
    const auto b = analysis.presentationBands();
    EXPECT_EQ(b.sub + b.bass + b.lowMid + b.mid + b.highMid + b.treble, 0);
    EXPECT_EQ(analysis.flux(), 0);
    EXPECT_EQ(analysis.centroid(), 0);
    std::array<float, 64> bars;
    analysis.displaySpectrum(10, bars);
    for (float bar : bars) EXPECT_EQ(bar, 0);
}

TEST(SpectralAnalysis, BinCentredSinesLandInTheirBands)
{
    // Band bins at 48 kHz: sub 1–2, bass 2–10, lowMid 10–21, mid 21–85, highMid 85–256, treble 256–853.
    struct Case {
        int bin;
        SpectralBands expected;
        double lowFlux;  // 0.55 · the rises of bins 2…8
    };
    const double A = 0.1;
    const double sum = (kMain + 2 * kSide) * A;  // all three bins of the sine
    const Case cases[] = {
        // Bin 2 sits on the sub/bass edge: sub sees bins 1, 2, bass sees 2, 3.
        {2, {float(7 * (kSide + kMain) * A / 2), float(7 * (kMain + kSide) * A / 9), 0, 0, 0, 0}, 0.55 * (kMain + kSide) * A},
        {40, {0, 0, 0, float(7 * sum / 65), 0, 0}, 0},
        {300, {0, 0, 0, 0, 0, float(7 * sum / 598)}, 0},
    };
    for (const Case& c : cases) {
        SpectralAnalysis analysis(kRate);
        fill(analysis, sineAtBin(c.bin, A));
        const auto level = analysis.unrollWindow();
        EXPECT_NEAR(level.rms, A / std::sqrt(2.0), 1e-5);
        EXPECT_NEAR(level.peak, A, 2e-3 * A);
        ASSERT_TRUE(analysis.runFFTStage(1, 2));
        const auto& b = analysis.presentationBands();
        const float got[] = {b.sub, b.bass, b.lowMid, b.mid, b.highMid, b.treble};
        const float want[] = {c.expected.sub,     c.expected.bass,    c.expected.lowMid,
                              c.expected.mid,     c.expected.highMid, c.expected.treble};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 2e-4 + 1e-3 * want[i]) << "bin " << c.bin << " band " << i;
        // The structural bands use the manual gain (2 here).
        EXPECT_NEAR(analysis.structuralBands().mid, std::min(2 * c.expected.mid, 1.0f), 4e-4);
        // Centre of mass of a symmetric triple is its middle bin.
        EXPECT_NEAR(analysis.centroid(), c.bin * kRate / N / 20000.0, 1e-4);
        // First spectrum after creation: the flux is everything that rose from zero.
        EXPECT_NEAR(analysis.flux(), 0.18 * sum, 1e-4);
        EXPECT_NEAR(analysis.structuralFlux(), 2 * 0.18 * sum, 2e-4);
        EXPECT_NEAR(analysis.lowFlux(), c.lowFlux, 1e-4);

        // Same window again: nothing rose.
        ASSERT_TRUE(analysis.runFFTStage(1, 2));
        EXPECT_NEAR(analysis.flux(), 0, 1e-5);
    }
}

TEST(SpectralAnalysis, WhiteNoiseSpreadsEvenly)
{
    // Uniform noise of RMS σ: E|X_k|² = N·σ²·mean(w²) = N·σ² (the window is
    // normalised), so |X_k| is Rayleigh with mean √(π/4·N)·σ and the mean
    // amplitude is 0.886·45.25·σ/724.08 = 0.05539·σ; a flat spectrum has its
    // centroid at bin 512: 12 kHz, 0.6 of 20 kHz.
    std::mt19937 random(3);
    const double sigma = 0.1;
    std::uniform_real_distribution<float> uniform(float(-sigma * std::sqrt(3.0)), float(sigma * std::sqrt(3.0)));
    std::vector<float> noise(N);
    double treble = 0, centroid = 0;
    const int windows = 20;
    SpectralAnalysis analysis(kRate);
    for (int w = 0; w < windows; ++w) {
        for (float& x : noise) x = uniform(random);
        fill(analysis, noise);
        analysis.unrollWindow();
        ASSERT_TRUE(analysis.runFFTStage(1, 1));
        treble += analysis.presentationBands().treble / windows;
        centroid += analysis.centroid() / windows;
    }
    EXPECT_NEAR(treble, 7 * 0.05539 * sigma, 0.02 * 7 * 0.05539 * sigma);
    EXPECT_NEAR(centroid, 0.6, 0.01);
}

TEST(SpectralAnalysis, DisplayArrays)
{
    // A sine at bin 840 lies within the last bar (bins 823–853) only.
    SpectralAnalysis analysis(kRate);
    fill(analysis, sineAtBin(840, 0.1));
    analysis.unrollWindow();
    ASSERT_TRUE(analysis.runFFTStage(1, 1));
    std::array<float, 64> bars;
    analysis.displaySpectrum(1, bars);
    for (int i = 0; i < 63; ++i) EXPECT_NEAR(bars[i], 0, 1e-4) << "bar " << i;
    EXPECT_NEAR(bars[63], 5 * kMain * 0.1, 1e-3);
    analysis.displaySpectrum(4, bars);
    EXPECT_EQ(bars[63], 1.0f);  // a peak amplitude above 1/5 after the gain reads 1

    // The first four bars all show bin 1 alone.
    SpectralAnalysis lowest(kRate);
    fill(lowest, sineAtBin(1, 0.1));
    lowest.unrollWindow();
    ASSERT_TRUE(lowest.runFFTStage(1, 1));
    lowest.displaySpectrum(1, bars);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(bars[i], 5 * kMain * 0.1, 1e-3) << "bar " << i;

    // The waveform is every 16th sample of the window, gained and clamped.
    std::vector<float> ramp(N);
    for (int n = 0; n < N; ++n) ramp[n] = (n - 1024) / 1024.0f;
    SpectralAnalysis waveform(kRate);
    fill(waveform, ramp);
    waveform.unrollWindow();
    std::array<float, 128> points;
    waveform.displayWaveform(2, points);
    for (int j = 0; j < 128; ++j) EXPECT_FLOAT_EQ(points[j], std::clamp(2 * ramp[16 * j], -1.0f, 1.0f));
}

TEST(SpectralAnalysis, WindowSlidesByHopsAndResetsToZeros)
{
    SpectralAnalysis analysis(kRate);
    std::array<float, 256> hop;
    for (int h = 0; h < 9; ++h) {
        hop.fill(static_cast<float>(h));
        analysis.appendHop(hop);
    }
    analysis.unrollWindow();
    const auto window = analysis.orderedWindow();
    EXPECT_EQ(window[0], 1.0f);  // hop 0 has slid out
    EXPECT_EQ(window[N - 1], 8.0f);

    analysis.resetStream();
    EXPECT_EQ(analysis.unrollWindow().peak, 0.0f);
}

TEST(SpectralAnalysis, NoveltyOfASteadyFluxIsNotZero)
{
    SpectralAnalysis analysis(kRate);
    analysis.updateFluxNovelty(0.015f, 0.01f, 0.015f, 0.01f);
    EXPECT_NEAR(analysis.fluxNovelty(), 0.18 * 0.015 / (2.4 * 0.02 + 0.018), 1e-6);
    EXPECT_NEAR(analysis.lowFluxNovelty(), 0.18 * 0.01 / (2.4 * 0.015 + 0.018), 1e-6);
    EXPECT_NEAR(analysis.structuralFluxNovelty(), analysis.fluxNovelty(), 1e-6);
    // A flux far above its baseline saturates.
    analysis.updateFluxNovelty(1, 1, 1, 1);
    EXPECT_EQ(analysis.fluxNovelty(), 1.0f);
}
