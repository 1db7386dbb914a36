// The reference calibration run: its readings, its failures to start, pausing
// and stopping, and the shipped recording played over a real (private)
// PulseAudio server.

#include "audio/AudioSourceManagerTestSupport.h"
#include "audio/CaptureTestSupport.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace velorama {
namespace {

using testing::ManagerHarness;
using testing::Outcome;
using testing::PulseTestServer;

// Holds what each test here needs to build a manager that runs on a hand-moved clock. The order of
// the two members matters: h takes a reference to clock in its initializer, so clock has to be
// constructed first and destroyed last.
class ReferenceCalibration : public ::testing::Test {
protected:
    ManualClock clock;
    ManagerHarness h{clock};
};

TEST_F(ReferenceCalibration, ReferenceReadingsAreThinnedAndTheirPeakHalvesOverThreeSeconds)
{
    auto& m = h.make();
    m.referenceCalibration().recordReading(1.0f);
    clock.advance(0.05);
    // Only 0.05 s after the accepted reading, so neither the count nor the level may move: the
    // level stays 1.0, not 0.9.
    m.referenceCalibration().recordReading(0.9f);  // too soon: dropped
    EXPECT_EQ(m.referenceCalibration().observationCount(), 1);
    EXPECT_EQ(m.referenceCalibration().level(), 1.0f);

    // Brings the clock to 0.1 s after the accepted reading, far enough for the first zero in the
    // loop to count.
    clock.advance(0.05);
    for (int i = 0; i < 30; ++i) {
        m.referenceCalibration().recordReading(0.0f);
        clock.advance(0.1);
    }
    // One accepted reading plus thirty zeros, taken at 0.1, 0.2 and so on up to 3.0 s; none of
    // them is thinned out.
    EXPECT_EQ(m.referenceCalibration().observationCount(), 31);
    EXPECT_EQ(m.referenceCalibration().level(), 0.0f);
    // The last zero came 3.0 s after the peak of 1.0, which gives one halving. The clock already
    // stands at 3.1 s here, so the expected value is that of the last reading, not of the moment
    // it is asked for.
    EXPECT_NEAR(m.referenceCalibration().recentPeak(), 0.5f, 0.002f);

    m.referenceCalibration().resetReadings();
    EXPECT_EQ(m.referenceCalibration().observationCount(), 0);
    EXPECT_EQ(m.referenceCalibration().recentPeak(), 0.0f);
}

TEST_F(ReferenceCalibration, AReferenceCalibrationThatCannotStartReturnsToTheLiveSource)
{
    // Nothing creates this file, so the start has to fail after the live source was already given
    // up.
    h.referenceRecording = h.dir / "missing.m4a";
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    // A live source stays in preparing until it is released; this completes its start.
    h.latest("system-audio")->release();

    auto record = std::make_shared<testing::CallRecord>();
    m.referenceCalibration().start([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
    h.executor.pump();
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::preparing));  // the live source starting again
    EXPECT_FALSE(m.referenceCalibration().isRunning());
    // One source from select() and a second from the return: the first is not reused, so the new
    // one needs its own release() below.
    EXPECT_EQ(h.madeCount("system-audio"), 2);
    h.latest("system-audio")->release();
    EXPECT_EQ(record->outcome, Outcome::failed);
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
}

TEST_F(ReferenceCalibration, AReferenceCalibrationFailureWithNoLiveSourceIsShown)
{
    // Same missing file, but no source is selected first. With nothing to return to, the failure
    // itself remains as the source state.
    h.referenceRecording = h.dir / "missing.m4a";
    auto& m = h.make();
    auto record = std::make_shared<testing::CallRecord>();
    m.referenceCalibration().start([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
    h.executor.pump();
    EXPECT_EQ(record->outcome, Outcome::failed);
    ASSERT_TRUE(m.sourceState().failure().has_value());
    EXPECT_EQ(m.sourceState().failure()->kind(), AudioSourceFailure::Case::startFailed);
    // The state and the completion callback must carry the same text.
    EXPECT_EQ(m.sourceState().failure()->text(), record->message);
}

TEST_F(ReferenceCalibration, PausingOrStoppingWhileIdleKeepsOrForgetsThePosition)
{
    auto& m = h.make();
    h.track([&](auto done) { m.referenceCalibration().pause(done); });
    // Pausing without a run still sets the paused flag, at offset 0; the stop below clears it.
    EXPECT_TRUE(m.referenceCalibration().isPaused());
    EXPECT_EQ(m.referenceCalibration().offset(), 0.0);
    h.track([&](auto done) { m.referenceCalibration().stop(true, done); });
    EXPECT_FALSE(m.referenceCalibration().isPaused());
    EXPECT_EQ(m.referenceCalibration().progress(), 0.0);
}

// The reference calibration over the shipped recording, on a manual clock:
// paused half-way, continued from there, and ended after its 45 seconds with
// the live source back and nothing to report.
TEST(ReferenceCalibrationPulse, TheReferenceCalibrationPausesContinuesAndEndsOnTheLiveSource)
{
    // Declared before the harness, so the server outlives the manager that plays to it.
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    ManualClock clock;
    ManagerHarness h(clock);
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    m.delivery().start([](const AudioFeaturesSnapshot&) {});

    // Moves time in 0.02 s steps and pumps after each one, so queued work runs along the way and
    // not after one big jump. The 1e-9 slack keeps rounding in the summed steps from adding an
    // extra one: 22.5 s is 1125 steps.
    auto run = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.02) {
            clock.advance(0.02);
            h.executor.pump();
        }
    };
    auto start = [&] {
        auto record = std::make_shared<testing::CallRecord>();
        m.referenceCalibration().start([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
        h.executor.pump();
        EXPECT_EQ(record->outcome, Outcome::succeeded) << record->message;
    };

    start();
    ASSERT_TRUE(m.referenceCalibration().isRunning());
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
    // While the calibration runs no source counts as selected; the one to go back to is kept apart
    // in resumeSourceID().
    EXPECT_EQ(m.selectedSourceID(), std::nullopt);
    EXPECT_EQ(m.referenceCalibration().resumeSourceID(), "system-audio");
    EXPECT_GE(h.latest("system-audio")->stopCount, 1);

    // A gain set meanwhile belongs to the live source the calibration returns to.
    m.updateAnalysisGain(4);
    // Stored under the live source's key although nothing is selected at this moment.
    EXPECT_EQ(h.fileContents()["calibratedAnalysisGain.system-audio"].get<double>(), 4.0);

    run(22.5);
    EXPECT_NEAR(m.referenceCalibration().progress(), 0.5, 0.01);
    h.track([&](auto done) { m.referenceCalibration().pause(done); });
    h.latest("system-audio")->release();
    // Kept for the second half: both the expected progress and the time left are worked out from
    // it.
    const double offset = m.referenceCalibration().offset();
    EXPECT_NEAR(offset, 22.5, 0.5);
    EXPECT_TRUE(m.referenceCalibration().isPaused());
    EXPECT_FALSE(m.referenceCalibration().isRunning());
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 4.0);

    start();
    // No time has passed since the second start, so the progress must be exactly the paused
    // position, not zero.
    EXPECT_NEAR(m.referenceCalibration().progress(), offset / 45.0, 1e-9);
    const int madeBeforeEnd = h.madeCount("system-audio");
    // Plays what is left plus a 0.2 s margin; with an offset of 22.5 that is 22.7 s.
    run(45.0 - offset + 0.2);
    EXPECT_FALSE(m.referenceCalibration().isRunning());
    EXPECT_EQ(m.referenceCalibration().progress(), 0.0);
    ASSERT_EQ(h.madeCount("system-audio"), madeBeforeEnd + 1) << "the live source was not selected again";
    h.latest("system-audio")->release();
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
    EXPECT_EQ(m.restorationError(), std::nullopt);
    // Nothing keeps playing once the calibration has ended.
    EXPECT_TRUE(testing::pumpUntil(h.executor, [&] { return server.streamsOfApplication("sink-inputs") == 0; }, 5.0));
}

// A 16-bit mono 8 kHz WAV of `seconds`.
std::filesystem::path writeRecording(const std::filesystem::path& file, double seconds)
{
    constexpr uint32_t rate = 8000;
    // Writes the lowest byte first, as WAV requires, whatever the byte order of the host.
    auto u32 = [](std::ofstream& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](std::ofstream& out, uint16_t v) {
        out.put(char(v & 0xff));
        out.put(char(v >> 8));
    };
    const uint32_t frames = uint32_t(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8, plus 2 bytes per
    // frame. For 110 s that is 880000 frames and 1760036.
    u32(out, 36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);   // PCM
    u16(out, 1);   // mono
    u32(out, rate);
    u32(out, rate * 2);
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, frames * 2);
    // The cast goes through int16_t because converting a negative double straight to an unsigned
    // type is undefined; the second cast keeps the bit pattern.
    for (uint32_t i = 0; i < frames; ++i) u16(out, uint16_t(int16_t(8000 * std::sin(i * 0.3))));
    return file;
}

// The recording is cut short while the calibration plays (replaced by an
// update, a failing disk): the feeding runs out of sound before the segment
// ends, and the calibration ends as failed with the reason and the live source
// back, instead of a "running" calibration the analysis never hears.
TEST(ReferenceCalibrationPulse, AFeedThatRunsOutEndsTheCalibrationAsFailedAndRestoresTheLiveSource)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    ManualClock clock;
    ManagerHarness h(clock);
    h.referenceRecording = writeRecording(h.dir / "calibration.wav", 110.0);
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    // Collects every reported state, since the failed one may already have given way to the
    // returning live source when the test looks. Declared before the subscription, whose callback
    // refers to it.
    std::vector<AudioSourceState> states;
    auto subscription = m.observeSourceState([&](const AudioSourceState& s) { states.push_back(s); });

    auto record = std::make_shared<testing::CallRecord>();
    m.referenceCalibration().start([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
    h.executor.pump();
    ASSERT_EQ(record->outcome, Outcome::succeeded) << record->message;
    ASSERT_TRUE(m.referenceCalibration().isRunning());
    const int made = h.madeCount("system-audio");
    // Cut only after the start has succeeded. The header still announces 110 s while the samples
    // now stop at 101 s.
    std::filesystem::resize_file(*h.referenceRecording, 44 + 8000 * 2 * 101);

    ASSERT_TRUE(testing::pumpUntil(h.executor, [&] {
        // The condition itself moves the clock, so the calibration advances with each poll.
        clock.advance(0.05);
        return !m.referenceCalibration().isRunning();
    }, 10.0));
    const auto failed = std::find_if(states.begin(), states.end(),
                                     [](const AudioSourceState& s) { return s.is(AudioSourceState::Case::failed); });
    ASSERT_NE(failed, states.end());
    EXPECT_EQ(failed->failure()->text(), "The calibration recording ended early.");
    // Less than 4.5 s of the 45.
    EXPECT_LT(m.referenceCalibration().progress(), 0.1);   // ended long before its 45 seconds

    ASSERT_EQ(h.madeCount("system-audio"), made + 1) << "the live source was not selected again";
    h.latest("system-audio")->release();
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
    EXPECT_TRUE(testing::pumpUntil(h.executor, [&] { return server.streamsOfApplication("sink-inputs") == 0; }, 5.0));
}

} // namespace
} // namespace velorama
