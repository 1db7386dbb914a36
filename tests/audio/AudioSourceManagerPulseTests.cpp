// The manager over a real (private) PulseAudio server: the capture sources it
// builds itself.

#include "audio/AudioSourceManagerTestSupport.h"
#include "audio/CaptureTestSupport.h"
#include "audio/InputDeviceAudioSource.h"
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

// Follows sound from playback on the server through capture and analysis to the handler, then
// switches sources and finally takes the server away. Completions arrive through the executor, so
// each wait has to pump it; blocking this thread would keep them from running.
TEST(AudioSourceManagerPulse, RealSourcesReachTheMainThreadAndADeadServerShowsAsFailed)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    testing::TempDir dir;
    DefaultsStore defaults(dir / "defaults.json");
    MainExecutor executor;
    AudioSourceManager m(defaults, executor);

    bool prepared = false;
    m.prepare([&] { prepared = true; });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return prepared; }));
    auto microphone = std::find_if(m.sources().begin(), m.sources().end(), [](const auto& d) {
        return d.persistentDeviceUID == std::string(PulseTestServer::kMicrophone);
    });
    ASSERT_NE(microphone, m.sources().end()) << "the server's input is not listed";

    float loudest = 0;
    size_t mostEvents = 0;
    int delivered = 0;
    // The handler writes to locals of this test by reference, so delivery has to end before they
    // go out of scope; the shutDown at the end sees to that.
    m.delivery().start([&](const AudioFeaturesSnapshot& s) {
        ++delivered;
        loudest = std::max(loudest, s.rms);
        mostEvents = std::max(mostEvents, s.recentRhythmEvents.size());
        for (const auto& e : s.recentRhythmEvents) EXPECT_NE(e.sequence, 0u);
    });

    std::exception_ptr error;
    bool selected = false;
    m.selectSource(AudioSourceDescriptor::systemAudio(), [&](std::exception_ptr e) {
        error = e;
        selected = true;
    });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return selected; }));
    ASSERT_EQ(error, nullptr) << testing::describeError(error);
    EXPECT_EQ(m.sourceState(), AudioSourceState::running({48000.0, 2, true}));
    EXPECT_EQ(m.analyzer().runtimeConfiguration().sampleRate, 48000.0);
    // The setting is flushed first because the next line reads the file itself, not the store.
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(Json::parse(testing::readFile(dir / "defaults.json"))["lastSelectedAudioSourceID"], "system-audio");

    // System audio is the selected source, so a tone played to the speakers must come back as a
    // delivered level above 0.2.
    auto player = server.play(server.makeTone(110.0, 1.5, 0.8, "bass"), PulseTestServer::kSpeakers);
    EXPECT_TRUE(testing::pumpUntil(executor, [&] { return loudest > 0.2f; }, 10.0))
        << "loudest delivered level " << loudest << " in " << delivered << " snapshots";
    EXPECT_LE(mostEvents, AudioSnapshotDelivery::kDeliveredRhythmEvents);
    player->wait(10.0);

    // Switch to the input device: one recording stream at a time.
    selected = false;
    // The flag was cleared first; left true from the first selection, it would end the wait below
    // at once.
    m.selectSource(*microphone, [&](std::exception_ptr e) {
        error = e;
        selected = true;
    });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return selected; }));
    ASSERT_EQ(error, nullptr) << testing::describeError(error);
    EXPECT_EQ(m.selectedSourceID(), microphone->id);
    // A count of 1 means the system audio stream was already closed when the selection of the
    // microphone completed.
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);

    // No call to the manager follows the crash: the source has to notice the loss and the state
    // must change by itself.
    server.crash();
    EXPECT_TRUE(testing::pumpUntil(executor, [&] { return m.sourceState().is(AudioSourceState::Case::failed); }))
        << describe(m.sourceState());

    bool shut = false;
    m.shutDown([&] { shut = true; });
    // Shutting down must also complete without a server, and it replaces the failed state with
    // stopped.
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return shut; }));
    EXPECT_EQ(m.sourceState(), AudioSourceState::stopped());
}

} // namespace
} // namespace velorama
