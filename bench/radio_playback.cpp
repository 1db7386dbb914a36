// Radio playback on a private PulseAudio server, from an HTTPS test station:
//   BM_RadioPlaybackCost     a 320 kbps 44.1 kHz stereo MP3 sent at once and
//                            played for 8 s through the whole engine (TLS,
//                            framing, decoding, the graph and its writer);
//                            core_share is the process's CPU time ÷ audio
//                            time (the in-process test station's TLS included,
//                            the sound server not), as a percentage.
//   BM_RadioClickGap/<ms>    a click every second, played with that delay:
//                            the gap between a click's tap stamp and its time
//                            in the sink's monitor recording (capture host
//                            times); gap_median_ms and gap_worst_ms are the
//                            gap minus the delay, median and largest |…|.
// Needs pulseaudio and ffmpeg; the benchmark starts its own server.

#include "audio/AudioPCMIngress.h"
#include "audio/PCMFloatRingBuffer.h"
#include "platform/Clock.h"
#include "platform/audio/PulseClient.h"
#include "platform/audio/PulseRecordStream.h"
#include "radio/RadioPlaybackEngine.h"
#include "support/HttpsTestServer.h"
#include "support/PulseTestServer.h"
#include "support/RadioFixtures.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace velorama {
namespace {

using testing::HttpsTestServer;
using testing::PulseTestServer;
using testing::RadioFixture;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

HttpsTestServer::Response burst(const std::vector<uint8_t>& bytes)
{
    HttpsTestServer::Response r;
    r.streamed = true;
    r.headers = {"Content-Type: audio/mpeg"};
    for (size_t at = 0; at < bytes.size(); at += 16'000)
        r.pieces.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 16'000)));
    r.stallAfterPieces = true;
    return r;
}

RadioHTTPStreamSettings trusting(const HttpsTestServer& server)
{
    RadioHTTPStreamSettings settings;
    settings.caFile = server.caFile().string();
    return settings;
}

bool waitRunning(RadioPlaybackEngine& engine, double seconds)
{
    const double end = monotonicNow() + seconds;
    while (monotonicNow() < end) {
        if (engine.status().kind == RadioPlaybackStatus::Case::running) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void BM_RadioPlaybackCost(benchmark::State& state)
{
    PulseTestServer pulse;
    if (!pulse.isRunning()) return state.SkipWithError(pulse.error().c_str());
    static const RadioFixture fixture{"bench-320k", 44100, 2, "-c:a libmp3lame -b:a 320k -f mp3", 14, 0};
    const auto& bytes = testing::radioFixtureBytes(fixture);
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return burst(bytes); });
    auto ingress = std::make_shared<AudioPCMIngress>(std::make_shared<PCMFloatRingBuffer>(44100 * 4));
    // The analysis reads the ring in the program; here it is drained in place.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        std::vector<float> sink(4096);
        while (draining) {
            ingress->ringBuffer()->read(sink.data(), 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    double share = 0;
    for (auto _ : state) {
        RadioPlaybackEngine engine(ingress, trusting(server), nullptr);
        engine.start(RadioStation::customStation(server.url("/live.mp3")), {});
        if (!waitRunning(engine, 10)) {
            state.SkipWithError("the station did not play");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));   // past the first burst of decoding
        const double cpu0 = processCpuSeconds(), wall0 = monotonicNow();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        share = (processCpuSeconds() - cpu0) / (monotonicNow() - wall0);
        state.SetIterationTime(monotonicNow() - wall0);
    }
    draining = false;
    drain.join();
    state.counters["core_share_percent"] = share * 100;
}
BENCHMARK(BM_RadioPlaybackCost)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Onsets of clicks: a sample above 0.3 after at least 0.5 s below it.
std::vector<double> onsets(const std::vector<std::pair<double, float>>& timed)
{
    std::vector<double> found;
    double lastLoud = -1e9;
    for (const auto& [t, v] : timed) {
        if (std::fabs(v) > 0.3) {
            if (t - lastLoud > 0.5) found.push_back(t);
            lastLoud = t;
        }
    }
    return found;
}

void BM_RadioClickGap(benchmark::State& state)
{
    const double delayMs = double(state.range(0));
    PulseTestServer pulse;
    if (!pulse.isRunning()) return state.SkipWithError(pulse.error().c_str());
    static const RadioFixture fixture{"bench-clicks", 44100, 2, "-c:a libmp3lame -b:a 320k -f mp3", 10, 0, true};
    const auto& bytes = testing::radioFixtureBytes(fixture);
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return burst(bytes); });

    std::mutex mutex;
    std::vector<std::pair<double, float>> heard, tapped;
    PulseClient client("Velorama Bench");
    PulseRecordStream monitor(client, "monitor", PulseStreamFormat{44100, 2});
    monitor.setConsumer([&](const float* samples, size_t frames, const PulseStreamFormat& f, double at) {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < frames; ++i)
            heard.emplace_back(at + double(i) / f.sampleRate, samples[i * size_t(f.channelCount)]);
    });
    monitor.connect(std::string(PulseTestServer::kSpeakers) + ".monitor", 256, false);
    monitor.waitUntilRecording();

    auto ring = std::make_shared<PCMFloatRingBuffer>(44100 * 4);
    auto ingress = std::make_shared<AudioPCMIngress>(ring);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        std::vector<float> block(1024);
        while (reading) {
            const auto read = ring->read(block.data(), 1024);
            for (int64_t i = 0; i < read.count; ++i)
                tapped.emplace_back(read.hostTime - double(read.count - i) / 44100, block[size_t(i)]);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::vector<double> gaps;
    for (auto _ : state) {
        RadioPlaybackEngine engine(ingress, trusting(server), nullptr);
        engine.start(RadioStation::customStation(server.url("/clicks.mp3")), RadioPlaybackOptions{0.7f, delayMs, {}});
        if (!waitRunning(engine, 10)) {
            state.SkipWithError("the station did not play");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(8));
        state.SetIterationTime(8);
    }
    reading = false;
    reader.join();
    monitor.disconnect();

    std::vector<double> tapOnsets = onsets(tapped), heardOnsets;
    {
        std::lock_guard lock(mutex);
        heardOnsets = onsets(heard);
    }
    for (double t : tapOnsets) {
        const auto next = std::lower_bound(heardOnsets.begin(), heardOnsets.end(), t - 0.1);
        if (next != heardOnsets.end() && *next - t < 0.6) gaps.push_back(std::fabs((*next - t) * 1000 - delayMs));
    }
    if (gaps.empty()) return state.SkipWithError("no click was found in both recordings");
    std::sort(gaps.begin(), gaps.end());
    state.counters["clicks"] = double(gaps.size());
    state.counters["gap_median_ms"] = gaps[gaps.size() / 2];
    state.counters["gap_worst_ms"] = gaps.back();
}
BENCHMARK(BM_RadioClickGap)->Arg(0)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velorama
