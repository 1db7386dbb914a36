#include "radio/RadioPlaybackEngine.h"

#include "platform/Clock.h"
#include "radio/RadioFailure.h"
#include "radio/RadioPlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace velorama;
using namespace velorama::testing;

namespace {

const char* kTwelveSeconds = "The station didn’t provide audio within 12 seconds.";
const char* kStoppedSending = "The station stopped sending audio.";
const char* kOutputStalled = "Radio playback stopped at the audio output. Check the selected output and retry.";
const char* kEnded = "The station ended its live connection.";
const char* kNotConnected = "The selected radio output isn’t connected.";

struct Rig {
    PulseTestServer pulse;
    std::string moduleB;
    std::shared_ptr<PCMFloatRingBuffer> ring = std::make_shared<PCMFloatRingBuffer>(44100 * 4);
    std::shared_ptr<AudioPCMIngress> ingress = std::make_shared<AudioPCMIngress>(ring);
    UpdateLog log;

    Rig()
    {
        if (!pulse.isRunning()) return;
        moduleB = pulse.pactl({"load-module", "module-null-sink", "sink_name=radioB",
                               "sink_properties=device.description=Radio-B"})
                      .output;
        while (!moduleB.empty() && (moduleB.back() == '\n' || moduleB.back() == ' ')) moduleB.pop_back();
    }

    std::unique_ptr<RadioPlaybackEngine> engine(const HttpsTestServer& server, RadioPlaybackEngine::Settings s = {})
    {
        return std::make_unique<RadioPlaybackEngine>(ingress, trusting(server), log.handler(), s);
    }
};

RadioStation at(const HttpsTestServer& server, const std::string& path = "/live.mp3")
{
    return RadioStation::customStation(server.url(path));
}

RadioPlaybackOptions on(std::optional<std::string> sink, float volume = 0.7f, double delay = 0)
{
    return RadioPlaybackOptions{volume, delay, std::move(sink)};
}

} // namespace

// A paced 1 kHz station on sink B: connecting, then one running update with the
// stream's format, a sink input on B that sounds at 1 kHz, a volume change
// heard as its decibels, and tap blocks stamped when heard, never ahead.
TEST(RadioPlaybackEngine, PlaysToneOnTheChosenSinkAndTapsWhatIsHeard)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(12));
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return station(mp3Pieces(bytes, 0.25, 1.5), 0.25, true); });
    auto engine = rig.engine(server);
    MonitorRecorder monitor("radioB");

    engine->start(at(server), on("radioB"));
    EXPECT_EQ(engine->status(), RadioPlaybackStatus::connecting());
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::running, 10)) << rig.log.failure();
    EXPECT_EQ(engine->status(), RadioPlaybackStatus::running({44100, 2, false}));
    EXPECT_EQ(rig.log.updates().front(), RadioPlaybackUpdate::running({44100, 2, false}));
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{sinkIndex(rig.pulse, "radioB")});

    // Tap blocks: read as they arrive; each is stamped no later than it is read.
    std::vector<double> stamps;
    double latestAhead = -1;
    std::vector<float> block(256);
    const auto tapStart = std::chrono::steady_clock::now();
    while (stamps.size() < 150 && secondsSince(tapStart) < 8) {
        auto read = rig.ring->read(block.data(), 256);
        if (read.count > 0) {
            stamps.push_back(read.hostTime);
            latestAhead = std::max(latestAhead, read.hostTime - monotonicNow());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(stamps.size(), 50u);
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
    EXPECT_LT(latestAhead, 0.02);   // handed on when heard, not when written ahead

    const auto loud = monitor.record(1.0);
    EXPECT_NEAR(medianWindowHz(loud), 1000, 10);
    engine->applyOptions("radioB", 0.35f, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));   // what the server held at 0.7 plays out
    const auto quiet = monitor.record(1.0);
    EXPECT_NEAR(medianWindowDecibels(quiet) - medianWindowDecibels(loud), -6.02, 0.5);
    EXPECT_EQ(rig.log.count(RadioPlaybackUpdate::Case::running), 1u);
    EXPECT_TRUE(rig.log.failure().empty()) << rig.log.failure();

    // Without an output the server's default sink plays.
    engine->start(at(server), on(std::nullopt));
    ASSERT_TRUE(waitFor([&] { return engine->status().kind == RadioPlaybackStatus::Case::running; }, 10));
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{sinkIndex(rig.pulse, "vnull")});
}

