// A made track through the real analysis and clock on a simulated clock,
// then the musical history, the director and the dynamics, as the session's
// tick runs them.

#include "DirectorRig.h"

#include "audio/AudioAnalyzer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioPCMIngress.h"
#include "audio/PerformanceClockController.h"
#include "session/MusicalDynamicsController.h"
#include "session/MusicalHistoryAnalyzer.h"
#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velorama;
using velorama::testing::TempDir;
using velorama::testing::TestWorlds;

namespace {

// ASSERT_EQ needs a function returning void, so the helper reports through the test framework and
// not by a return value. The output of the command is added to the failure message.
void sox(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = velorama::testing::runCommand(argv, 60.0);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// 20 s of silence, then 48 bars of a 128 BPM loop: a kick (a sine falling
// from 150 Hz to 50 Hz) on every beat and a 55 Hz bass note on every off-beat.
std::string makeTrack(const TempDir& dir)
{
    // One beat at 128 BPM lasts 60 / 128 = 0.46875 s, and both parts are padded to exactly that
    // length: the kick is 0.12 + 0.34875 and the bass 0.234375 + 0.2 + 0.034375. The bass begins
    // at 0.234375, half a beat in. Unequal lengths would leave a gap or an offset at each repeat.
    const std::string kick = (dir / "kick.wav").string(), bass = (dir / "bass.wav").string();
    const std::string beat = (dir / "beat.wav").string(), track = (dir / "track.wav").string();
    sox({"-n", "-r", "48000", "-c", "1", kick, "synth", "0.12", "sine", "150:50", "fade", "l", "0", "0.12", "0.11",
         "pad", "0", "0.34875"});
    sox({"-n", "-r", "48000", "-c", "1", bass, "synth", "0.2", "sine", "55", "fade", "0.01", "0.2", "0.05", "pad",
         "0.234375", "0.034375"});
    sox({"-m", kick, bass, beat});
    // 191 repeats after the first pass make 192 beats, which is 48 bars of four or 90 s. The
    // padding follows the repeat, so the 20 s of silence occur once, at the front, and the track
    // lasts 110 s.
    sox({beat, track, "repeat", "191", "pad", "20", "0"});
    return track;
}

} // namespace

TEST(DirectorRealAudio, SilenceThenALoopChangesWorldWithinTheHold)
{
    TempDir dir;
    const std::string path = makeTrack(dir);
    AudioFileReader file(path);

    // A start other than zero keeps clock time and track position apart, so code that confuses the
    // two shows up. Checks on track time subtract it again.
    constexpr double origin = 100.0;
    ManualClock clock(origin);
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    AudioAnalyzer analyzer(ring, 48000.0, clock);
    PerformanceClockController performanceClock(clock);
    analyzer.configure(file.sampleRate(), file.channelCount(), AudioInputAnalysisProfile::direct);

    TestWorlds worlds;
    worlds.add("A");
    worlds.add("B");
    const std::vector<VisualSystemID> rotation{VisualSystemID("A"), VisualSystemID("B")};
    MusicalHistoryAnalyzer history;
    AutomationDirector director(worlds);
    MusicalDynamicsController dynamics(clock);
    // Closes the loop: a transition writes the new world here and the next update reads it as the
    // active one. Starting on A makes B the next world in the fixed order.
    VisualSystemID active("A");

    constexpr int64_t maximumHold = 24;  // home listening, no finale, profile 8…32
    uint64_t lastDiscontinuity = 0;
    std::optional<double> firstActive;
    int frames = 0, silentDecisions = 0, earlyDecisions = 0, transitionsToB = 0;
    int64_t mostBarsHeld = 0;

    // Runs the chain for each published analysis frame. The order matters: the clock takes in the
    // audio, the history reads the clock, the director reads both, and the dynamics also need the
    // structure from the director. The captures are references, so these locals must outlive the
    // analyzer's last run.
    analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& audio) {
        ++frames;
        // A changed sequence number means the stream was interrupted. Everything that accumulates
        // is reset before the new frame goes in, so that beats and bars from before the break are
        // not carried across it.
        if (audio.streamDiscontinuitySequence != lastDiscontinuity) {
            lastDiscontinuity = audio.streamDiscontinuitySequence;
            performanceClock.resetAudioTracking(audio.streamDiscontinuityKind ==
                                                AudioStreamDiscontinuityKind::sourceReset);
            history.reset();
            director.reset();
            dynamics.reset();
        }
        performanceClock.ingestAudio(audio);
        const PerformanceClockSnapshot& beat = performanceClock.snapshot();
        const MusicalHistorySummary summary = history.update(audio, beat);
        // changeDue and automaticChangesAllowed are true in each frame, so the caller holds
        // nothing back and the timing of a change is left to the director.
        const auto& decisions = director.update({.audio = audio,
                                                 .clock = beat,
                                                 .history = summary,
                                                 .activeVisualSystemID = active,
                                                 .style = AutoStyle::fixedOrder,
                                                 .listeningMode = ListeningMode::homeListening,
                                                 .automaticChangesAllowed = true,
                                                 .rotation = rotation,
                                                 .changeDue = true});
        velorama::testing::expectDirectorInvariants(director.state(), decisions);

        if (audio.activity != AudioActivityState::silent && !firstActive) firstActive = audio.timestamp;
        // A decision is early if nothing has been heard yet or if it falls within 8 x 60 / 128 =
        // 3.75 s of the first activity. One made in the opening silence therefore raises both
        // counters.
        if (!decisions.empty()) {
            if (audio.activity == AudioActivityState::silent) ++silentDecisions;
            // Eight beats at 128 BPM.
            if (!firstActive || audio.timestamp < *firstActive + 8 * 60.0 / 128.0) ++earlyDecisions;
        }
        for (const auto& decision : decisions) {
            if (const auto* t = std::get_if<AutomationDecision::Transition>(&decision.value)) {
                if (t->visualSystemID == VisualSystemID("B")) ++transitionsToB;
                active = t->visualSystemID;
            }
        }
        // Sampled after each update, so the largest value is kept even though the count may fall
        // back when the world changes.
        mostBarsHeld = std::max(mostBarsHeld, director.state().structure.barsHeld);
        dynamics.update(audio, beat, summary, director.structure(), ListeningMode::homeListening);
    });
    analyzer.runPass();

    const double rate = file.sampleRate();
    // 480 frames are 10 ms at 48 kHz. The buffer holds interleaved samples, hence the factor for
    // the channels.
    std::vector<float> block(480 * size_t(file.channelCount()));
    int64_t position = 0;
    for (;;) {
        const int64_t read = file.read(block.data(), 480);
        if (read == 0) break;
        // Taken before the position advances, because the block is stamped with the time of its
        // first frame. The clock is then set to the block's end, as if the samples had just been
        // captured: the first block is stamped 100.00 and delivered at 100.01. Counting whole
        // frames keeps rounding errors from adding up.
        const double firstFrameTime = origin + double(position) / rate;
        position += read;
        clock.set(origin + double(position) / rate);
        ingress.writeInterleaved(block.data(), read, uint32_t(file.channelCount()), rate, {}, firstFrameTime);
        analyzer.runAvailable();
    }

    // Guards the zero counts below, which would also hold if the observer had hardly run. Over 110
    // s it asks for an average of about 91 frames a second.
    ASSERT_GT(frames, 10000);
    ASSERT_TRUE(firstActive.has_value());
    EXPECT_NEAR(*firstActive - origin, 20.0, 0.5) << "the loop starts after 20 s";
    EXPECT_EQ(silentDecisions, 0);
    EXPECT_EQ(earlyDecisions, 0);
    EXPECT_GE(transitionsToB, 1);
    EXPECT_LE(mostBarsHeld, maximumHold) << "the world changes no later than the maximum hold";
}
