/*
 * Checks a calibration playback that plays a recording through the sound server and, at the same
 * pace, feeds a segment of it into the capture ring. The segment arithmetic and the recording
 * itself are tested without a server. The playback tests then start and stop against a test
 * server, and judge the result from both ends: the streams the server counts, and the samples,
 * stamps and write position found in the ring.
 */
#include "audio/ReferenceAudioCalibrationPlayback.h"

#include "audio/AudioFileReader.h"
#include "audio/CaptureTestSupport.h"
#include "platform/ResourceLocator.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using testing::PulseTestServer;
using testing::RingDrain;
using Code = ReferenceCalibrationError::Code;

// Nothing returned means the start succeeded, so comparing the result with a code also fails when
// no error came. Exceptions of other types pass through and fail the test.
std::optional<Code> startFailure(ReferenceAudioCalibrationPlayback& playback, double offset)
{
    try {
        playback.start(offset);
    } catch (const ReferenceCalibrationError& e) {
        return e.code();
    }
    return std::nullopt;
}

TEST(ReferenceCalibrationSegmentTest, PlacesTheSegmentForAnOffset)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int64_t long150 = 150 * 48000;
    struct Case {
        double offset;
        int64_t length;
        double start;
        int64_t first;
        int64_t count;
    };
    // The segment starts at 102 s plus the offset and ends at 147 s or the file's end, whichever
    // is earlier. Offset 30 gives 132 s and leaves 15 s. Offset 60 gives 162 s, past both ends:
    // startSeconds keeps that value, but firstFrame is held at the last frame and the count is 0,
    // not negative. An empty file has no last frame, so firstFrame is 0, not -1.
    const Case cases[] = {
        {0.0, long150, 102.0, 102 * 48000, 45 * 48000},
        {30.0, long150, 132.0, 132 * 48000, 15 * 48000},
        {45.0, long150, 147.0, 147 * 48000, 0},
        {60.0, long150, 162.0, long150 - 1, 0},
        {0.0, 120 * 48000, 102.0, 102 * 48000, 18 * 48000},   // limited by the file's end
        {0.0, 100 * 48000, 102.0, 100 * 48000 - 1, 1},        // shorter than 102 s: one frame at most
        {0.0, 0, 102.0, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = referenceCalibrationSegment(c.offset, 48000.0, c.length);
        EXPECT_DOUBLE_EQ(s.startSeconds, c.start) << c.offset << " in " << c.length;
        EXPECT_EQ(s.firstFrame, c.first) << c.offset << " in " << c.length;
        EXPECT_EQ(s.frameCount, c.count) << c.offset << " in " << c.length;
    }
    // Only the count is checked here: a NaN start would compare unequal even to itself.
    EXPECT_EQ(referenceCalibrationSegment(nan, 48000.0, long150).frameCount, 0);
    EXPECT_EQ(referenceCalibrationSegment(std::numeric_limits<double>::infinity(), 48000.0, long150).frameCount, 0);
}

TEST(ReferenceCalibrationRecordingTest, TheShippedRecordingHoldsTheWholeSegment)
{
    auto file = resources::locate("audio/Velorama Calibration.m4a");
    ASSERT_TRUE(file.has_value());
    AudioFileReader reader(*file);
    EXPECT_EQ(reader.sampleRate(), 48000.0);
    // 147 s is 102 s plus the full 45 s, so a shorter recording would cut the segment at offset 0.
    EXPECT_GE(reader.lengthFrames(), int64_t(147 * 48000));
    auto segment = referenceCalibrationSegment(0.0, reader.sampleRate(), reader.lengthFrames());
    EXPECT_EQ(segment.frameCount, 45 * 48000);

    // Music, not silence: the loop's kicks make the level swing within every half second.
    reader.seek(segment.firstFrame);
    // The reader counts in frames and delivers interleaved samples, so the buffer needs one float
    // per channel for each frame.
    std::vector<float> second(48000 * reader.channelCount());
    ASSERT_EQ(reader.read(second.data(), 48000), 48000);
    std::vector<float> mono(48000);
    for (int i = 0; i < 48000; ++i) mono[i] = second[i * reader.channelCount()];
    double loudest = 0, quietest = 1;
    // Windows of 2400 frames last 50 ms, which makes 20 of them in this second, short enough to
    // separate a kick from the gap after it.
    for (size_t at = 0; at + 2400 <= mono.size(); at += 2400) {
        double r = testing::rmsOf(mono, at, at + 2400);
        loudest = std::max(loudest, r);
        quietest = std::min(quietest, r);
    }
    EXPECT_GT(loudest, 0.2);
    EXPECT_LT(quietest, loudest / 3);
}

class ReferenceCalibrationPlaybackTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // server.
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.error(); }

    PulseTestServer server;
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>();
    // Has to stay declared after the ring, because members are initialised in order and this one
    // takes the ring.
    std::shared_ptr<AudioPCMIngress> ingress = std::make_shared<AudioPCMIngress>(ring);
};

