// The workspace over a private PulseAudio server: a fresh start whose
// preferred source is the radio listens to what the computer plays, without
// the preferences file learning of it; a preferred device that is gone selects
// nothing.

#include "app/coordinator/WorkspaceRig.h"

#include "audio/CaptureTestSupport.h"
#include "model/catalog/WorldCollection.h"
#include "output/ProfessionalOutputController.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"
#include "session/SessionRig.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

namespace velorama::testing {
namespace {

// Runs a coordinator, its workspace and a real session against a private PulseAudio server, so the
// tests can check source choice, the label, live recording streams and the saved preferences
// together. Members are built in declared order: the private home and the server exist before the
// session, and the constructor body writes any preferences file before it creates the coordinator
// that owns the workspace. Tests call start, look at the state, then call shutdown, and both calls
// pump the executor until the callback arrives. The coordinator is declared after the session,
// output and analytics it refers to, so it is destroyed before them.
struct PulseWorkspace {
    explicit PulseWorkspace(std::optional<std::string> sourceID)
    {
        // The radio id writes no file, which makes that run a fresh start. Any other value, even
        // no source at all, is stored first and so counts as an earlier choice.
        if (sourceID != DirectPreferenceDocument::radioSourceID) {
            DirectPreferenceDocument document;
            document.sourceID = sourceID;
            std::filesystem::create_directories(DirectPreferences::defaultFolder());
            writeFile(DirectPreferences::defaultFolder() / DirectPreferences::fileName,
                      encodePreferenceDocument(document));
        }
        AppCoordinatorServices services;
        services.isRunningUnitTests = true;
        services.outputController = &output;
        services.analytics = &analytics;
        coordinator = std::make_unique<AppCoordinator>(session, nullptr, standard, std::move(services));
        analytics.start();
        workspace = &coordinator->directWorkspace();
    }

    // Returns false if the callback has not come by the time pumpUntil gives up, so callers assert
    // on the result before looking at any state.
    bool start()
    {
        bool done = false;
        workspace->start([&] { done = true; });
        return pumpUntil(executor, [&] { return done; });
    }

    bool shutdown()
    {
        bool done = false;
        workspace->shutdown([&] { done = true; });
        return pumpUntil(executor, [&] { return done; });
    }

    ScopedXdgHome xdg;
    PulseTestServer server;
    TempDir dir;
    DefaultsStore defaults{dir / "session.json"};
    DefaultsStore standard{dir / "standard.json"};
    LiveSetController liveSet{defaults, WorldCollection::defaultOrder()};
    MainExecutor executor;
    RecordingOutput recording;
    PerformanceSession session{{liveSet, defaults, standard, executor, recording, {}, TraceConfiguration{}}};
    FakeScreens screens;
    ProfessionalOutputController output{{standard, screens, executor.clock()}};
    RecordingDelivery delivery;
    DirectAnalytics analytics{standard, delivery, true};
    std::unique_ptr<AppCoordinator> coordinator;
    // Borrowed from the coordinator, and valid only while that lives.
    DirectWorkspace* workspace = nullptr;
};

TEST(DirectWorkspacePulse, TheRadioAsPreferredSourceListensToSystemAudioForThisRun)
{
    PulseWorkspace rig(DirectPreferenceDocument::radioSourceID);
    ASSERT_TRUE(rig.server.isRunning()) << rig.server.error();
    ASSERT_NE(rig.workspace->performance(), nullptr);

    float loudest = 0.0f;
    int snapshots = 0;
    // Installed before start so that the first snapshots count too. The peak only rises, so a
    // later drop in level cannot hide a loud moment.
    rig.session.realtimeStateSink = [&](const PerformanceSessionState& state) {
        ++snapshots;
        loudest = std::max(loudest, state.audio.energy);
    };
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.session.state().phase.is(PerformanceSessionPhase::Case::performing));
    EXPECT_EQ(rig.session.audioSourceManager().selectedSourceID(), AudioSourceDescriptor::systemAudio().id);
    // The label says what is heard: the radio is not playing, so system audio.
    EXPECT_EQ(rig.workspace->musicSourceTitle(), "System Audio");
    EXPECT_EQ(rig.server.streamsOfApplication("source-outputs"), 1);

    // Ten snapshots give a baseline before any tone plays. With a baseline of 0.02, the wait below
    // needs a peak above 0.07.
    ASSERT_TRUE(pumpUntil(rig.executor, [&] { return snapshots >= 10; }));
    const float quiet = loudest;
    auto player = rig.server.play(rig.server.makeTone(220.0, 3.0, 0.8, "tone"), PulseTestServer::kSpeakers);
    EXPECT_TRUE(pumpUntil(rig.executor, [&] { return loudest > quiet + 0.05f; }, 10.0))
        << "loudest energy " << loudest << " after " << snapshots << " snapshots";

    // Flushing puts pending changes on disk before the file is read. The session records system
    // audio by now, yet the file must still name the radio.
    ASSERT_TRUE(rig.workspace->preferences().flush());
    const Json file = Json::parse(readFile(rig.workspace->preferences().fileURL()));
    EXPECT_EQ(file.at("sourceID"), "direct-radio");

    ASSERT_TRUE(rig.shutdown());
    EXPECT_FALSE(rig.workspace->prepared());
    // The one recording stream counted after start must be gone from the server once shutdown has
    // reported back.
    EXPECT_EQ(rig.server.streamsOfApplication("source-outputs"), 0);
    // Read again because shutdown stores a last setup, which must also name the radio rather than
    // the system audio in use.
    const Json after = Json::parse(readFile(rig.workspace->preferences().fileURL()));
    EXPECT_EQ(after.at("sourceID"), "direct-radio");
    EXPECT_EQ(after.at("lastSetup").at("name"), "Last session");
    EXPECT_EQ(after.at("lastSetup").at("sourceID"), "direct-radio");
}

TEST(DirectWorkspacePulse, APreferredDeviceThatIsGoneSelectsNothing)
{
    PulseWorkspace rig(std::string("pulse-source:unplugged"));
    ASSERT_TRUE(rig.server.isRunning()) << rig.server.error();
    ASSERT_TRUE(rig.start());
    // The stored id matches no device on this server. The missing device is not selected and
    // raises no issue, but the preference keeps its id.
    EXPECT_NE(rig.session.audioSourceManager().selectedSourceID(), "pulse-source:unplugged");
    EXPECT_EQ(rig.workspace->musicSourceTitle(), "Choose music");
    EXPECT_EQ(rig.workspace->issue.get(), std::nullopt);
    EXPECT_EQ(rig.workspace->preferences().value().sourceID, "pulse-source:unplugged");
    ASSERT_TRUE(rig.shutdown());
}

} // namespace
} // namespace velorama::testing
