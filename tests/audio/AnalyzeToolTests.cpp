/*
 * Runs the velorama-analyze command-line tool as a separate process on generated audio files and
 * checks its exit code, its text and the JSON snapshots it prints. Each test synthesises its input
 * into a temporary folder with sox, and in one case ffmpeg, then runs the tool and compares
 * levels, event times and activity states with values worked out from the synthesis settings. The
 * analyze helper turns the printed lines into parsed snapshots, and eventsOf flattens those into
 * one list of events in printed order. The last test repeats a run with a copy installed under a
 * temporary prefix.
 */
#include "support/PulseTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace velorama;
using velorama::testing::TempDir;
using nlohmann::json;

namespace {

// The macro has to expand to a string literal, since the path is joined by adjacent-literal
// concatenation.
const std::string kTool = VELORAMA_TOOLS_DIR "/velorama-analyze/velorama-analyze";

struct ToolRun {
    int exitCode = -1;
    std::vector<json> lines;  // one per published snapshot
    std::string output;
};

// Takes the arguments by value because it puts the tool's path in front of them. Only lines that
// begin with '{' are parsed as snapshots; everything else, such as error messages, stays in output
// for the tests to search. A malformed JSON line makes json::parse throw, which fails the test.
ToolRun analyze(std::vector<std::string> args)
{
    args.insert(args.begin(), kTool);
    const auto result = velorama::testing::runCommand(args, 60.0);
    ToolRun run{result.exitCode, {}, result.output};
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{') run.lines.push_back(json::parse(line));
    return run;
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failed command
// therefore marks the test as failed but ends just this helper, not its caller.
void sox(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = velorama::testing::runCommand(argv, 30.0);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Kick drums (a sine sweeping from 150 Hz to 50 Hz, fading over 0.12 s), one
// every 0.5 s (120 BPM) from 0.25 s on, in the given sample format. The lead-in
// keeps the first kick clear of the first hop after the reset, which never
// yields an event.
std::string makeKickTrain(const TempDir& dir, const std::string& name, std::vector<std::string> format, int kicks = 16)
{
    const std::string path = (dir / name).string();
    // The format options are appended after these defaults, so a later "-r 44100" or "-c 2"
    // overrides the rate or channel count given here.
    std::vector<std::string> args{"-n", "-r", "48000", "-c", "1"};
    args.insert(args.end(), format.begin(), format.end());
    // One period is 0.12 s of sound plus 0.38 s of padding, 0.5 s in all. "repeat" counts extra
    // plays, hence kicks - 1. The final pad comes after the repeat so that the lead-in appears
    // once: 16 kicks give 0.25 + 16 · 0.5 = 8.25 s.
    args.insert(args.end(), {path, "synth", "0.12", "sine", "150:50", "fade", "l", "0", "0.12", "0.11", "pad", "0",
                             "0.38", "repeat", std::to_string(kicks - 1), "pad", "0.25"});
    sox(args);
    return path;
}

struct Event {
    std::string kind;
    uint64_t sequence;
    double fileTime;
};

// Keeps every entry without removing duplicates, so an event reported in two snapshots would show
// up in the tests' event counts. Each line must have an "events" array: operator[] on a const json
// cannot add a missing key.
std::vector<Event> eventsOf(const ToolRun& run)
{
    std::vector<Event> events;
    for (const json& line : run.lines)
        for (const json& e : line["events"])
            events.push_back({e["kind"].get<std::string>(), e["sequence"].get<uint64_t>(),
                              e["fileTime"].get<double>()});
    return events;
}

} // namespace

TEST(AnalyzeTool, KickTrainGivesOneImpactPerKickEvenlySpaced)
{
    TempDir dir;
    struct Format {
        const char* name;
        std::vector<std::string> sox;
        // At 44.1 kHz an eighth kick would start at sample 17 + 7 · 34 = 255 of its 256-sample
        // hop, the very last one.
        int kicks;
    };
    // At 48 kHz a 0.5 s period is 93.75 hops and the 0.25 s lead-in puts the
    // kicks 224, 160, 96 and 32 samples into their hops. At 44.1 kHz they move
    // on by 34 samples a kick from 17: seven kicks stay clear of the last
    // samples of a hop, where a kick after digital silence reads as an onset.
    const Format formats[] = {
        {"16-bit mono", {"-b", "16"}, 16},
        {"24-bit stereo", {"-b", "24", "-c", "2"}, 16},
        {"32-bit float at 44.1 kHz", {"-e", "floating-point", "-b", "32", "-r", "44100"}, 7},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // The second sox argument ("16", "24" or "floating-point") differs between the formats and
        // so keeps the file names apart.
        const auto file = makeKickTrain(dir, std::string("kicks-") + format.sox[1] + ".wav", format.sox, format.kicks);
        const auto run = analyze({file});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_FALSE(run.lines.empty());
        const auto events = eventsOf(run);
        ASSERT_EQ(events.size(), static_cast<size_t>(format.kicks));
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, "lowFrequencyImpact") << i;
            EXPECT_EQ(events[i].sequence, i + 1);
            EXPECT_NEAR(events[i].fileTime, 0.25 + 0.5 * static_cast<double>(i), 0.002) << i;
            if (i > 0) {
                // Tighter than the 2 ms allowed for the absolute time, because an offset shared by
                // all kicks cancels out in the difference.
                EXPECT_NEAR(events[i].fileTime - events[i - 1].fileTime, 0.5, 0.0005) << i;
            }
        }
        EXPECT_EQ(run.lines.back()["activity"], "active");
    }
}

TEST(AnalyzeTool, KickTrainLocksThePerformanceClockAt120WithAPositionThatNeverRunsBackwards)
{
    TempDir dir;
    const auto file = makeKickTrain(dir, "kicks.wav", {"-b", "16"}, 40);
    const auto run = analyze({"--clock", file});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // 40 kicks last 20.25 s, and at 187.5 hops a second that is about 3800 snapshots.
    ASSERT_GT(run.lines.size(), 3000u);

    // Starts below zero so that a first position of 0 does not count as a step backwards.
    double previousPosition = -1.0;
    size_t backwards = 0;
    std::optional<double> lockedAt;
    for (const json& line : run.lines) {
        const json& clock = line["clock"];
        ASSERT_TRUE(clock.is_object());
        const double position = clock["position"].get<double>();
        if (position < previousPosition - 1e-9) ++backwards;
        previousPosition = position;
        const double bpm = clock["bpm"].get<double>();
        // A snapshot without a numeric fileTime is treated as lying at the start of the file.
        const double time = line["fileTime"].is_number() ? line["fileTime"].get<double>() : 0.0;
        // Records the first snapshot within 1 BPM of 120 whose source is the audio. From that one
        // on, every snapshot has to stay in the range, so losing the lock later fails the test.
        if (!lockedAt && std::abs(bpm - 120.0) < 1.0 && clock["source"] == "audio") lockedAt = time;
        if (lockedAt) {
            EXPECT_NEAR(bpm, 120.0, 1.0) << "at " << time;
        }
        // Once settled, every kick lands on the beat.
        if (time > 10.0 && !line["events"].empty()) {
            const double phase = clock["beatPhase"].get<double>();
            // The phase wraps at 1, so the distance to the nearest beat is the smaller of the two
            // sides: 0.97 is 0.03 early. At 120 BPM, 0.08 of a beat is 40 ms.
            EXPECT_LT(std::min(phase, 1.0 - phase), 0.08) << "at " << time;
        }
    }
    EXPECT_EQ(backwards, 0u);
    ASSERT_TRUE(lockedAt);
    // By 8 s, 16 kicks have started, the last of them at 7.75 s.
    EXPECT_LT(*lockedAt, 8.0);
    const json& last = run.lines.back()["clock"];
    EXPECT_GT(last["beatConfidence"].get<double>(), 0.5);
}

TEST(AnalyzeTool, SteadyToneReadsItsLevelAndCentroidWithTheGivenGain)
{
    TempDir dir;
    const std::string file = (dir / "tone.wav").string();
    sox({"-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", "2", "sine", "1000", "vol", "0.1"});
    struct Case {
        double gain;
        float expectedRMS;
    };
    // RMS 0.0707 on the 60 dB scale, raised by the gain; the automatic level off.
    for (const Case c : {Case{0.0, (60.0f + 20.0f * std::log10(0.0707f)) / 60.0f},
                         Case{12.0, (60.0f + 12.0f + 20.0f * std::log10(0.0707f)) / 60.0f}}) {
        const auto run = analyze({"--auto-level", "off", "--gain-db", std::to_string(c.gain), file});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const json& last = run.lines.back();
        // The amplitude of 0.1 is −23.01 dBFS RMS, which gives (60 − 23.01) / 60 = 0.616, and
        // 0.816 with 12 dB of gain.
        EXPECT_NEAR(last["rms"].get<double>(), c.expectedRMS, 0.01) << c.gain;
        // The centroid is a fraction of 20 kHz, so 1 kHz reads 0.05 and the tolerance is 100 Hz.
        // The gain must not move it.
        EXPECT_NEAR(last["centroid"].get<double>(), 1000.0 / 20000.0, 0.005);
        EXPECT_EQ(last["activity"], "active");
        EXPECT_GT(last["bands"]["mid"].get<double>(), 0.0);
        // A tone starting from silence is at most one onset, at its start.
        const auto events = eventsOf(run);
        EXPECT_LE(events.size(), 1u);
        for (const auto& e : events) EXPECT_LT(e.fileTime, 0.05);
    }
}

TEST(AnalyzeTool, NoiseThenSilenceTurnsQuietThenSilent)
{
    TempDir dir;
    const std::string file = (dir / "noise.wav").string();
    sox({"-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", "1", "whitenoise", "vol", "0.3", "pad", "0", "3"});
    const auto run = analyze({file});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Gives the activity of the last snapshot at or before the time, relying on the lines being in
    // time order. Lines without a numeric fileTime are skipped, and the result is empty if none
    // qualifies.
    auto activityAt = [&](double time) {
        std::string activity;
        for (const json& line : run.lines)
            if (line["fileTime"].is_number() && line["fileTime"].get<double>() <= time) activity = line["activity"];
        return activity;
    };
    EXPECT_EQ(activityAt(0.9), "active");
    EXPECT_EQ(activityAt(1.5), "active");  // 0.5 s of silence: not yet
    // The noise ends at 1 s, so this is 1.2 s into the silence and the next check 2.99 s into it.
    EXPECT_EQ(activityAt(2.2), "quiet");
    EXPECT_EQ(activityAt(3.99), "silent");
    EXPECT_LT(run.lines.back()["rms"].get<double>(), 0.01);
}

TEST(AnalyzeTool, LargeCaptureBlocksForceCatchUpsThatAreEachAnnouncedOnce)
{
    TempDir dir;
    const std::string file = (dir / "tone.wav").string();
    sox({"-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", "1", "sine", "440", "vol", "0.2"});
    // Each full block of 4096 leaves 3072 samples to skip (64 ms) and 4 hops to
    // read; the last block of 2944 leaves 2048 to skip (42.67 ms) and 3 hops.
    const auto run = analyze({"--block", "4096", file});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.lines.front()["discontinuity"]["kind"], "sourceReset");
    // The reset on the first line sets the starting number, so only later changes count as
    // catch-ups.
    uint64_t previous = run.lines.front()["discontinuity"]["sequence"];
    std::vector<double> skipped;
    for (const json& line : run.lines) {
        const uint64_t sequence = line["discontinuity"]["sequence"];
        // A new number marks a new announcement. The hops that follow within the same block repeat
        // it and must not be counted again, while a step of exactly one shows that no announcement
        // was missed.
        if (sequence != previous) {
            EXPECT_EQ(sequence, previous + 1);
            EXPECT_EQ(line["discontinuity"]["kind"], "freshnessRecovery");
            skipped.push_back(line["discontinuity"]["milliseconds"].get<double>());
        }
        previous = sequence;
    }
    // One second is 48000 = 11 · 4096 + 2944 samples, hence eleven full blocks and one shorter
    // one.
    std::vector<double> expected(11, 64.0);
    expected.push_back(2048.0 / 48.0);
    ASSERT_EQ(skipped.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(skipped[i], expected[i], 1e-9) << i;
    // The reset line, four hops for each full block and three for the last: 1 + 44 + 3 = 48. The
    // last block keeps 2944 − 2048 = 896 samples, and the 128 beyond three hops do not fill
    // another.
    EXPECT_EQ(run.lines.size(), 1u + 11u * 4u + 3u);
}

TEST(AnalyzeTool, RefusesBadFilesAndOptionsWithAClearMessage)
{
    TempDir dir;
    velorama::testing::writeFile(dir / "text.wav", "this is not audio at all");
    // A RIFF header whose format chunk claims 0 channels.
    std::string header("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x00\x00\x80\xbb\x00\x00"
                       "\x00\x00\x00\x00\x00\x00\x10\x00" "data" "\x00\x00\x00\x00",
                       44);
    // The explicit length of 44 keeps the zero bytes, at which a plain literal would end. The
    // literal is split before "data" because the hex escape would otherwise take in the letters d
    // and a.
    velorama::testing::writeFile(dir / "nochannels.wav", header);
    // A valid file, so that the option cases fail on the option alone.
    const std::string tone = (dir / "tone.wav").string();
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", tone, "synth", "0.1", "sine", "440"});

    struct Case {
        std::vector<std::string> args;
        // 1 when the file cannot be read as audio, 2 when the command line itself is wrong.
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{(dir / "missing.wav").string()}, 1, "No such file"},
        {{(dir / "text.wav").string()}, 1, "text.wav"},
        {{(dir / "nochannels.wav").string()}, 1, "nochannels.wav"},
        {{dir.path().string()}, 1, "No such file"},
        {{"--gain-db", "nan", tone}, 2, "finite number"},
        {{"--gain-db", "30", tone}, 2, "between -12 and 24"},
        {{"--auto-level", "maybe", tone}, 2, "on or off"},
        {{"--block", "0", tone}, 2, "1 to 8192"},
        {{"--frobnicate", tone}, 2, "unknown option --frobnicate"},
        {{}, 2, "no file given"},
    };
    for (const Case& c : cases) {
        const auto run = analyze(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A refused run must not have printed a single snapshot before giving up.
        EXPECT_TRUE(run.lines.empty());
    }
}

TEST(AnalyzeTool, ReadsCompressedFormatsThroughTheSameAnalysis)
{
    TempDir dir;
    const auto wav = makeKickTrain(dir, "kicks.wav", {"-b", "16"}, 8);
    const std::string flac = (dir / "kicks.flac").string();
    const std::string mp3 = (dir / "kicks.mp3").string();
    const std::string eightBit = (dir / "kicks-8bit.wav").string();
    sox({wav, flac});
    sox({wav, "-b", "8", eightBit});
    const auto encoded = velorama::testing::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "192k", mp3}, 60.0);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;

    // FLAC is lossless and 8-bit PCM only coarser: the kicks land where they
    // were written (8-bit quantisation noise may move the sharpest sample a little).
    for (const auto& [file, tolerance] : {std::pair{flac, 0.002}, std::pair{eightBit, 0.005}}) {
        SCOPED_TRACE(file);
        const auto run = analyze({file});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto events = eventsOf(run);
        ASSERT_EQ(events.size(), 8u);
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_NEAR(events[i].fileTime, 0.25 + 0.5 * double(i), tolerance);
    }
    // MP3 adds its encoder's delay in front, so only the spacing is exact.
    const auto run = analyze({mp3});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto events = eventsOf(run);
    ASSERT_EQ(events.size(), 8u);
    // Compares neighbours from the second kick on, since the encoder's delay shifts all of them
    // alike and drops out of the difference.
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_NEAR(events[i].fileTime - events[i - 1].fileTime, 0.5, 0.003) << i;
}

