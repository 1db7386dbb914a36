#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace velorama;

namespace {

constexpr double kRate = 48000.0;
constexpr int kHop = 256;

// Kick drums: a sine sweeping from 150 Hz down to 50 Hz in 0.12 s under a
// quick decay. The default offset keeps every kick of a 24000- or 12000-sample
// period clear of the last samples of a hop (where a kick after digital
// silence reads as an onset).
std::vector<float> kickTrain(int kicks, int64_t period, int64_t offset = 1032)
{
    std::vector<float> signal(static_cast<size_t>(period * kicks + offset), 0.0f);
    for (int k = 0; k < kicks; ++k) {
        for (int64_t i = 0; i < 5760 && i < period; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double phase = 2.0 * std::numbers::pi * (150.0 * t - 100.0 / 0.12 * t * t / 2.0);
            signal[static_cast<size_t>(offset + k * period + i)] =
                static_cast<float>(0.8 * std::exp(-t * 30.0) * std::sin(phase));
        }
    }
    return signal;
}

// The analyser on a simulated clock, driven pass by pass on the test's thread.
struct AnalyzerFixture : ::testing::Test {
    ManualClock clock{300.0};
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>();
    AudioAnalyzer analyzer{ring, kRate, clock};
    std::vector<AudioFeaturesSnapshot> published;
    double written = 0.0;  // capture time of the next sample

    AnalyzerFixture()
    {
        analyzer.setPublicationObserver([this](const AudioFeaturesSnapshot& s) { published.push_back(s); });
    }

    void write(const std::vector<float>& samples)
    {
        // Captured up to now.
        const auto n = static_cast<int64_t>(samples.size());
        ASSERT_TRUE(ring->write(samples.data(), n, clock.now() - static_cast<double>(n) / kRate, kRate));
    }

    // Writes in capture blocks of 480 and lets the analyser work each off.
    void stream(const std::vector<float>& signal)
    {
        for (size_t at = 0; at < signal.size(); at += 480) {
            const size_t n = std::min<size_t>(480, signal.size() - at);
            const double first = clock.now();
            clock.advance(static_cast<double>(n) / kRate);
            ASSERT_TRUE(ring->write(signal.data() + at, static_cast<int64_t>(n), first, kRate));
            analyzer.runAvailable();
        }
    }

    std::vector<AudioRhythmEvent> newEvents() const
    {
        std::vector<AudioRhythmEvent> events;
        for (const auto& s : published)
            if (s.rhythmEvent && (events.empty() || events.back().sequence != s.rhythmEvent->sequence))
                events.push_back(*s.rhythmEvent);
        return events;
    }
};

} // namespace

TEST_F(AnalyzerFixture, PublishesTheSilentSnapshotBeforeItsFirstAnalysis)
{
    const auto s = analyzer.latestSnapshot();
    EXPECT_EQ(s.activity, AudioActivityState::silent);
    EXPECT_EQ(s.streamDiscontinuitySequence, 0u);
    EXPECT_EQ(s.streamDiscontinuityKind, AudioStreamDiscontinuityKind::none);
    EXPECT_FALSE(s.structural.isAvailable);
}

TEST_F(AnalyzerFixture, OneSnapshotPerHopWithTheSpectrumOnEveryFourthHop)
{
    std::vector<float> tone(kHop * 8);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    clock.advance(static_cast<double>(tone.size()) / kRate);
    write(tone);
    published.clear();
    EXPECT_EQ(analyzer.runAvailable(), 8);
    ASSERT_EQ(published.size(), 8u);
    // The centroid changes only on FFT steps: hops 4 and 8.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(published[i].spectralCentroid, 0.0f) << i;
    EXPECT_GT(published[3].spectralCentroid, 0.0f);
    EXPECT_EQ(published[4].spectralCentroid, published[3].spectralCentroid);
    EXPECT_TRUE(published.back().structural.isAvailable);
    // The capture time is that of the end of the newest hop read.
    EXPECT_NEAR(published.back().captureHostTime, clock.now(), 1e-9);
    EXPECT_EQ(analyzer.diagnosticsSnapshot().ringBufferFill, 0);
}

TEST_F(AnalyzerFixture, KickTrainThroughTheRingGivesOneImpactPerKick)
{
    stream(kickTrain(12, 24000));
    const auto events = newEvents();
    ASSERT_EQ(events.size(), 12u);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, AudioRhythmEventKind::lowFrequencyImpact);
        EXPECT_NEAR(events[i].captureHostTime - events[i - 1].captureHostTime, 0.5, 1.0 / kRate);
    }
    const auto history = analyzer.rhythmHistory();
    ASSERT_EQ(history.size(), 12u);
    EXPECT_EQ(history.back(), events.back());
    EXPECT_EQ(analyzer.diagnosticsSnapshot().rhythmEventCount, 12u);
    EXPECT_EQ(published.back().activity, AudioActivityState::active);
}

