// The session over a private PulseAudio server: a kick train played into the
// null sink reaches the tick as system audio, and a stop leaves no tick and no
// recording stream behind.

#include "audio/CaptureTestSupport.h"
#include "audio/AudioSourcePreferenceStore.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"
#include "session/SessionRig.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorama {
namespace {

using testing::PulseTestServer;

// Four seconds of a 120 BPM kick: a sine falling from 150 Hz to 50 Hz.
std::filesystem::path makeKickTrain(const testing::TempDir& dir)
{
    const auto kick = dir / "kick.wav", train = dir / "train.wav";
    auto sox = [](std::vector<std::string> args) {
        args.insert(args.begin(), "sox");
        const auto result = testing::runCommand(args, 30.0);
        EXPECT_EQ(result.exitCode, 0) << result.output;
    };
    // The sound lasts 0.12 s and 0.38 s of silence follow, so the file is 0.5 s long, one beat at
    // 120 BPM. The fade-out over 0.11 s lets the kick die away without a click.
    sox({"-n", "-r", "48000", "-c", "2", kick.string(), "synth", "0.12", "sine", "150:50", "fade", "l", "0", "0.12",
         "0.11", "pad", "0", "0.38"});
    // repeat counts the extra copies: 7 of them and the first make 8 beats, which is 4 s.
    sox({kick.string(), train.string(), "repeat", "7"});
    return train;
}

TEST(PerformanceSessionPulse, AKickTrainDrivesTheTickAndAStopEndsIt)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    testing::TempDir dir;
    DefaultsStore defaults(dir / "session.json");
    DefaultsStore standard(dir / "standard.json");
    // The stored choice is what the session restores on start, so system audio is captured without
    // a selection in the test.
    standard.set(AudioSourcePreferenceStore::kLastSelectedSourceKey, AudioSourceDescriptor::systemAudio().id);
    LiveSetController liveSet(defaults, WorldCollection::defaultOrder());
    MainExecutor executor;
    testing::RecordingOutput output;
    PerformanceSession session({liveSet, defaults, standard, executor, output, {}, TraceConfiguration{}});

    int ticks = 0;
    float loudest = 0.0f;
    session.realtimeStateSink = [&](const PerformanceSessionState& state) {
        ++ticks;
        loudest = std::max(loudest, state.audio.energy);
    };
    session.start();
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return session.state().phase.is(PerformanceSessionPhase::Case::ready); }))
        << describe(session.state().phase);
    session.beginPerformance();
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);

    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return ticks >= 10; }));
    // Ten ticks have passed with nothing playing, so this is the idle level. Comparing with it,
    // and not with zero, keeps residual energy from passing for the kick.
    const float quiet = loudest;
    auto player = server.play(makeKickTrain(dir), PulseTestServer::kSpeakers);
    EXPECT_TRUE(testing::pumpUntil(executor, [&] { return loudest > quiet + 0.1f; }, 10.0))
        << "loudest energy " << loudest << " after " << ticks << " ticks";

    bool stopped = false;
    session.stop([&] { stopped = true; });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return stopped; }));
    EXPECT_TRUE(session.state().phase.is(PerformanceSessionPhase::Case::idle));
    const int atStop = ticks;
    // The condition only lets time pass: pumping for 0.2 s gives a leftover tick the chance to run
    // and be counted. Without it the comparison with atStop would prove nothing.
    const double until = monotonicNow() + 0.2;
    testing::pumpUntil(executor, [&] { return monotonicNow() > until; });
    EXPECT_EQ(ticks, atStop);
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 0);
}

} // namespace
} // namespace velorama