// A null sink asked for tiny blocks (here by a recording of its monitor in
// 32-frame fragments) plays about 0.1 % faster than our clock, as a sound
// card's own clock may. Tap blocks are handed on once heard, so how far a
// stamp runs ahead of the moment it is read must not grow as playback goes on:
// stamps held to follow on from the previous block fall behind the sound by
// about a millisecond a second here.
TEST(RadioPlaybackEngine, TapStampsKeepUpWithAnOutputThatRunsFast)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    PulseClient client("Velorama tests");
    PulseRecordStream fastMixing(client, "monitor", PulseStreamFormat{44100, 2});
    fastMixing.connect("vnull.monitor", 32, false);
    fastMixing.waitUntilRecording();
    const auto& bytes = radioFixtureBytes(toneMp3(10));
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return station(mp3Pieces(bytes, 0.5), 0, true); });
    auto engine = rig.engine(server);
    engine->start(at(server), on(std::nullopt));
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::running, 10)) << rig.log.failure();

    double earlyAhead = -1, lateAhead = -1;
    std::vector<float> block(4096);
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < 8) {
        const auto read = rig.ring->read(block.data(), 4096);
        const double t = secondsSince(start);
        if (read.count > 0 && read.hostTime > 0) {
            const double ahead = read.hostTime - monotonicNow();
            if (t >= 0.5 && t < 2.5) earlyAhead = std::max(earlyAhead, ahead);
            if (t >= 6) lateAhead = std::max(lateAhead, ahead);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(earlyAhead, -1);
    ASSERT_GT(lateAhead, -1);
    EXPECT_LT(lateAhead - earlyAhead, 0.003) << earlyAhead << " then " << lateAhead;
    EXPECT_TRUE(rig.log.failure().empty()) << rig.log.failure();
    fastMixing.disconnect();
}

// Ten seconds sent at once: never more than two seconds (plus the buffer being
// scheduled) wait ahead of the server.
TEST(RadioPlaybackEngine, BurstIsHeldBackToTwoSecondsAhead)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(10));
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return station(mp3Pieces(bytes, 0.5), 0, true); });
    auto engine = rig.engine(server);
    engine->start(at(server), on(std::nullopt));
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::running, 10)) << rig.log.failure();
    double most = 0;
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < 3) {
        most = std::max(most, engine->scheduledAheadSeconds());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(most, 1.5);
    EXPECT_LE(most, 2.0 + 4096.0 / 44100);
    EXPECT_TRUE(rig.log.failure().empty()) << rig.log.failure();
}

// ICY metadata repeating one title in every block: one title update; a new
// title is reported once more.
TEST(RadioPlaybackEngine, RepeatedTitleIsSentOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(4));
    const size_t interval = 8000;
    auto block = [](const std::string& title) {
        std::string text = "StreamTitle='" + title + "';";
        text.resize((text.size() + 15) / 16 * 16, '\0');
        return std::string(1, char(text.size() / 16)) + text;
    };
    std::string body;
    for (size_t at = 0, n = 0; at < bytes.size(); at += interval, ++n) {
        body.append(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + interval)));
        if (at + interval <= bytes.size()) body += block(n < 4 ? "First tone" : "Second tone");
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < body.size(); at += 5000) pieces.push_back(body.substr(at, 5000));
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        return station(pieces, 0.1, true, {"Content-Type: audio/mpeg", "icy-metaint: 8000"});
    });
    auto engine = rig.engine(server);
    engine->start(at(server), on(std::nullopt));
    ASSERT_TRUE(waitFor([&] { return rig.log.count(RadioPlaybackUpdate::Case::title) >= 2; }, 15))
        << rig.log.failure();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> titles;
    for (const auto& u : rig.log.updates())
        if (u.kind == RadioPlaybackUpdate::Case::title) titles.push_back(u.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"First tone", "Second tone"}));
}

