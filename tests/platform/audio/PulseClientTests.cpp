#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseError.h"
#include "platform/audio/PulsePlaybackStream.h"
#include "platform/audio/PulseRecordStream.h"

#include "platform/Clock.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace velorama {
namespace {

using testing::PulseTestServer;

class PulseClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.error(); }
    PulseTestServer server;
};

TEST_F(PulseClientTest, ListsOutputsInputsAndTheDefaults)
{
    PulseClient client;
    EXPECT_TRUE(client.isConnected());
    PulseServerInfo info = client.serverInfo();
    EXPECT_EQ(info.defaultSinkName, "vnull");
    EXPECT_EQ(info.defaultSourceName, "vmic");

    auto sinks = client.sinks();
    ASSERT_EQ(sinks.size(), 2u);
    auto speakers = client.sink("vnull");
    ASSERT_TRUE(speakers.has_value());
    EXPECT_EQ(speakers->monitorSourceName, "vnull.monitor");
    EXPECT_EQ(speakers->description, "Speakers");
    EXPECT_EQ(speakers->sampleRate, 48000u);

    auto sources = client.sources();
    ASSERT_EQ(sources.size(), 3u);
    for (const auto& s : sources) {
        EXPECT_EQ(s.isMonitor, s.name != "vmic") << s.name;
        EXPECT_EQ(s.channelCount, 2) << s.name;
    }
    EXPECT_FALSE(client.source("no-such-source").has_value());
    EXPECT_FALSE(client.sink("no-such-sink").has_value());
}

TEST_F(PulseClientTest, AnUnusableTimeoutFallsBackToTheDefault)
{
    // Every wait turns the timeout into a microsecond deadline; these would overflow it or never end.
    for (double timeout : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -1.0, 1e300}) {
        PulseClient client("Velorama", {}, timeout);
        EXPECT_EQ(client.timeoutSeconds(), PulseClient::defaultTimeoutSeconds) << timeout;
        EXPECT_FALSE(client.sinks().empty()) << timeout;
    }
    PulseClient quick("Velorama", {}, 0.5);
    EXPECT_EQ(quick.timeoutSeconds(), 0.5);
}

TEST(PulseClientConnectTest, AnUnreachableServerFailsAtOnce)
{
    testing::TempDir dir;
    testing::ScopedEnv noServer("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    double started = monotonicNow();
    try {
        PulseClient client;
        FAIL() << "connected to a server that does not exist";
    } catch (const PulseError& e) {
        EXPECT_EQ(e.code(), PA_ERR_CONNECTIONREFUSED);
        EXPECT_STREQ(e.what(), "Connection refused");
    }
    EXPECT_LT(monotonicNow() - started, 1.0 * testing::kSanitizerSlowdown);
}

// What one recording stream received.
struct Received {
    std::mutex mutex;
    std::vector<float> mono;
    std::vector<std::pair<double, size_t>> blocks;   // capture time, frames
    PulseStreamFormat format;
    std::atomic<int> failure{0};

    PulseRecordStream::Consumer consumer()
    {
        return [this](const float* samples, size_t frames, const PulseStreamFormat& f, double time) {
            // Test code: a lock is fine here, the capture sources take none.
            std::lock_guard lock(mutex);
            format = f;
            blocks.emplace_back(time, frames);
            for (size_t i = 0; i < frames; ++i) mono.push_back(samples[i * f.channelCount]);
        };
    }
};

TEST_F(PulseClientTest, PlaybackReachesTheMonitorAndOurStreamsComeAndGo)
{
    PulseClient client;
    Received received;
    PulseRecordStream record(client, "Velorama Test Recording", {48000, 2});
    record.setConsumer(received.consumer());
    record.connect("vnull.monitor", 256, true);
    record.waitUntilRecording();
    EXPECT_EQ(record.deviceName(), "vnull.monitor");

    PulsePlaybackStream playback(client, "Velorama Test Playback", {48000, 1});
    playback.connect("", 0.2);
    playback.waitUntilPlaying();
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 1);

    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(2 * M_PI * 880.0 * double(i) / 48000.0);
    EXPECT_EQ(playback.write(tone.data(), tone.size()), tone.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    playback.disconnect();
    record.disconnect();
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
    EXPECT_EQ(server.streamsOfApplication("sink-inputs"), 0);

    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.format.sampleRate, 48000u);
    EXPECT_EQ(received.format.channelCount, 2);
    size_t loud = 0;
    double crossings = 0;
    for (size_t i = 1; i < received.mono.size(); ++i) {
        if (std::fabs(received.mono[i]) > 0.2f) ++loud;
        if (received.mono[i - 1] < 0 && received.mono[i] >= 0) ++crossings;
    }
    EXPECT_GT(loud, 24000u);
    EXPECT_NEAR(crossings, 880.0, 15.0);

    // Fragments are small, and their capture times advance with the audio they carry:
    // each block follows where the previous one ended. The median keeps a starved
    // server on a busy machine from deciding the result; a wrong sign or scale does not hide.
    ASSERT_GT(received.blocks.size(), 20u);
    size_t small = std::count_if(received.blocks.begin(), received.blocks.end(),
                                 [](const auto& b) { return b.second <= 1024; });
    EXPECT_GT(small, received.blocks.size() * 9 / 10);
    std::vector<double> gaps;
    for (size_t i = 1; i < received.blocks.size(); ++i) {
        double expected = received.blocks[i - 1].first + double(received.blocks[i - 1].second) / 48000.0;
        gaps.push_back(received.blocks[i].first - expected);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 0.0, 0.003);
}

