/*
 * Runs system-audio capture against a PulseAudio test server and checks what reaches the ring
 * buffer, which states the source passes through and which streams it leaves on the server. Sound
 * goes from a player into a server sink, is captured by the source, passes through the ingress
 * into the ring, and is pulled out by a drain that the tests measure. Start, stop and failure
 * results come back through the main executor, so a test has to pump it before it can see them.
 * The last two tests do without the server fixture and check how failures are worded.
 */
#include "audio/SystemAudioSource.h"

#include "audio/CaptureTestSupport.h"
#include "platform/TaskCancelledError.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

namespace velorama {
namespace {

using testing::PulseTestServer;
using testing::RingDrain;

// The ring is declared before the ingress that is built on it. Each test makes its source as a
// local, so the source is destroyed before the executor, ring and server it works with.
class SystemAudioSourceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not come up.
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.error(); }

    PulseTestServer server;
    MainExecutor executor;
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>();
    std::shared_ptr<AudioPCMIngress> ingress = std::make_shared<AudioPCMIngress>(ring);
};

TEST_F(SystemAudioSourceTest, CapturesWhatTheDefaultOutputPlaysAtItsFrequencyAndLevel)
{
    SystemAudioSource source(ingress, executor);
    EXPECT_EQ(source.descriptor(), AudioSourceDescriptor::systemAudio());
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    ASSERT_EQ(source.state(), AudioSourceState::running({48000.0, 2, true}));

    // Draining starts before either tone is played, so the beginning of the sound is not missed.
    RingDrain drain(ring);
    auto tone = server.makeTone(440.0, 1.0, 0.5, "a440");
    auto microphoneOnly = server.makeTone(1500.0, 1.0, 0.5, "mic-only");
    auto other = server.play(microphoneOnly, PulseTestServer::kMicrophoneSink);
    // Both players are started before either is waited for, so the tones overlap. If the 1500 Hz
    // tone leaked in at equal level, the RMS would be about 0.5 instead of 0.354, well outside the
    // 0.02 tolerance.
    auto player = server.play(tone, PulseTestServer::kSpeakers);
    ASSERT_EQ(player->wait(10.0), 0);
    ASSERT_EQ(other->wait(10.0), 0);
    // The players finishing does not mean the last samples have reached the ring, so they get a
    // little longer before the drain ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drain.finish();

    auto samples = drain.samples();
    // Looks for 24000 samples, half a second at 48 kHz, out of a one-second tone. This keeps the
    // silence around the tone out of the measurement.
    auto at = testing::loudStretch(samples, 24000, 0.2);
    ASSERT_TRUE(at.has_value()) << "no tone arrived in " << samples.size() << " samples";
    // The sine's peak is 0.5, so its RMS is 0.5/√2; only the output's tone is heard, never the microphone's.
    auto tone440 = testing::measureTone(samples, *at, *at + 24000, 48000.0);
    EXPECT_NEAR(tone440.frequency, 440.0, 2.0);
    EXPECT_NEAR(tone440.rms, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(ring->overrunCount(), 0);

    // Capture stamps are monotonic host times, a few milliseconds before the ring was read.
    for (const auto& stamp : drain.stamps()) {
        // A zero host time is treated as no stamp and is left out of the timing check.
        if (stamp.hostTime == 0) continue;
        EXPECT_LE(stamp.hostTime, stamp.readAt + 0.001);
        EXPECT_GT(stamp.hostTime, stamp.readAt - 0.5);
    }
    ASSERT_TRUE(testing::stopAndWait(source, executor));
}

// Headphones plugged in and picked as the output, then unplugged: capture
// goes with the default output each time, within a second, and stays running.
TEST_F(SystemAudioSourceTest, FollowsTheDefaultOutputWhenItChangesAndWhenItGoesAway)
{
    SystemAudioSource source(ingress, executor);
    std::vector<AudioSourceState> seen;
    // Set before the start so that the preparing state is recorded too; the count of two at the
    // end depends on it.
    source.setStateHandler([&](const AudioSourceState& s) { seen.push_back(s); });
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    const auto loaded = server.pactl({"load-module", "module-null-sink", "sink_name=vphones"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    RingDrain drain(ring);

    // Plays a tone on `sink` and says how long after `since` (in samples) it reached the ring.
    auto toneArrival = [&](const std::string& sink, double frequency, size_t since) -> std::optional<double> {
        auto player = server.play(server.makeTone(frequency, 1.0, 0.5, sink + "-tone"), sink);
        EXPECT_EQ(player->wait(10.0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // State changes queued for the main thread are delivered here, so the checks after each
        // tone see the current state.
        executor.pump();
        auto all = drain.samples();
        // Drops everything captured before `since`, so an earlier tone cannot count as this one.
        // The minimum keeps the iterator within the samples if fewer have arrived.
        std::vector<float> after(all.begin() + std::ptrdiff_t(std::min(since, all.size())), all.end());
        auto at = testing::loudStretch(after, 12000, 0.2);
        if (!at) return std::nullopt;
        EXPECT_NEAR(testing::measureTone(after, *at, *at + 12000, 48000.0).frequency, frequency, 3.0);
        // The index of the loud stretch becomes seconds: 24000 samples in means 0.5 s. That
        // includes the time the player needs to start.
        return double(*at) / 48000.0;
    };

    ASSERT_EQ(server.pactl({"set-default-sink", "vphones"}).exitCode, 0);
    auto arrival = toneArrival("vphones", 660.0, drain.size());
    ASSERT_TRUE(arrival.has_value()) << "the new default output is not heard";
    EXPECT_LT(*arrival, 1.0);
    EXPECT_TRUE(source.state().is(AudioSourceState::Case::running));

    // Unplugged: the server picks another output, and capture goes there too.
    std::string module = loaded.output.substr(0, loaded.output.find_first_of("\r\n"));
    // Loading the module printed its index, and unloading by that index removes just the sink this
    // test added.
    ASSERT_EQ(server.pactl({"unload-module", module}).exitCode, 0);
    std::string fallback = server.pactl({"get-default-sink"}).output;
    fallback = fallback.substr(0, fallback.find_first_of("\r\n"));
    ASSERT_FALSE(fallback.empty());
    arrival = toneArrival(fallback, 330.0, drain.size());
    ASSERT_TRUE(arrival.has_value()) << "the output the server fell back to (" << fallback << ") is not heard";
    EXPECT_LT(*arrival, 1.0);

    EXPECT_TRUE(source.state().is(AudioSourceState::Case::running)) << describe(source.state());
    EXPECT_EQ(seen.size(), 2u);   // preparing, running: no failure on the way
    // Following the output twice must not leave an earlier stream open beside the current one.
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);
    ASSERT_TRUE(testing::stopAndWait(source, executor));
}

TEST_F(SystemAudioSourceTest, OurStreamIsOnTheServerOnlyWhileRunning)
{
    SystemAudioSource source(ingress, executor);
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);

    // A second start while running changes nothing and opens no second stream.
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    EXPECT_TRUE(source.state().is(AudioSourceState::Case::running));
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);

    ASSERT_TRUE(testing::stopAndWait(source, executor));
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
    // Stopping has to end the client connection as well as the stream, so the name must be gone
    // from the client list.
    EXPECT_EQ(server.pactl({"list", "short", "clients"}).output.find("Velorama"), std::string::npos);

    // Stop again is harmless, and the source starts anew.
    ASSERT_TRUE(testing::stopAndWait(source, executor));
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);
}

TEST_F(SystemAudioSourceTest, StopDuringStartCancelsItAndLeavesNothingOnTheServer)
{
    SystemAudioSource source(ingress, executor);
    bool completed = false;
    std::exception_ptr error;
    source.start([&](std::exception_ptr e) {
        error = e;
        completed = true;
    });
    // Nothing has been pumped yet, so the state changes to preparing within the call to start
    // itself.
    EXPECT_TRUE(source.state().is(AudioSourceState::Case::preparing));
    // The main thread does not wait for the server: the stop completes later, through the executor.
    auto stopped = std::make_shared<bool>(false);
    // The callback shares ownership of its flag, so the flag stays valid for as long as the
    // callback exists.
    source.stop([stopped] { *stopped = true; });
    EXPECT_FALSE(*stopped);
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return *stopped; }));
    // By the time the stop completes, the interrupted start must have reported back too, with a
    // cancellation error.
    EXPECT_TRUE(completed);
    EXPECT_THROW(std::rethrow_exception(error), TaskCancelledError);
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
    // Runs whatever the cancelled start may still have queued; none of it may move the state away
    // from stopped.
    executor.pump();
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
}