// The watchdog and the stream's end, each against a scripted station of its
// own, so the twelve-second case does not hold up the others.
namespace {

struct StationEnd {
    const char* path;
    const char* message;
    double earliest, latest;   // seconds after start
};

void PrintTo(const StationEnd& c, std::ostream* os) { *os << c.path; }

class RadioPlaybackEngineEnds : public ::testing::TestWithParam<StationEnd> {};

} // namespace

TEST_P(RadioPlaybackEngineEnds, WatchdogAndStreamEndFailures)
{
    const StationEnd& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(4));
    HttpsTestServer server([&](const HttpsTestServer::Request& request) {
        if (request.path == "/zeros") return station(std::vector<std::string>(10, std::string(1, '\0')), 2, true);
        if (request.path == "/silent") return station({mp3Seconds(bytes, 0, 1.5)}, 0, true);
        return station({mp3Seconds(bytes, 0, 1)}, 0, false);   // /ends
    });

    UpdateLog log;
    RadioPlaybackEngine engine(rig.ingress, trusting(server), log.handler());
    const auto start = std::chrono::steady_clock::now();
    engine.start(at(server, c.path), on(std::nullopt));
    ASSERT_TRUE(log.waitFor(RadioPlaybackUpdate::Case::failed, 20));
    const double after = std::chrono::duration<double>(*log.firstAt(RadioPlaybackUpdate::Case::failed) - start).count();
    EXPECT_EQ(log.failure(), c.message);
    EXPECT_GE(after, c.earliest);
    EXPECT_LE(after, c.latest);
    EXPECT_EQ(engine.status(), RadioPlaybackStatus::failed(c.message));
    EXPECT_TRUE(sinksOfInputs(rig.pulse).empty());   // a failed engine holds no graph
}

INSTANTIATE_TEST_SUITE_P(Stations, RadioPlaybackEngineEnds,
                         ::testing::Values(StationEnd{"/zeros", kTwelveSeconds, 12.0, 12.6},
                                           // before the 10-s transport time-out
                                           StationEnd{"/silent", kStoppedSending, 5.0, 9.5},
                                           StationEnd{"/ends", kEnded, 0.0, 3.0}),
                         [](const ::testing::TestParamInfo<StationEnd>& info) { return std::string(info.param.path + 1); });

// A pause of a second: one buffering update, then running again.
TEST(RadioPlaybackEngine, PauseIsOneBufferingThenRunning)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(4));
    // The pause is only seen while the first two seconds have played out and the
    // next have not come: the interval less the audio, the server's buffer and
    // the engine's start-up, which a sanitizer stretches. Sampled every 0.5 s
    // that window (0.6 s before) could fall between two looks, and then neither
    // the buffering nor the second running came. So the watchdog looks often
    // here, and the window grows with the build's slowdown (staying well under
    // the 5-s silence limit).
    const double interval = 3 + 0.5 * kSanitizerSlowdown;
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        return station({mp3Seconds(bytes, 0, 2), mp3Seconds(bytes, 2, 2)}, interval, true);
    });
    UpdateLog log;
    RadioPlaybackEngine::Settings settings;
    settings.timing.watchdogInterval = 0.1;
    RadioPlaybackEngine engine(rig.ingress, trusting(server), log.handler(), settings);
    engine.start(at(server), on(std::nullopt));
    waitFor([&] { return log.count(RadioPlaybackUpdate::Case::running) >= 2; }, 10);
    using K = RadioPlaybackUpdate::Case;
    std::vector<K> kinds;
    for (const auto& u : log.updates()) kinds.push_back(u.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::running, K::buffering, K::running})) << kinds.size() << " " << log.failure();
}

// A sink that stops taking audio while some is queued fails the output after 5 s.
TEST(RadioPlaybackEngine, SuspendedSinkFailsAsAnOutputStall)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(12));
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return station(mp3Pieces(bytes, 0.25, 1.5), 0.2, true); });
    auto engine = rig.engine(server);
    engine->start(at(server), on("radioB"));
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::running, 10)) << rig.log.failure();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rig.pulse.pactl({"suspend-sink", "radioB", "1"});
    const auto suspended = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::failed, 12));
    const double after =
        std::chrono::duration<double>(*rig.log.firstAt(RadioPlaybackUpdate::Case::failed) - suspended).count();
    EXPECT_EQ(rig.log.failure(), kOutputStalled);
    // Counted from the last completion, a little before pactl returned.
    EXPECT_GE(after, 4.0);
    EXPECT_LE(after, 7.5);
}

