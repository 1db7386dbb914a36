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
//                            the gap between a click's tap stamp and the time
//                            the sink plays it, found in the sink's monitor
//                            recording (capture host times). The monitor hands
//                            on what the sink mixes as it mixes it, ahead of
//                            playing it by the sink's latency; a null sink
//                            mixes one block (here the monitor's 256-frame
//                            fragment) ahead, so its monitor hears every click
//                            about a block early. So each click's monitor time
//                            gets the sink latency the server reported just
//                            after each piece arrived (asked for continually on
//                            a connection of its own), the median of the half
//                            second around the click.
//                            gap_median_ms and gap_worst_ms are that gap minus
//                            the delay, median and largest |…|, with its signed
//                            median; monitor_gap_median_ms is the signed gap
//                            to the bare monitor time, monitor_lead_median_ms
//                            the latency added.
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

#include <pulse/pulseaudio.h>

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

// The sink's latency as the server reports it, asked for again and again from
// a connection of its own: each answer is the moment it came back and the
// latency then, so the play time of the newest rendered frame is their sum.
class SinkLatencyWatch {
public:
    struct Report {
        double at = 0;
        double latency = 0;
        double configured = 0;
    };
    explicit SinkLatencyWatch(const std::string& sink) : client_("Velorama Bench Watch"), sink_(sink)
    {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "bench.watch");
            while (running_) {
                ask();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~SinkLatencyWatch()
    {
        running_ = false;
        thread_.join();
    }
    std::vector<Report> reports()
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    void ask()
    {
        struct Answer {
            pa_threaded_mainloop* loop = nullptr;
            bool done = false;
            pa_usec_t latency = 0, configured = 0;
        } answer;
        answer.loop = client_.mainloop();
        PulseClient::Lock lock(client_);
        const double asked = monotonicNow();
        pa_operation* operation = pa_context_get_sink_info_by_name(
            client_.context(), sink_.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* a = static_cast<Answer*>(userdata);
                if (info) {
                    a->latency = info->latency;
                    a->configured = info->configured_latency;
                }
                if (eol) a->done = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &answer);
        if (!operation) return;
        while (!answer.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(client_.mainloop());
        pa_operation_unref(operation);
        const double now = monotonicNow();
        std::lock_guard guard(mutex_);
        reports_.push_back({(asked + now) / 2, double(answer.latency) / 1e6, double(answer.configured) / 1e6});
    }

    PulseClient client_;
    std::string sink_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<Report> reports_;
    std::thread thread_;
};

void BM_RadioClickGap(benchmark::State& state)
{
    const double delayMs = double(state.range(0));
    PulseTestServer pulse;
    if (!pulse.isRunning()) return state.SkipWithError(pulse.error().c_str());
    static const RadioFixture fixture{"bench-clicks", 44100, 2, "-c:a libmp3lame -b:a 320k -f mp3", 10, 0, true};
    const auto& bytes = testing::radioFixtureBytes(fixture);
    HttpsTestServer server([&](const HttpsTestServer::Request&) { return burst(bytes); });

    // What the monitor delivered: each piece's arrival, capture time and frames.
    struct Delivery {
        double arrived = 0, captured = 0;
        size_t frames = 0;
    };
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    std::vector<std::pair<double, float>> heard, tapped;
    PulseClient client("Velorama Bench");
    PulseRecordStream monitor(client, "monitor", PulseStreamFormat{44100, 2});
    monitor.setConsumer([&](const float* samples, size_t frames, const PulseStreamFormat& f, double at) {
        std::lock_guard lock(mutex);
        deliveries.push_back({monotonicNow(), at, frames});
        for (size_t i = 0; i < frames; ++i)
            heard.emplace_back(at + double(i) / f.sampleRate, samples[i * size_t(f.channelCount)]);
    });
    monitor.connect(std::string(PulseTestServer::kSpeakers) + ".monitor", 256, false);
    monitor.waitUntilRecording();
    SinkLatencyWatch watch(PulseTestServer::kSpeakers);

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

    const auto reports = watch.reports();
    std::vector<double> tapOnsets = onsets(tapped), heardOnsets;
    {
        std::lock_guard lock(mutex);
        heardOnsets = onsets(heard);
    }
    std::vector<double> gaps, signedGaps, monitorGaps, leads;
    for (double t : tapOnsets) {
        const auto next = std::lower_bound(heardOnsets.begin(), heardOnsets.end(), t - 0.1);
        if (next == heardOnsets.end() || *next - t > 0.6) continue;
        // How far the sink had mixed ahead as the pieces around the onset
        // arrived: for each, the first report after it, unless the sink mixed
        // its next block in between (the latency then exceeds the block). The
        // median of that half second keeps one ill-timed report from deciding.
        std::vector<double> around;
        for (const Delivery& d : deliveries) {
            if (std::fabs(d.captured - *next) > 0.25) continue;
            const auto report = std::lower_bound(reports.begin(), reports.end(), d.arrived,
                                                 [](const SinkLatencyWatch::Report& r, double at) { return r.at < at; });
            if (report == reports.end() || report->at - d.arrived > 0.002) continue;
            const double ahead = report->at + report->latency - d.arrived;
            if (ahead <= report->configured + 0.0005) around.push_back(ahead);
        }
        if (around.empty()) continue;
        std::nth_element(around.begin(), around.begin() + long(around.size() / 2), around.end());
        const double lead = around[around.size() / 2];
        leads.push_back(lead * 1000);
        monitorGaps.push_back((*next - t) * 1000 - delayMs);
        signedGaps.push_back((*next + lead - t) * 1000 - delayMs);
    }
    for (double g : signedGaps) gaps.push_back(std::fabs(g));
    if (gaps.empty()) return state.SkipWithError("no click was found in both recordings");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["clicks"] = double(gaps.size());
    state.counters["gap_median_ms"] = median(gaps);
    state.counters["gap_worst_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["signed_gap_median_ms"] = median(signedGaps);
    state.counters["monitor_gap_median_ms"] = median(monitorGaps);
    state.counters["monitor_lead_median_ms"] = median(leads);
}
BENCHMARK(BM_RadioClickGap)->Arg(0)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velorama
