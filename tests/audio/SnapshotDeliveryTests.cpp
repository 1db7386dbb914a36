#include "audio/AudioSourceManagerTestSupport.h"
#include "audio/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velorama {
namespace {

using testing::ManagerHarness;
using testing::Outcome;

constexpr double kKickRate = 48000.0;

// Kicks every 0.25 s at 48 kHz: a 150 to 50 Hz sweep under a quick decay.
std::vector<float> kickTrain(int kicks)
{
    std::vector<float> signal(size_t(kKickRate * 0.25 * kicks), 0.0f);
    for (int k = 0; k < kicks; ++k) {
        for (int i = 0; i < 5760; ++i) {
            const double t = i / kKickRate;
            const double phase = 2.0 * M_PI * (150.0 * t - 100.0 / 0.12 * t * t / 2.0);
            const size_t at = size_t(1032 + k * 12000 + i);
            if (at < signal.size()) signal[at] = float(0.8 * std::exp(-t * 30.0) * std::sin(phase));
        }
    }
    return signal;
}

class SnapshotDelivery : public ::testing::Test {
protected:
    ManualClock clock;
    ManagerHarness h{clock};

    // Moves the clock in steps, running what falls due at each.
    void run(double seconds, double step = 0.004)
    {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            clock.advance(step);
            h.executor.pump();
        }
    }
};

TEST_F(SnapshotDelivery, TheNewestSnapshotArrivesEvery8MillisecondsAfterTheLastTick)
{
    auto& m = h.make();
    std::vector<AudioFeaturesSnapshot> first, second;
    m.delivery().start([&](const AudioFeaturesSnapshot& s) { first.push_back(s); });
    h.executor.pump();
    ASSERT_EQ(first.size(), 1u);
    // Before the analyser has published anything: the silent snapshot, again and again.
    EXPECT_EQ(first[0].timestamp, AudioFeaturesSnapshot::silent().timestamp);
    EXPECT_EQ(first[0].activity, AudioActivityState::silent);
    EXPECT_TRUE(first[0].recentRhythmEvents.empty());

    clock.advance(0.007);
    h.executor.pump();
    EXPECT_EQ(first.size(), 1u);
    clock.advance(0.0011);
    h.executor.pump();
    EXPECT_EQ(first.size(), 2u);
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance(0.0081);
            h.executor.pump();
        }
    };
    ticks(10);
    EXPECT_EQ(first.size(), 12u);

    // A second delivery replaces the first.
    m.delivery().start([&](const AudioFeaturesSnapshot& s) { second.push_back(s); });
    h.executor.pump();
    ticks(10);
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(second.size(), 11u);

    // The handler's own time stretches the period rather than queueing ticks.
    int slow = 0;
    m.delivery().start([&](const AudioFeaturesSnapshot&) {
        ++slow;
        clock.advance(0.02);
    });
    h.executor.pump();
    clock.advance(0.007);
    h.executor.pump();
    EXPECT_EQ(slow, 1);
}

TEST_F(SnapshotDelivery, ALiveCalibrationIsFedFromTheDeliveredSnapshots)
{
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    m.delivery().start([](const AudioFeaturesSnapshot&) {});
    h.track([&](auto done) { m.startLiveCalibration(done); });
    ASSERT_TRUE(m.liveCalibration().isMeasuring());

    run(20.1);
    // One reading per 80 ms for 20 s; silence is too quiet to suggest a gain.
    EXPECT_FALSE(m.liveCalibration().isMeasuring());
    EXPECT_NEAR(double(m.liveCalibration().levels().size()), 20.0 / 0.08, 3.0);
    EXPECT_EQ(m.liveCalibration().suggestedGain(), std::nullopt);
    EXPECT_EQ(m.liveCalibration().assessment(), AudioCalibrationAssessment::waiting);
    // The reference readings go on every tick, at most every 80 ms.
    EXPECT_NEAR(double(m.referenceCalibration().observationCount()), 20.1 / 0.08, 3.0);
}