TEST_F(AnalyzerFixture, CatchUpLeavesTheGivenAmountAndAnnouncesTheDiscontinuityOnce)
{
    struct Case {
        int64_t buffered;
        int64_t dropped;
    };
    for (const Case c : {Case{2048, 0}, Case{2049, 1280}, Case{2304, 1280}, Case{3000, 2048}}) {
        SCOPED_TRACE(c.buffered);
        ManualClock clock{50.0};
        auto ring = std::make_shared<PCMFloatRingBuffer>();
        AudioAnalyzer analyzer(ring, kRate, clock);
        std::vector<AudioFeaturesSnapshot> published;
        analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& s) { published.push_back(s); });
        std::vector<float> noise(static_cast<size_t>(c.buffered));
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = (i * 7919 % 13) / 13.0f - 0.5f;
        ASSERT_TRUE(ring->write(noise.data(), c.buffered, 49.0, kRate));

        ASSERT_EQ(analyzer.runPass(), AudioAnalyzer::Pass::analyzedHop);
        const auto diagnostics = analyzer.diagnosticsSnapshot();
        EXPECT_EQ(diagnostics.discardedSamples, c.dropped);
        EXPECT_EQ(diagnostics.catchUpCount, c.dropped > 0 ? 1 : 0);
        EXPECT_EQ(ring->fillLevel(), c.buffered - c.dropped - kHop);
        ASSERT_EQ(published.size(), 1u);
        const AudioFeaturesSnapshot first = published.front();  // a copy: more are published below
        if (c.dropped > 0) {
            EXPECT_EQ(first.streamDiscontinuitySequence, 1u);
            EXPECT_EQ(first.streamDiscontinuityKind, AudioStreamDiscontinuityKind::freshnessRecovery);
            EXPECT_NEAR(first.streamDiscontinuityMilliseconds, c.dropped / 48.0, 1e-9);
            // Capture time follows the samples actually read, after the skipped ones.
            EXPECT_NEAR(first.captureHostTime, 49.0 + (c.dropped + kHop) / kRate, 1e-9);
        } else {
            EXPECT_EQ(first.streamDiscontinuitySequence, 0u);
        }
        // The rest of the backlog is worked off without another announcement.
        analyzer.runAvailable();
        for (const auto& s : published) EXPECT_EQ(s.streamDiscontinuitySequence, first.streamDiscontinuitySequence);
        EXPECT_EQ(analyzer.diagnosticsSnapshot().catchUpCount, c.dropped > 0 ? 1 : 0);
    }
}

TEST_F(AnalyzerFixture, NoSpectrumWhileMoreThan1024SamplesAreBuffered)
{
    std::vector<float> tone(2048 + 256);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    ASSERT_TRUE(ring->write(tone.data(), 2048, clock.now(), kRate));
    for (int i = 0; i < 3; ++i) analyzer.runPass();
    ASSERT_TRUE(ring->write(tone.data() + 2048, 256, clock.now(), kRate));
    // Hop 4 leaves 1280 buffered: no spectrum, but the levels move.
    analyzer.runPass();
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(published[3].spectralCentroid, 0.0f);
    EXPECT_GT(published[3].rms, published[2].rms);
    // Hop 8 leaves 256: the spectrum is back.
    analyzer.runAvailable();
    ASSERT_EQ(published.size(), 9u);
    EXPECT_NEAR(published[7].spectralCentroid, 1000.0 / 20000.0, 0.01);
}

TEST_F(AnalyzerFixture, ResetRequestsAreAppliedOnceAndPublishTheSilentSnapshot)
{
    stream(kickTrain(4, 24000));
    ASSERT_FALSE(analyzer.rhythmHistory().empty());
    const uint64_t before = analyzer.latestSnapshot().streamDiscontinuitySequence;

    analyzer.requestReset();
    analyzer.configure(44100.0, 1, AudioInputAnalysisProfile::microphone);
    std::vector<float> leftover(1000, 0.1f);
    write(leftover);
    published.clear();
    EXPECT_EQ(analyzer.runPass(), AudioAnalyzer::Pass::idle);  // the ring was emptied

    ASSERT_GE(published.size(), 1u);
    const auto& s = published.front();
    EXPECT_EQ(s.streamDiscontinuitySequence, before + 1);
    EXPECT_EQ(s.streamDiscontinuityKind, AudioStreamDiscontinuityKind::sourceReset);
    EXPECT_EQ(s.streamDiscontinuityMilliseconds, 0.0);
    EXPECT_EQ(s.activity, AudioActivityState::silent);
    EXPECT_FALSE(s.rhythmEvent);
    EXPECT_FALSE(s.structural.isAvailable);
    EXPECT_EQ(ring->fillLevel(), 0);
    EXPECT_TRUE(analyzer.rhythmHistory().empty());
    const auto diagnostics = analyzer.diagnosticsSnapshot();
    EXPECT_EQ(diagnostics.sampleRate, 44100.0);
    EXPECT_EQ(diagnostics.channelCount, 1);
    EXPECT_EQ(diagnostics.streamDiscontinuitySequence, before + 1);

    // Another pass without a new request changes nothing.
    analyzer.runPass();
    EXPECT_EQ(analyzer.latestSnapshot().streamDiscontinuitySequence, before + 1);
}

