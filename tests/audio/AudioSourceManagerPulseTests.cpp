// The manager over a real (private) PulseAudio server: the capture sources it
// builds itself, and the reference calibration playing the shipped recording.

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
    m.snapshotHandler = [&](const AudioFeaturesSnapshot& s) {
        ++delivered;
        loudest = std::max(loudest, s.rms);
        mostEvents = std::max(mostEvents, s.recentRhythmEvents.size());
        for (const auto& e : s.recentRhythmEvents) EXPECT_NE(e.sequence, 0u);
    };
    m.startSnapshotDelivery(m.snapshotHandler);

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
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(Json::parse(testing::readFile(dir / "defaults.json"))["lastSelectedAudioSourceID"], "system-audio");

    auto player = server.play(server.makeTone(110.0, 1.5, 0.8, "bass"), PulseTestServer::kSpeakers);
    EXPECT_TRUE(testing::pumpUntil(executor, [&] { return loudest > 0.2f; }, 10.0))
        << "loudest delivered level " << loudest << " in " << delivered << " snapshots";
    EXPECT_LE(mostEvents, AudioSourceManager::kDeliveredRhythmEvents);
    player->wait(10.0);

    // Switch to the input device: one recording stream at a time.
    selected = false;
    m.selectSource(*microphone, [&](std::exception_ptr e) {
        error = e;
        selected = true;
    });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return selected; }));
    ASSERT_EQ(error, nullptr) << testing::describeError(error);
    EXPECT_EQ(m.selectedSourceID(), microphone->id);
    EXPECT_EQ(server.streamsOfApplication("source-outputs"), 1);

    server.crash();
    EXPECT_TRUE(testing::pumpUntil(executor, [&] { return m.sourceState().is(AudioSourceState::Case::failed); }))
        << describe(m.sourceState());

    bool shut = false;
    m.shutDown([&] { shut = true; });
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return shut; }));
    EXPECT_EQ(m.sourceState(), AudioSourceState::stopped());
}

// The reference calibration over the shipped recording, on a manual clock:
// paused half-way, continued from there, and ended after its 45 seconds with
// the live source back and nothing to report.
TEST(AudioSourceManagerPulse, TheReferenceCalibrationPausesContinuesAndEndsOnTheLiveSource)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    ManualClock clock;
    ManagerHarness h(clock);
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    m.startSnapshotDelivery([](const AudioFeaturesSnapshot&) {});

    auto run = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.02) {
            clock.advance(0.02);
            h.executor.pump();
        }
    };
    auto start = [&] {
        auto record = std::make_shared<testing::CallRecord>();
        m.startReferenceCalibration([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
        h.executor.pump();
        EXPECT_EQ(record->outcome, Outcome::succeeded) << record->message;
    };

    start();
    ASSERT_TRUE(m.isReferenceCalibrationRunning());
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
    EXPECT_EQ(m.selectedSourceID(), std::nullopt);
    EXPECT_EQ(m.referenceResumeSourceID(), "system-audio");
    EXPECT_GE(h.latest("system-audio")->stopCount, 1);

    // A gain set meanwhile belongs to the live source the calibration returns to.
    m.updateAnalysisGain(4);
    EXPECT_EQ(h.fileContents()["calibratedAnalysisGain.system-audio"].get<double>(), 4.0);

    run(22.5);
    EXPECT_NEAR(m.referenceCalibrationProgress(), 0.5, 0.01);
    h.track([&](auto done) { m.pauseReferenceCalibration(done); });
    h.latest("system-audio")->release();
    const double offset = m.referenceOffset();
    EXPECT_NEAR(offset, 22.5, 0.5);
    EXPECT_TRUE(m.isReferenceCalibrationPaused());
    EXPECT_FALSE(m.isReferenceCalibrationRunning());
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_EQ(m.analysisGainDecibels(), 4.0);

    start();
    EXPECT_NEAR(m.referenceCalibrationProgress(), offset / 45.0, 1e-9);
    const int madeBeforeEnd = h.madeCount("system-audio");
    run(45.0 - offset + 0.2);
    EXPECT_FALSE(m.isReferenceCalibrationRunning());
    EXPECT_EQ(m.referenceCalibrationProgress(), 0.0);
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
    for (uint32_t i = 0; i < frames; ++i) u16(out, uint16_t(int16_t(8000 * std::sin(i * 0.3))));
    return file;
}

// The recording is cut short while the calibration plays (replaced by an
// update, a failing disk): the feeding runs out of sound before the segment
// ends, and the calibration ends as failed with the reason and the live source
// back, instead of a "running" calibration the analysis never hears.
TEST(AudioSourceManagerPulse, AFeedThatRunsOutEndsTheCalibrationAsFailedAndRestoresTheLiveSource)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    ManualClock clock;
    ManagerHarness h(clock);
    h.referenceRecording = writeRecording(h.dir / "calibration.wav", 110.0);
    auto& m = h.make();
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    std::vector<AudioSourceState> states;
    auto subscription = m.observeSourceState([&](const AudioSourceState& s) { states.push_back(s); });

    auto record = std::make_shared<testing::CallRecord>();
    m.startReferenceCalibration([record](std::exception_ptr e) { ManagerHarness::complete(*record, e); });
    h.executor.pump();
    ASSERT_EQ(record->outcome, Outcome::succeeded) << record->message;
    ASSERT_TRUE(m.isReferenceCalibrationRunning());
    const int made = h.madeCount("system-audio");
    std::filesystem::resize_file(*h.referenceRecording, 44 + 8000 * 2 * 101);

    ASSERT_TRUE(testing::pumpUntil(h.executor, [&] {
        clock.advance(0.05);
        return !m.isReferenceCalibrationRunning();
    }, 10.0));
    const auto failed = std::find_if(states.begin(), states.end(),
                                     [](const AudioSourceState& s) { return s.is(AudioSourceState::Case::failed); });
    ASSERT_NE(failed, states.end());
    EXPECT_EQ(failed->failure()->text(), "The calibration recording ended early.");
    EXPECT_LT(m.referenceCalibrationProgress(), 0.1);   // ended long before its 45 seconds

    ASSERT_EQ(h.madeCount("system-audio"), made + 1) << "the live source was not selected again";
    h.latest("system-audio")->release();
    EXPECT_EQ(m.selectedSourceID(), "system-audio");
    EXPECT_TRUE(m.sourceState().is(AudioSourceState::Case::running));
    EXPECT_TRUE(testing::pumpUntil(h.executor, [&] { return server.streamsOfApplication("sink-inputs") == 0; }, 5.0));
}

} // namespace
} // namespace velorama