// The server hands a monitor's audio over in bursts of one render block, split
// into pieces that land a fraction of a millisecond apart and readable only as
// each lands; how it splits them depends on its buffers. Capture times must run
// on with the audio all the same: no piece before the one it follows, no piece
// stamped after it arrived, and pieces that continue where the previous one
// ended, whatever the fragment size (and so the render block) asked for.
TEST_F(PulseClientTest, CaptureTimesRunOnWithTheAudioHoweverTheServerSplitsIt)
{
    for (uint32_t fragment : {256u, 1024u, 4096u}) {
        SCOPED_TRACE(fragment);
        PulseClient client;
        struct Piece {
            double stamp, arrived;
            size_t frames;
        };
        std::mutex mutex;
        std::vector<Piece> pieces;
        PulseRecordStream record(client, "Velorama Test Recording", {48000, 2});
        record.setConsumer([&](const float*, size_t frames, const PulseStreamFormat&, double stamp) {
            const double arrived = monotonicNow();
            std::lock_guard lock(mutex);   // test code: the capture sources take no lock
            pieces.push_back({stamp, arrived, frames});
        });
        record.connect("vnull.monitor", fragment, true);
        record.waitUntilRecording();
        // The monitor carries only what is played.
        PulsePlaybackStream playback(client, "Velorama Test Playback", {48000, 1});
        playback.connect("", 0.2);
        playback.waitUntilPlaying();
        std::vector<float> hum(48000 * 3 / 2);
        for (size_t i = 0; i < hum.size(); ++i) hum[i] = 0.1f * std::sin(0.05f * float(i));
        EXPECT_EQ(playback.write(hum.data(), hum.size()), hum.size());
        // Removing a stream makes the server hand on what it had mixed ahead at once.
        const double stopped = monotonicNow();
        playback.disconnect();
        record.disconnect();

        std::lock_guard lock(mutex);
        ASSERT_GT(pieces.size(), 10u);
        size_t backwards = 0, endsAfterArrival = 0, joined = 0, counted = 0;
        for (size_t i = 1; i < pieces.size(); ++i) {
            const Piece& before = pieces[i - 1];
            const Piece& piece = pieces[i];
            if (piece.stamp <= before.stamp) ++backwards;
            // The first pieces may still pull the clock back; after that it runs on.
            if (piece.arrived - pieces.front().arrived < 0.3 || piece.arrived > stopped) continue;
            if (piece.stamp + double(piece.frames) / 48000.0 > piece.arrived + 1e-4) ++endsAfterArrival;
            ++counted;
            if (std::fabs(piece.stamp - (before.stamp + double(before.frames) / 48000.0)) < 0.0005) ++joined;
        }
        EXPECT_EQ(backwards, 0u);
        EXPECT_EQ(endsAfterArrival, 0u);
        EXPECT_GE(joined, counted * 9 / 10);
    }
}

TEST_F(PulseClientTest, ADeadServerEndsTheStreamsAndTheConnection)
{
    PulseClient client;
    std::atomic<int> disconnected{0};
    client.setDisconnectHandler([&](int error) { disconnected = error; });
    Received received;
    PulseRecordStream record(client, "Velorama Test Recording", {48000, 2});
    record.setConsumer(received.consumer());
    record.setFailureHandler([&](int error) { received.failure = error; });
    record.connect("", 256, true);
    record.waitUntilRecording();
    PulsePlaybackStream playback(client, "Velorama Test Playback", {48000, 2});
    playback.connect("vnull", 0.05);
    playback.waitUntilPlaying();

    server.crash();
    double deadline = monotonicNow() + 5.0 * testing::kSanitizerSlowdown;
    while ((received.failure == 0 || disconnected == 0) && monotonicNow() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received.failure.load(), PA_ERR_CONNECTIONTERMINATED);
    EXPECT_EQ(disconnected.load(), PA_ERR_CONNECTIONTERMINATED);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(playback.isPlaying());
    std::vector<float> silence(9600);
    EXPECT_EQ(playback.write(silence.data(), 4800), 0u);
    EXPECT_THROW(client.sources(), PulseError);
}

TEST_F(PulseClientTest, CancelWakesABlockedWriter)
{
    PulseClient client;
    PulsePlaybackStream playback(client, "Velorama Test Playback", {48000, 2});
    playback.connect("vnull", 0.05);
    playback.waitUntilPlaying();
    std::vector<float> longSound(48000 * 2 * 10);
    size_t written = longSound.size();
    std::thread writer([&] { written = playback.write(longSound.data(), 48000 * 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double started = monotonicNow();
    playback.cancel();
    writer.join();
    EXPECT_LT(monotonicNow() - started, 0.5 * testing::kSanitizerSlowdown);
    EXPECT_LT(written, size_t(48000 * 10));
}

} // namespace
} // namespace velorama