// Real analysis of a kick train, driven on the manual clock: the delivered
// snapshots carry the history's events, and the live calibration reads the
// structural peak (the level before automatic gain), not the display peak.
TEST_F(SnapshotDelivery, KicksReachTheHandlerAsEventsAndTheCalibrationAsStructuralPeaks)
{
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release({48000.0, 1, true});
    m.updateAnalysisGain(6.0);   // keeps the structural peak apart from the auto-levelled one
    h.track([&](auto done) { m.startLiveCalibration(done); });
    ASSERT_TRUE(m.liveCalibration().isMeasuring());

    std::vector<AudioFeaturesSnapshot> delivered;
    int readings = 0, readingsApartFromPeak = 0;
    size_t levelsSeen = 0;
    m.delivery().start([&](const AudioFeaturesSnapshot& s) {
        delivered.push_back(s);
        const auto& levels = m.liveCalibration().levels();
        if (levels.size() == levelsSeen) return;
        levelsSeen = levels.size();
        if (!s.structural.isAvailable) {   // the silent snapshot before the first analysis
            EXPECT_EQ(levels.back(), std::clamp(s.peak, 0.0f, 1.0f));
            return;
        }
        ++readings;
        EXPECT_EQ(levels.back(), std::clamp(s.structural.peak, 0.0f, 1.0f));
        if (std::abs(s.structural.peak - s.peak) > 0.01f) ++readingsApartFromPeak;
    });

    constexpr double rate = 48000.0;
    const std::vector<float> signal = kickTrain(12);
    for (size_t at = 0; at + 480 <= signal.size(); at += 480) {
        const double first = clock.now();
        clock.advance(480.0 / rate);
        ASSERT_TRUE(m.ringBuffer()->write(signal.data() + at, 480, first, rate));
        m.analyzer().runAvailable();
        h.executor.pump();
    }

    ASSERT_FALSE(delivered.empty());
    const auto& events = delivered.back().recentRhythmEvents;
    ASSERT_GE(events.size(), 6u);
    for (size_t i = 1; i < events.size(); ++i) EXPECT_GT(events[i].sequence, events[i - 1].sequence);
    EXPECT_GT(events.front().sequence, 0u);
    EXPECT_EQ(events, m.analyzer().rhythmHistory());
    EXPECT_GT(readings, 20);
    EXPECT_GT(readingsApartFromPeak, 0) << "the fixture cannot tell the two peaks apart";
}

// The analyser runs on its own thread while the delivery takes snapshots: each
// delivered snapshot carries the events of its own pass, in history order, and
// never more than the last 64, however the two threads interleave.
TEST_F(SnapshotDelivery, EverySnapshotCarriesTheRhythmEventsOfItsOwnPass)
{
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release({kKickRate, 1, true});
    m.analyzer().start();

    size_t delivered = 0, withEvents = 0;
    uint64_t newest = 0;
    m.delivery().start([&](const AudioFeaturesSnapshot& s) {
        ++delivered;
        const auto& events = s.recentRhythmEvents;
        EXPECT_LE(events.size(), AudioSnapshotDelivery::kDeliveredRhythmEvents);
        for (size_t i = 1; i < events.size(); ++i) {
            EXPECT_EQ(events[i].sequence, events[i - 1].sequence + 1) << "out of history order";
        }
        if (events.empty()) return;
        ++withEvents;
        // The pass's own newest event closes the history it was published with.
        ASSERT_TRUE(s.rhythmEvent.has_value());
        EXPECT_EQ(events.back().sequence, s.rhythmEvent->sequence);
        newest = std::max(newest, events.back().sequence);
    });

    const std::vector<float> signal = kickTrain(96);
    for (size_t at = 0; at + 480 <= signal.size(); at += 480) {
        const double first = clock.now();
        clock.advance(480.0 / kKickRate);
        ASSERT_TRUE(m.ringBuffer()->write(signal.data() + at, 480, first, kKickRate));
        // Lets the analysis keep pace (no catch-up skip) while it may still be
        // inside a pass when the delivery runs.
        for (int i = 0; i < 2000 && m.ringBuffer()->fillLevel() >= AudioAnalyzer::kHopSize; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        h.executor.pump();
    }
    ASSERT_TRUE(testing::pumpUntil(h.executor, [&] {
        clock.advance(0.004);
        return m.analyzer().latestSnapshot().recentRhythmEvents.size() == AudioSnapshotDelivery::kDeliveredRhythmEvents;
    }));
    m.analyzer().stop();

    EXPECT_GT(delivered, 1000u);
    EXPECT_GT(withEvents, 500u);
    EXPECT_GT(newest, AudioSnapshotDelivery::kDeliveredRhythmEvents) << "the train must overflow the history";
    const auto last = m.analyzer().latestSnapshot().recentRhythmEvents;
    ASSERT_EQ(last.size(), AudioSnapshotDelivery::kDeliveredRhythmEvents);
    EXPECT_EQ(last.back().sequence, m.analyzer().diagnosticsSnapshot().rhythmEventCount);
}

TEST_F(SnapshotDelivery, WithoutASelectedSourceNoLiveCalibrationStarts)
{
    auto& m = h.make();
    h.track([&](auto done) { m.startLiveCalibration(done); });
    EXPECT_FALSE(m.liveCalibration().isMeasuring());
    EXPECT_EQ(m.calibrationInstruction(),
              "Place this device where you will use it, then play music at your usual room volume.");
}

} // namespace
} // namespace velorama