// Stopping while connecting, while playing and after a failure leaves no sink
// input, no transfer, no thread, and no update afterwards.
TEST(RadioPlaybackEngine, StopInEveryPhaseLeavesNothingBehind)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(6));
    HttpsTestServer server([&](const HttpsTestServer::Request& request) {
        if (request.path == "/slow") {
            auto r = station(mp3Pieces(bytes, 0.25, 1.5), 0.25, true);
            r.headDelaySeconds = 3;
            return r;
        }
        if (request.path == "/ends") return station({mp3Seconds(bytes, 0, 1)}, 0, false);
        return station(mp3Pieces(bytes, 0.25, 1.5), 0.25, true);
    });
    auto engine = rig.engine(server);
    const int baseline = threadCount();
    for (const std::string phase : {"connecting", "running", "failed"}) {
        SCOPED_TRACE(phase);
        const size_t before = rig.log.updates().size();
        if (phase == "connecting") {
            engine->start(at(server, "/slow"), on(std::nullopt));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        } else if (phase == "running") {
            engine->start(at(server), on("radioB"));
            ASSERT_TRUE(waitFor([&] { return rig.log.updates().size() > before; }, 10));
        } else {
            engine->start(at(server, "/ends"), on(std::nullopt));
            ASSERT_TRUE(waitFor([&] { return !rig.log.failure().empty(); }, 10));
        }
        const auto stopStart = std::chrono::steady_clock::now();
        engine->stop();
        EXPECT_LT(secondsSince(stopStart), 1.0);
        EXPECT_EQ(engine->status(), RadioPlaybackStatus::stopped());
        EXPECT_EQ(rig.pulse.streamsOfApplication("sink-inputs"), 0);
        // The test server's own connection threads end once they notice the client left.
        EXPECT_TRUE(waitFor([&] { return threadCount() <= baseline; }, 6)) << threadCount() << " vs " << baseline;
        const size_t settled = rig.log.updates().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_EQ(rig.log.updates().size(), settled);
    }
}

// Output changes: an unknown sink, or one that went away, fails the change and
// the stream stays on the old sink with the old options; a named sink is
// checked even before any graph exists.
TEST(RadioPlaybackEngine, OutputChangesThatFailKeepTheOldOutput)
{
    Rig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(12));
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return station(mp3Pieces(bytes, 0.25, 1.5), 0.25, true); });
    auto engine = rig.engine(server);

    auto failureOf = [&](std::optional<std::string> uid, float volume) {
        try {
            engine->applyOptions(uid, volume, 100);
        } catch (const RadioFailure& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(failureOf("nowhere", 0.5f), kNotConnected);   // no graph yet
    EXPECT_EQ(engine->optionsForTesting(), RadioPlaybackOptions{});

    engine->start(at(server), on(std::nullopt));
    ASSERT_TRUE(rig.log.waitFor(RadioPlaybackUpdate::Case::running, 10)) << rig.log.failure();
    EXPECT_EQ(failureOf("nowhere", 0.2f), kNotConnected);
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{sinkIndex(rig.pulse, "vnull")});
    EXPECT_EQ(engine->optionsForTesting(), on(std::nullopt));

    EXPECT_EQ(failureOf("radioB", 0.7f), "");
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{sinkIndex(rig.pulse, "radioB")});
    const uint32_t vnull = sinkIndex(rig.pulse, "vnull");
    engine->applyOptions("vnull", 0.7f, 0);
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{vnull});
    rig.pulse.pactl({"unload-module", rig.moduleB});
    EXPECT_EQ(failureOf("radioB", 0.3f), kNotConnected);
    EXPECT_EQ(sinksOfInputs(rig.pulse), std::vector<uint32_t>{vnull});
    EXPECT_EQ(engine->optionsForTesting(), on("vnull", 0.7f, 0));
    EXPECT_TRUE(rig.log.failure().empty()) << rig.log.failure();
}
