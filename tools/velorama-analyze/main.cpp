// Runs an audio file (WAV, MP3, FLAC, M4A … as FFmpeg reads them) through the real PCM ingress and audio analyser on a
// simulated clock, as fast as the machine allows, and prints one JSON object
// per published snapshot on standard output. Sample 0 is captured at host time
// kOrigin; every block of frames is written when its last frame has been
// "captured", and the analyser then works off what is buffered.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioPCMIngress.h"
#include "audio/PerformanceClockController.h"
#include "platform/ResourceLocator.h"
#include "model/audio/AudioActivityState.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace velorama;
using Json = nlohmann::json;

namespace {

// Lies above zero so that the time of sample 0 differs from the host times of zero or less, which
// fileTime() turns into null.
constexpr double kOrigin = 100.0;

struct Options {
    std::string file;
    float gainDecibels = 0.0f;
    bool autoLevel = true;
    bool clock = false;
    bool microphone = false;
    // 10 ms at 48 kHz.
    int64_t blockFrames = 480;
};

const char* kUsage =
    "usage: velorama-analyze [options] FILE\n"
    "  FILE                 an audio file: WAV, MP3, FLAC, M4A and whatever else FFmpeg decodes\n"
    "  --gain-db DB         analysis gain in decibels, -12 to 24 (default 0)\n"
    "  --auto-level on|off  automatic level (default on)\n"
    "  --clock              add the performance clock's snapshot to every line\n"
    "  --microphone         analyse with the microphone profile\n"
    "  --block FRAMES       frames per simulated capture block, 1 to 8192 (default 480)\n"
    "  --version            print the version and exit\n";

// Ends with status 2, whereas a file that can't be opened or decoded makes main() return 1. The
// text goes to standard error, so standard output carries no stray lines for a JSON reader.
[[noreturn]] void usageError(const std::string& message)
{
    std::cerr << "velorama-analyze: " << message << "\n" << kUsage;
    std::exit(2);
}

// std::stod stops at the first character it can't use and reports how far it came, so "12x" gives
// used = 2 against a size of 3 and is refused. It also accepts "nan" and "inf", which the finite
// check catches; without it NaN would slip through the range checks of the callers, as every
// comparison with it is false.
double parseNumber(const std::string& text, const std::string& option)
{
    size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        usageError(option + " needs a number, not \"" + text + "\"");
    }
    if (used != text.size() || !std::isfinite(value)) usageError(option + " needs a finite number, not \"" + text + "\"");
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop doesn't see the value as an
        // option or a file. It must be called once at most per option; a second call would swallow
        // another argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--gain-db") {
            const double gain = parseNumber(value(), arg);
            if (gain < -12.0 || gain > 24.0) usageError("--gain-db must lie between -12 and 24");
            options.gainDecibels = static_cast<float>(gain);
        } else if (arg == "--auto-level") {
            const std::string v = value();
            if (v != "on" && v != "off") usageError("--auto-level takes on or off");
            options.autoLevel = v == "on";
        } else if (arg == "--clock") {
            options.clock = true;
        } else if (arg == "--microphone") {
            options.microphone = true;
        } else if (arg == "--block") {
            const double frames = parseNumber(value(), arg);
            // The range and whole-number checks come before the cast, which is then exact.
            if (frames < 1 || frames > 8192 || frames != std::floor(frames))
                usageError("--block must be a whole number from 1 to 8192");
            options.blockFrames = static_cast<int64_t>(frames);
        } else if (arg == "--version") {
            // The data folder shows which installation the program belongs to.
            std::cout << "velorama-analyze " VELORAMA_VERSION_STRING " (data: "
                      << resources::resourcesDirectory().parent_path().string() << ")\n";
            std::exit(0);
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends here too, so it can't stand for standard input, and a file whose
            // name starts with a dash has to be given with a path, as in ./-take.wav. An empty
            // argument passes this test but leaves the file name empty, which the check after the
            // loop reports unless another argument names a file.
            usageError("unknown option " + arg);
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            usageError("only one file may be given");
        }
    }
    if (options.file.empty()) usageError("no file given");
    return options;
}

