/*
 * Runs captures against a PulseAudio server that the fixture holds. A descriptor, taken from the
 * device listing or built by hand, goes into an InputDeviceAudioSource together with the fixture's
 * ingress; what it captures is collected from the ring behind that ingress and measured. The
 * helpers that wait for a start, a stop or a failure are given the fixture's executor. The capture
 * tests also ask the server how many recording streams are left, so a source that has stopped or
 * failed must have let go of its stream.
 */
#include "audio/InputDeviceAudioSource.h"

#include "audio/CaptureTestSupport.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorama {
namespace {

using testing::PulseTestServer;
using testing::RingDrain;

class InputDeviceAudioSourceTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server.
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.error(); }

    std::optional<AudioSourceDescriptor> listed(const std::string& sourceName)
    {
        for (const auto& d : inputDeviceSources()) {
            if (d.persistentDeviceUID == sourceName) return d;
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the server outlives the executor, the ring and
    // the ingress. The ring must also be declared before the ingress that is built on it.
    PulseTestServer server;
    MainExecutor executor;
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>();
    std::shared_ptr<AudioPCMIngress> ingress = std::make_shared<AudioPCMIngress>(ring);
};

TEST_F(InputDeviceAudioSourceTest, ListsInputDevicesButNoMonitors)
{
    auto devices = inputDeviceSources();
    // Fatal, because front() below needs a list that is not empty.
    ASSERT_EQ(devices.size(), 1u) << "only the remapped microphone is an input; the two monitors are not";
    const AudioSourceDescriptor& mic = devices.front();
    EXPECT_EQ(mic.id, "pulse-source:vmic");
    EXPECT_EQ(mic.displayName, "Microphone");
    EXPECT_EQ(mic.kind, AudioSourceKind::coreAudioDevice);   // a virtual device is not built in
    EXPECT_EQ(mic.channelCount, 2);
    EXPECT_EQ(mic.persistentDeviceUID, std::optional<std::string>("vmic"));
    EXPECT_TRUE(mic.persistentDeviceID.has_value());
}

TEST(InputDeviceListTest, WithoutAServerTheListIsEmpty)
{
    testing::TempDir dir;
    // Nothing in this test creates a socket at this path, so a connection to it finds no server.
    testing::ScopedEnv noServer("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    EXPECT_TRUE(inputDeviceSources().empty());
}

// The named device and the server's default input both hear what reaches the
// microphone, and nothing of what the speakers play.
TEST_F(InputDeviceAudioSourceTest, CapturesTheChosenInputAtItsFrequencyAndLevel)
{
    auto named = listed(PulseTestServer::kMicrophone);
    ASSERT_TRUE(named.has_value());
    for (const AudioSourceDescriptor& descriptor : {*named, AudioSourceDescriptor::defaultMicrophone()}) {
        SCOPED_TRACE(descriptor.id);
        InputDeviceAudioSource source(descriptor, ingress, AudioChannelSelection::stereo(), executor);
        ASSERT_EQ(testing::startAndWait(source, executor), nullptr) << describe(source.state());
        ASSERT_EQ(source.state(), AudioSourceState::running({48000.0, 2, true}));

        RingDrain drain(ring);
        auto voice = server.makeTone(1000.0, 0.8, 0.25, "voice");
        // This tone differs from the voice in pitch and has over three times its amplitude, so any
        // of it leaking into the capture would upset the frequency or the level measured below.
        auto music = server.makeTone(300.0, 0.8, 0.8, "music");
        auto speakers = server.play(music, PulseTestServer::kSpeakers);
        auto player = server.play(voice, PulseTestServer::kMicrophoneSink);
        ASSERT_EQ(player->wait(10.0), 0);
        ASSERT_EQ(speakers->wait(10.0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drain.finish();
        ASSERT_TRUE(testing::stopAndWait(source, executor));

        auto samples = drain.samples();
        // 19200 samples are 0.4 s at 48 kHz, half of the 0.8 s tone, which leaves room for a
        // stretch clear of the tone's start and end.
        auto at = testing::loudStretch(samples, 19200, 0.1);
        ASSERT_TRUE(at.has_value()) << "no tone arrived in " << samples.size() << " samples";
        auto tone = testing::measureTone(samples, *at, *at + 19200, 48000.0);
        EXPECT_NEAR(tone.frequency, 1000.0, 3.0);
        // The rms of a sine is its amplitude over the square root of 2, here about 0.177.
        EXPECT_NEAR(tone.rms, 0.25 / std::sqrt(2.0), 0.015);
        EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
    }
}

TEST_F(InputDeviceAudioSourceTest, AnUnpluggedDeviceEndsInAFailedState)
{
    auto named = listed(PulseTestServer::kMicrophone);
    ASSERT_TRUE(named.has_value());
    InputDeviceAudioSource source(*named, ingress, AudioChannelSelection::stereo(), executor);
    ASSERT_EQ(testing::startAndWait(source, executor), nullptr);
    // Takes the virtual microphone away from the server while the source is recording from it.
    ASSERT_EQ(server.pactl({"unload-module", "module-remap-source"}).exitCode, 0);
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return source.state().is(AudioSourceState::Case::failed); }))
        << describe(source.state());
    EXPECT_EQ(source.state(),
              AudioSourceState::failed(AudioSourceFailure::startFailed("The audio device is no longer available.")));
    // Never moved to another input behind the user's back.
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
}

TEST_F(InputDeviceAudioSourceTest, AMissingDeviceFailsToSelect)
{
    // Starts from a valid descriptor and changes the fields that name the device, so the start
    // fails on a device the server does not have.
    AudioSourceDescriptor gone = AudioSourceDescriptor::defaultMicrophone();
    gone.id = "pulse-source:usb-mixer";
    gone.kind = AudioSourceKind::coreAudioDevice;
    gone.persistentDeviceUID = "usb-mixer";
    InputDeviceAudioSource source(gone, ingress, AudioChannelSelection::stereo(), executor);
    std::exception_ptr error = testing::startAndWait(source, executor);
    EXPECT_THROW(std::rethrow_exception(error), AudioSourceError);
    EXPECT_EQ(source.state(),
              AudioSourceState::failed(AudioSourceFailure::startFailed("Could not select audio device (5).")));
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
}

} // namespace
} // namespace velorama