TEST(AnalyzeTool, InstalledCopyRunsAndReadsItsOwnDataFolder)
{
    TempDir prefix;
    // Both components go under the same prefix: the first provides the program, the second the
    // data folder it has to find.
    for (const char* component : {"analyze", "data"}) {
        const auto installed = velorama::testing::runCommand(
            {"cmake", "--install", VELORAMA_TEST_BINARY_DIR, "--prefix", prefix.path().string(), "--component",
             component},
            120.0);
        ASSERT_EQ(installed.exitCode, 0) << installed.output;
    }
    const std::string tool = (prefix / "bin" / "velorama-analyze").string();
    const auto version = velorama::testing::runCommand({tool, "--version"}, 30.0);
    ASSERT_EQ(version.exitCode, 0) << version.output;
    EXPECT_NE(version.output.find("velorama-analyze "), std::string::npos) << version.output;
    // The reported folder must be the one under the temporary prefix, which shows that the
    // installed copy finds its data relative to where it was installed.
    EXPECT_NE(version.output.find("(data: " + (prefix / "share" / "velorama").string() + ")"), std::string::npos)
        << version.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share" / "velorama" / "shaders" /
                                                 "vrama_fullscreen_vertex.vert"));

    TempDir work;
    const auto kicks = makeKickTrain(work, "kicks.wav", {"-b", "16"}, 4);
    // Calls runCommand directly because analyze would put the path of the uninstalled tool in
    // front.
    std::vector<std::string> args{tool, kicks};
    const auto result = velorama::testing::runCommand(args, 60.0);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("\"lowFrequencyImpact\""), std::string::npos);
}