TEST_F(ReferenceCalibrationPlaybackTest, PlaysAudiblyAndFeedsTheSegmentAtLivePace)
{
    RingDrain drain(ring);
    ReferenceAudioCalibrationPlayback playback(ingress);
    const double startedAt = monotonicNow();
    AudioRuntimeFormat format = playback.start(0.0);
    const double returnedAt = monotonicNow();
    EXPECT_EQ(format, (AudioRuntimeFormat{48000.0, 1, true}));
    EXPECT_TRUE(playback.isPlaying());
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double elapsed = monotonicNow() - startedAt;
    // Fed as it is due, never ahead: the first chunk at once, then one every 1024 / 48000 s.
    EXPECT_LE(playback.framesFed(), int64_t(elapsed * 48000) + 1024);
    // 19200 frames, against 24000 due in half a second: the 0.1 s of slack absorbs a slow start
    // and late wake-ups.
    EXPECT_GE(playback.framesFed(), int64_t(0.4 * 48000));

    playback.stop();
    EXPECT_FALSE(playback.isFeeding());
    EXPECT_FALSE(playback.isPlaying());
    const int64_t written = ring->writePosition();
    // At one chunk every 21 ms, a feeder still alive would write about four times in this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ring->writePosition(), written) << "fed after stop returned";
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 0);
    drain.finish();

    // What arrived is the recording from 102 s, stamped from the playback start.
    auto samples = drain.samples();
    ASSERT_GE(samples.size(), 4096u);
    AudioFileReader reader(*resources::locate("audio/Velorama Calibration.m4a"));
    reader.seek(102 * 48000);
    std::vector<float> expected(4096);
    ASSERT_EQ(reader.read(expected.data(), 4096), 4096);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_FLOAT_EQ(samples[i], expected[i]) << "frame " << i;

    auto stamps = drain.stamps();
    ASSERT_FALSE(stamps.empty());
    // Each stamp pairs a ring position with a host time, so subtracting the position's duration
    // gives the time of frame 0. A stamp at position 4800 lies 0.1 s after t0. This works because
    // the fixture's ring is new and counts from zero.
    const double t0 = stamps.front().hostTime - double(stamps.front().endPosition) / 48000.0;
    EXPECT_GE(t0, startedAt);
    EXPECT_LE(t0, returnedAt + 0.05);
    for (const auto& s : stamps) {
        if (s.hostTime != 0) {
            // The tolerance is far below one frame (about 21 µs), so even a stamp that is off by a
            // single frame fails.
            EXPECT_NEAR(s.hostTime - double(s.endPosition) / 48000.0, t0, 1e-6);
        }
    }
}

TEST_F(ReferenceCalibrationPlaybackTest, AStartWhilePlayingStartsOverAtTheNewOffset)
{
    ReferenceAudioCalibrationPlayback playback(ingress);
    playback.start(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    playback.start(44.9);   // 0.1 s left in the segment
    // Still one stream: the first playback's stream must be gone by the time the second start
    // returns.
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 1);
    double deadline = monotonicNow() + 2.0 * testing::kSanitizerSlowdown;
    while (playback.isFeeding() && monotonicNow() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(playback.isFeeding());
    // Counts the second run only: four chunks of 1024 and a last one cut to 704. The frames fed
    // before the restart are not included.
    EXPECT_EQ(playback.framesFed(), 4800);
    // The feeding ended by itself; the audible playback goes on until stop.
    EXPECT_TRUE(playback.isPlaying());
    playback.stop();
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 0);
}

TEST_F(ReferenceCalibrationPlaybackTest, StartFailuresLeaveNothingPlaying)
{
    ReferenceAudioCalibrationPlayback playback(ingress);
    // An offset of 45 s leaves no frames to play, and this is reported with the same code as a
    // file that can't be decoded.
    EXPECT_EQ(startFailure(playback, 45.0), Code::fileReadCorruptFile);
    EXPECT_EQ(startFailure(playback, std::numeric_limits<double>::quiet_NaN()), Code::fileReadCorruptFile);
    EXPECT_FALSE(playback.isPlaying());

    testing::TempDir dir;
    ReferenceAudioCalibrationPlayback missing(ingress, systemClock(), dir / "Velorama Calibration.m4a");
    EXPECT_EQ(startFailure(missing, 0.0), Code::fileNoSuchFile);
    testing::writeFile(dir / "noise.m4a", "not audio at all");
    ReferenceAudioCalibrationPlayback corrupt(ingress, systemClock(), dir / "noise.m4a");
    EXPECT_EQ(startFailure(corrupt, 0.0), Code::fileReadCorruptFile);

    {
        // The Pulse client library takes its server from this variable, and no socket exists at
        // that path, so a readable recording still fails at the connection. The braces end the
        // override before the server is queried below.
        testing::ScopedEnv noServer("PULSE_SERVER", "unix:" + (dir / "no-server").string());
        EXPECT_EQ(startFailure(playback, 0.0), Code::fileReadUnknown);
        EXPECT_FALSE(playback.isFeeding());
    }
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 0);
    // Covers every failure above, including the refused connection: no sample may reach the ring
    // before the start has succeeded.
    EXPECT_EQ(ring->writePosition(), 0);
}

TEST(ReferenceCalibrationErrorTest, DescribesEachFailure)
{
    // The comparison is by bytes, so the curly quotes and the apostrophe are part of the expected
    // text.
    EXPECT_STREQ(ReferenceCalibrationError(Code::fileNoSuchFile).what(),
                 "The file “Velorama Calibration.m4a” couldn’t be opened because there is no such file.");
    EXPECT_STREQ(ReferenceCalibrationError(Code::fileReadUnknown).what(),
                 "The file “Velorama Calibration.m4a” couldn’t be opened.");
}

} // namespace
} // namespace velorama