// Turns a host time into seconds from the start of the file: 101.5 becomes 1.5. Zero or less gives
// null, so a reader of the output can tell "no time" from the time 0.0 of the first sample.
Json fileTime(double hostTime)
{
    return hostTime > 0.0 ? Json(hostTime - kOrigin) : Json(nullptr);
}

// Without a default case a compiler can warn when a new kind is not handled here; the return after
// the switch only serves values outside the enumeration. The views point to string literals, so
// they stay valid.
std::string_view sourceName(const EffectiveSyncSource& source)
{
    switch (source.kind) {
    case EffectiveSyncSource::Kind::midi: return "midi";
    case EffectiveSyncSource::Kind::osc: return "osc";
    case EffectiveSyncSource::Kind::audio: return "audio";
    case EffectiveSyncSource::Kind::manual: return "manual";
    }
    return "audio";
}

// Builds the line for one snapshot. The events come from newEvents and not from the snapshot's own
// list, which would repeat older events on line after line.
Json describe(const AudioFeaturesSnapshot& s, const std::vector<AudioRhythmEvent>& newEvents)
{
    Json line;
    line["hostTime"] = s.analysisHostTime;
    line["timestamp"] = s.timestamp;
    line["captureHostTime"] = s.captureHostTime;
    line["fileTime"] = fileTime(s.captureHostTime);
    line["rms"] = s.rms;
    line["peak"] = s.peak;
    line["bands"] = {{"sub", s.sub}, {"bass", s.bass}, {"lowMid", s.lowMid},
                     {"mid", s.mid}, {"highMid", s.highMid}, {"treble", s.treble}};
    line["centroid"] = s.spectralCentroid;
    line["flux"] = s.spectralFlux;
    line["energy"] = s.energy;
    line["energyTrend"] = s.energyTrend;
    line["onsetStrength"] = s.onsetStrength;
    line["transient"] = s.transient;
    line["kickLikelihood"] = s.kickLikelihood;
    line["activity"] = rawValue(s.activity);
    line["discontinuity"] = {{"sequence", s.streamDiscontinuitySequence},
                             {"kind", rawValue(s.streamDiscontinuityKind)},
                             {"milliseconds", s.streamDiscontinuityMilliseconds}};
    // Made an array explicitly, because a default Json would print as null when there are no
    // events.
    Json events = Json::array();
    for (const AudioRhythmEvent& e : newEvents) {
        events.push_back({{"kind", rawValue(e.kind)},
                          {"sequence", e.sequence},
                          {"captureHostTime", e.captureHostTime},
                          {"fileTime", fileTime(e.captureHostTime)},
                          {"strength", e.strength},
                          {"lowFrequencyEvidence", e.lowFrequencyEvidence},
                          {"broadbandEvidence", e.broadbandEvidence}});
    }
    line["events"] = std::move(events);
    return line;
}

