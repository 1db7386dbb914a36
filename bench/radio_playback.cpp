// Radio playback on a private PulseAudio server, from an HTTPS test station:
//   BM_RadioPlaybackCost     a 320 kbps 44.1 kHz stereo MP3 sent at once and
//                            played for 8 s through the whole engine (TLS,
//                            framing, decoding, the graph and its writer);
//                            player_share_percent is the CPU time of the
//                            player's own threads ÷ audio time: every thread
//                            of the process but the test station's ("test."),
//                            the bench's drain and its idle main thread (the
//                            sound server is another process). cpu_<thread>
//                            splits it by thread name; process_share_percent
//                            is the whole process, station included.
//                            output_thread_allocations counts what the output
//                            thread (where the tap path runs) allocates in
//                            two warm seconds: 0 is the goal.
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
#include "support/AllocationCounter.h"
#include "support/HttpsTestServer.h"
#include "support/PulseTestServer.h"
#include "support/RadioFixtures.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Nanoseconds on a CPU, by thread id, with the thread's name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<long, ThreadTime> threadTimes()
{
    std::map<long, ThreadTime> times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const long tid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
        std::ifstream comm(entry.path() / "comm"), schedstat(entry.path() / "schedstat");
        ThreadTime time;
        double nanoseconds = 0;
        if (!std::getline(comm, time.name) || !(schedstat >> nanoseconds)) continue;
        time.seconds = nanoseconds / 1e9;
        times[tid] = time;
    }
    return times;
}

bool isPlayerThread(long tid, const std::string& name)
{
    return tid != long(::getpid()) && !name.starts_with("test.") && !name.starts_with("bench.");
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
        pthread_setname_np(pthread_self(), "bench.drain");
        while (draining) {
            ingress->ringBuffer()->read(sink.data(), 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    double share = 0, playerShare = 0, outputAllocations = -1;
    std::map<std::string, double> byName;
    for (auto _ : state) {
        RadioPlaybackEngine engine(ingress, trusting(server), nullptr);
        engine.start(RadioStation::customStation(server.url("/live.mp3")), {});
        if (!waitRunning(engine, 10)) {
            state.SkipWithError("the station did not play");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));   // past the first burst of decoding
        const auto threads0 = threadTimes();
        const double cpu0 = processCpuSeconds(), wall0 = monotonicNow();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double cpu1 = processCpuSeconds(), wall1 = monotonicNow();
        const auto threads1 = threadTimes();
        share = (cpu1 - cpu0) / (wall1 - wall0);
        double player = 0;
        for (const auto& [tid, time] : threads1) {
            if (!isPlayerThread(tid, time.name)) continue;
            const auto before = threads0.find(tid);
            const double used = time.seconds - (before == threads0.end() ? 0.0 : before->second.seconds);
            player += used;
            byName[time.name] += used / (wall1 - wall0);
        }
        playerShare = player / (wall1 - wall0);
        state.SetIterationTime(wall1 - wall0);
        // Then, apart from the timing (the watch slows every allocation), what
        // the output thread allocates: the tap path runs there, so once warm
        // this must stay 0.
        {
            testing::AllocationWatch watch("radio.output");
            std::this_thread::sleep_for(std::chrono::seconds(2));
            outputAllocations = double(watch.count());
        }
    }
    draining = false;
    drain.join();
    state.counters["process_share_percent"] = share * 100;
    state.counters["player_share_percent"] = playerShare * 100;
    state.counters["output_thread_allocations"] = outputAllocations;
    for (const auto& [name, value] : byName) state.counters["cpu_" + name] = value * 100;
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

    std::vector<double> gaps, signedGaps;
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
        if (next != heardOnsets.end() && *next - t < 0.6) signedGaps.push_back((*next - t) * 1000 - delayMs);
    }
    for (double g : signedGaps) gaps.push_back(std::fabs(g));
    if (gaps.empty()) return state.SkipWithError("no click was found in both recordings");
    std::sort(gaps.begin(), gaps.end());
    state.counters["clicks"] = double(gaps.size());
    state.counters["gap_median_ms"] = gaps[gaps.size() / 2];
    state.counters["gap_worst_ms"] = gaps.back();
    std::sort(signedGaps.begin(), signedGaps.end());
    state.counters["signed_gap_median_ms"] = signedGaps[signedGaps.size() / 2];
}
BENCHMARK(BM_RadioClickGap)->Arg(0)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velorama