TEST_F(SystemAudioSourceTest, ADeadServerEndsInAFailedState)
{
    SystemAudioSource source(ingress, executor);
    std::vector<AudioSourceState> seen;
    source.setStateHandler([&](const AudioSourceState& s) { seen.push_back(s); });
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    server.crash();
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return source.state().is(AudioSourceState::Case::failed); }))
        << describe(source.state());
    EXPECT_EQ(source.state().failure()->kind(), AudioSourceFailure::Case::startFailed);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves the server's reason in the parentheses open.
    EXPECT_EQ(source.state().failure()->text().rfind("Lost the connection to the sound server (", 0), 0u)
        << source.state().failure()->text();
    ASSERT_EQ(seen.size(), 3u);   // preparing, running, failed
    ASSERT_TRUE(testing::stopAndWait(source, executor));
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
}

TEST(SystemAudioSourceFailureTest, NoServerFailsAtTheFirstStepWithItsName)
{
    testing::TempDir dir;
    // The socket path lies in a fresh temporary directory where nothing listens, so connecting is
    // refused. It must be set before the source starts.
    testing::ScopedEnv noServer("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    MainExecutor executor;
    auto ingress = std::make_shared<AudioPCMIngress>(std::make_shared<PCMFloatRingBuffer>());
    SystemAudioSource source(ingress, executor);
    std::exception_ptr error = testing::startAndWait(source, executor);
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), AudioSourceError);
    auto failure = source.state().failure();
    ASSERT_TRUE(failure.has_value()) << describe(source.state());
    EXPECT_EQ(failure->text(), "Could not create the system-audio tap (Connection refused, 6).");
    // Stop after a failed start finds nothing left and leaves the source stopped.
    ASSERT_TRUE(testing::stopAndWait(source, executor));
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
}

TEST(SystemAudioSourceFailureTest, StepFailuresNameTheStepAndTheServerError)
{
    struct Case {
        const char* step;
        int error;
        AudioSourceFailure expected;
    };
    const Case cases[] = {
        {"start system-audio capture", PA_ERR_CONNECTIONREFUSED,
         AudioSourceFailure::startFailed("Could not start system-audio capture (Connection refused, 6).")},
        {"connect the system-audio tap", PA_ERR_NOENTITY,
         AudioSourceFailure::startFailed("Could not connect the system-audio tap (No such entity, 5).")},
        {"read the system-audio format", PA_ERR_ACCESS, AudioSourceFailure::permissionDenied()},
    };
    // The mapping is called directly, so no server is needed. Access denied becomes a permission
    // failure whatever the step, while the other two errors put the step, the server's message and
    // its code into the text.
    for (const auto& c : cases) {
        EXPECT_EQ(systemAudioStepFailure(c.step, c.error), c.expected) << c.step;
    }
}

} // namespace
} // namespace velorama