// The position joins both beat fields into one number that grows steadily over beat borders: index
// 12 and phase 0.25 give 12.25.
Json describe(const PerformanceClockSnapshot& c)
{
    return {{"bpm", c.bpm},
            {"beatIndex", c.beatIndex},
            {"beatPhase", c.beatPhase},
            {"position", static_cast<double>(c.beatIndex) + c.beatPhase},
            {"barIndex", c.barIndex},
            {"barPhase", c.barPhase},
            {"source", sourceName(c.source)},
            {"confidence", c.confidence},
            {"beatConfidence", c.beatConfidence},
            {"running", c.running}};
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    // The optional lets the constructor run inside the try block while the reader itself lives on
    // to the end of main().
    std::optional<AudioFileReader> file;
    try {
        file.emplace(options.file);
    } catch (const AudioFileError& error) {
        std::cerr << "velorama-analyze: " << error.what() << "\n";
        return 1;
    }

    ManualClock clock(kOrigin);
    // The ingress and the analyser get the same ring, and the analyser and the performance clock
    // the same manual clock. The loop at the end therefore drives the whole chain by setting the
    // time and writing blocks.
    auto ring = std::make_shared<PCMFloatRingBuffer>();
    AudioPCMIngress ingress(ring);
    AudioAnalyzer analyzer(ring, 48000.0, clock);
    PerformanceClockController performanceClock(clock);

    AudioAnalysisControls controls;
    controls.gainDecibels = options.gainDecibels;
    controls.autoLevelEnabled = options.autoLevel;
    analyzer.setControls(controls);
    // As the source manager does when a source reports that it runs.
    analyzer.configure(file->sampleRate(), file->channelCount(),
                       options.microphone ? AudioInputAnalysisProfile::microphone : AudioInputAnalysisProfile::direct);

    uint64_t lastPrintedSequence = 0;
    uint64_t lastDiscontinuity = 0;
    std::vector<AudioRhythmEvent> newEvents;
    // The observer holds references to locals of main(), so it must not be called after they are
    // gone. It works on a copy whose events are replaced by the analyser's history, so the printed
    // line and the performance clock draw on the same list.
    analyzer.setPublicationObserver([&](const AudioFeaturesSnapshot& published) {
        AudioFeaturesSnapshot snapshot = published;
        snapshot.recentRhythmEvents = analyzer.rhythmHistory();
        newEvents.clear();
        // With 7 as the last printed number and 6, 7, 8, 9 in the history, 8 and 9 are printed and
        // 9 becomes the new mark. This needs the history in ascending order, as its last new event
        // is taken for the highest, and numbers that start above 0.
        for (const AudioRhythmEvent& e : snapshot.recentRhythmEvents)
            if (e.sequence > lastPrintedSequence) newEvents.push_back(e);
        if (!newEvents.empty()) lastPrintedSequence = newEvents.back().sequence;

        Json line = describe(snapshot, newEvents);
        if (options.clock) {
            // The session's per-analysis-frame tick.
            if (snapshot.streamDiscontinuitySequence != lastDiscontinuity) {
                // The reset has to come before this snapshot is ingested, or the snapshot would be
                // added to tracking from before the break and then be wiped with it. Remembering
                // the sequence number limits this to one reset per discontinuity.
                lastDiscontinuity = snapshot.streamDiscontinuitySequence;
                performanceClock.resetAudioTracking(snapshot.streamDiscontinuityKind ==
                                                    AudioStreamDiscontinuityKind::sourceReset);
            }
            performanceClock.ingestAudio(snapshot);
            // Read after the ingest, so the clock on a line already includes that line's audio.
            line["clock"] = describe(performanceClock.snapshot());
        }
        std::fputs(line.dump().c_str(), stdout);
        std::fputc('\n', stdout);
    });

    // Apply the new format before the first block arrives: the reset empties the ring.
    analyzer.runPass();

    const double rate = file->sampleRate();
    const std::vector<int> allChannels;
    // Sized once from the checked channel count and the block option's bound.
    std::vector<float> block(static_cast<size_t>(options.blockFrames) * static_cast<size_t>(file->channelCount()));
    int64_t position = 0;
    try {
        for (;;) {
            const int64_t frames = file->read(block.data(), options.blockFrames);
            if (frames == 0) break;
            // The first frame's time is taken before position moves on, and the clock is set to
            // the block's end before the block is written. At 48 kHz with 480 frames, the first
            // block starts at 100.00 and is written at 100.01, the second starts at 100.01. Both
            // times come from the total frame count, so no rounding error builds up over a long
            // file.
            const double firstFrameTime = kOrigin + static_cast<double>(position) / rate;
            position += frames;
            clock.set(kOrigin + static_cast<double>(position) / rate);
            ingress.writeInterleaved(block.data(), frames, static_cast<uint32_t>(file->channelCount()), rate, allChannels, firstFrameTime);
            // Running the analyser after every block keeps the ring from having to hold more than
            // recent audio, and its observer prints while the clock still shows this block's end.
            analyzer.runAvailable();
        }
    } catch (const AudioFileError& error) {
        // Lines printed before the failure stand, so only the exit status and this message tell a
        // file that broke off from a complete one.
        std::cerr << "velorama-analyze: " << error.what() << "\n";
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