TEST_F(AnalyzerFixture, FirstHopAfterAResetGivesNoEventAndNumberingContinues)
{
    stream(kickTrain(3, 24000));
    ASSERT_EQ(newEvents().size(), 3u);
    analyzer.requestReset();
    analyzer.runPass();
    published.clear();

    // A kick in the first hop after the reset, another 0.5 s later.
    stream(kickTrain(2, 24000, 10));
    const auto events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sequence, 4u);
    EXPECT_EQ(analyzer.diagnosticsSnapshot().rhythmEventCount, 4u);
}

TEST_F(AnalyzerFixture, IdleSnapshotFadesTurnsQuietThenSilentAndStops)
{
    stream(kickTrain(8, 12000));
    ASSERT_EQ(analyzer.latestSnapshot().activity, AudioActivityState::active);
    const float energy = analyzer.latestSnapshot().energy;
    published.clear();

    // Within a capture block's pause nothing fades; once audio has stopped, it does.
    clock.advance(0.03);
    analyzer.runPass();
    EXPECT_TRUE(published.empty());
    clock.advance(0.021);
    analyzer.runPass();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_NEAR(published[0].energy, energy * 0.94f, 1e-6);
    EXPECT_EQ(published[0].kickLikelihood, 0.0f);

    // Passes closer than 10 ms apart publish nothing.
    clock.advance(0.004);
    analyzer.runPass();
    EXPECT_EQ(published.size(), 1u);

    auto stateAfter = [&](double seconds) {
        while (clock.now() < 300.0 + seconds) {
            clock.advance(0.01);
            analyzer.runPass();
        }
        return analyzer.latestSnapshot().activity;
    };
    const double streamed = 8 * 12000.0 / kRate;
    EXPECT_EQ(stateAfter(streamed + 0.7), AudioActivityState::active);
    EXPECT_EQ(stateAfter(streamed + 0.8), AudioActivityState::quiet);
    EXPECT_EQ(stateAfter(streamed + 1.8), AudioActivityState::silent);
    const size_t count = published.size();
    stateAfter(streamed + 3.0);  // faded and silent: nothing more is published
    EXPECT_LT(published.size() - count, 90u);
    const size_t settled = published.size();
    stateAfter(streamed + 4.0);
    EXPECT_EQ(published.size(), settled);
}

TEST(AudioAnalyzerLoop, RunsOnItsQueueWithARealWriterThread)
{
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    AudioAnalyzer analyzer(ring);
    analyzer.start();
    analyzer.start();  // a second start runs no second loop
    EXPECT_TRUE(analyzer.isRunning());

    const std::vector<float> kicks = kickTrain(4, 9600);
    std::thread writer([&] {
        // 10 ms capture blocks at real pace, stamped on the host clock.
        const std::vector<int> channels;
        for (size_t at = 0; at + 480 <= kicks.size(); at += 480) {
            ingress.writeInterleaved(kicks.data() + at, 480, 1, kRate, channels, monotonicNow());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    AudioAnalysisControls controls;
    const double writingSince = monotonicNow();
    // Capture times of the snapshots seen while the writer runs: published as the
    // audio arrives, never going back, and on the writer's clock.
    int freshSnapshotsSeen = 0;
    double lastCaptureTime = 0.0;
    for (int i = 0; i < 40; ++i) {
        controls.impact = (i % 2) ? 0.4f : 0.8f;
        analyzer.setControls(controls);
        const auto snapshot = analyzer.latestSnapshot();
        const auto history = analyzer.rhythmHistory();
        const auto diagnostics = analyzer.diagnosticsSnapshot();
        EXPECT_GE(snapshot.captureHostTime, lastCaptureTime);
        // (The writer stamps each block's first frame with the time it writes it, so
        // the end of a hop may lie a block's length ahead.)
        if (snapshot.captureHostTime > lastCaptureTime && snapshot.captureHostTime >= writingSince - 0.02 &&
            snapshot.captureHostTime <= monotonicNow() + 0.02)
            ++freshSnapshotsSeen;
        lastCaptureTime = snapshot.captureHostTime;
        EXPECT_LE(history.size(), AudioRhythmEventHistory::kCapacity);
        EXPECT_LE(diagnostics.ringBufferFill, ring->capacity());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();

    // Bounded wait for the loop to drain the ring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(5 * velorama::testing::kSanitizerSlowdown));
    while (ring->fillLevel() >= kHop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LT(ring->fillLevel(), kHop);
    analyzer.stop();
    EXPECT_FALSE(analyzer.isRunning());

    const auto diagnostics = analyzer.diagnosticsSnapshot();
    EXPECT_GT(diagnostics.featureDuration.count(), 0);
    EXPECT_GE(diagnostics.rhythmEventCount, 1u);
    EXPECT_GT(analyzer.latestSnapshot().captureHostTime, 0.0);
    EXPECT_GE(freshSnapshotsSeen, 5);

    // Stop then start runs a new loop with the analysis state kept.
    analyzer.start();
    EXPECT_TRUE(analyzer.isRunning());
    EXPECT_EQ(analyzer.diagnosticsSnapshot().rhythmEventCount, diagnostics.rhythmEventCount);
    // Destroyed while running: the destructor stops the loop and waits for it.
}
