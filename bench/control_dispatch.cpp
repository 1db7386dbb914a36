// Latency of external control, from where input enters the program to the
// session's scene motion (Energy), with the main loop idle (asleep in run):
//  - MIDI: a producer thread decodes the bytes and yields the envelope to a
//    newest-512 subscriber stream, as the MIDI service's receive callback
//    does; the main loop wakes, and the bridge's handleMIDIEnvelope maps a
//    CC to Energy;
//  - OSC: a UDP datagram "/velorama/intensity" sent on loopback to the
//    bridge's own receiver, through its command stream to handleOSCCommand.
// Each iteration's time is that one latency; "p99_us" is the 99th percentile.
// BM_EnvelopeAllocations counts heap allocations per envelope on the
// label-free path after warm-up.

#include "ControlBenchSupport.h"
#include "SessionBenchSupport.h"
#include "control/DirectControlBridge.h"
#include "model/catalog/WorldCollection.h"
#include "session/PerformanceSession.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velorama {
namespace {

struct Stage {
    explicit Stage(const Clock& clock)
        : dir(std::filesystem::temp_directory_path() / ("velorama-control-dispatch-" + std::to_string(getpid()))),
          made(std::filesystem::create_directories(dir)), defaults(dir / "session.json"),
          standard(dir / "standard.json"), liveSet(defaults, WorldCollection::defaultOrder()), executor(clock),
          session({liveSet, defaults, standard, executor, output, {}, TraceConfiguration{}}), coordinator(session),
          preferences(dir / "preferences"), bridge(coordinator, preferences, MIDIBackend::jack)
    {
        MIDIControlMapping energy;
        energy.id = Uuid::random();
        energy.message = {MIDIMessageKind::controlChange, 0, 7};
        energy.destination = ControlDestination::intensity();
        bridge.mappings().setSoftTakeoverEnabled(false);
        bridge.mappings().setMappings({energy});
    }
    ~Stage() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    bool made;
    DefaultsStore defaults;
    DefaultsStore standard;
    LiveSetController liveSet;
    bench::QuietOutput output;
    MainExecutor executor;
    PerformanceSession session;
    bench::SessionOnlyCoordinator coordinator;
    DirectPreferences preferences;
    DirectControlBridge bridge;
};

double percentile99(std::vector<double> samples)
{
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * 0.99))];
}

// Runs `produce` on a worker once the main loop is asleep, and the loop
// until Energy changes; returns the seconds from the start of `produce`.
template <class Produce> double measureOnce(Stage& stage, Produce produce)
{
    std::atomic<double> sentAt{0.0};
    double changedAt = 0.0;
    auto watch = stage.session.interface().sceneMotion.observe([&](const float&) {
        changedAt = monotonicNow();
        stage.executor.stop();
    });
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(500));   // the loop is asleep by now
        sentAt = monotonicNow();
        produce();
    });
    stage.executor.run();
    producer.join();
    return changedAt - sentAt.load();
}

void BM_MIDIEnvelopeToEnergy(benchmark::State& state)
{
    Stage stage(systemClock());
    auto broadcaster = StreamBroadcaster<MIDIInputEnvelope>::create();
    auto stream = broadcaster->subscribe(StreamBufferPolicy::newest(512));
    stream.consumeOn(stage.executor, [&](const MIDIInputEnvelope& e) { stage.bridge.handleMIDIEnvelope(e); });
    const std::string sourceID = MIDIService::sourceIdentifier("Probe:Knobs");
    std::vector<double> samples;
    uint8_t value = 20;
    for (auto _ : state) {
        value = value == 20 ? 100 : 20;
        const uint8_t bytes[3] = {0xB0, 0x07, value};
        const double latency = measureOnce(stage, [&] {
            if (auto event = MIDIService::decodeMessage(bytes, 3))
                broadcaster->yield(MIDIInputEnvelope{sourceID, *event, monotonicNow()});
        });
        state.SetIterationTime(latency);
        samples.push_back(latency);
    }
    state.counters["p99_us"] = percentile99(samples) * 1e6;
}
BENCHMARK(BM_MIDIEnvelopeToEnergy)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> intensityDatagram(float value)
{
    std::vector<uint8_t> bytes;
    auto text = [&](std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
    };
    text("/velorama/intensity");
    text(",f");
    const uint32_t word = std::bit_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(word >> shift));
    return bytes;
}

uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

void BM_OSCDatagramToEnergy(benchmark::State& state)
{
    Stage stage(systemClock());
    stage.preferences.updateValue([](DirectPreferenceDocument& d) {
        d.oscPort = freePort();
        d.oscLAN = false;
    });
    stage.bridge.startOSC();
    for (int i = 0; i < 5000 && stage.bridge.oscState.get() != OSCListenerState::ready(); ++i) {
        stage.executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stage.bridge.oscState.get() != OSCListenerState::ready()) {
        state.SkipWithError("the OSC listener did not become ready");
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(stage.preferences.value().oscPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto low = intensityDatagram(0.2f);
    const auto high = intensityDatagram(0.8f);
    std::vector<double> samples;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        const auto& datagram = odd ? high : low;
        const double latency = measureOnce(stage, [&] {
            sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
        state.SetIterationTime(latency);
        samples.push_back(latency);
    }
    close(fd);
    stage.bridge.stopOSC();
    state.counters["p99_us"] = percentile99(samples) * 1e6;
}
// The receiver admits 240 datagrams a second: iterations stay well under that.
BENCHMARK(BM_OSCDatagramToEnergy)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeAllocations(benchmark::State& state)
{
    // The label appears at most every 0.1 s on the loop's clock, which stands still here.
    ManualClock clock;
    Stage stage(clock);
    const MIDIInputEnvelope up{MIDIService::sourceIdentifier("Probe:Knobs"), MIDIInputEvent::controlChange(0, 7, 100 << 9)};
    const MIDIInputEnvelope down{up.sourceID, MIDIInputEvent::controlChange(0, 7, 20 << 9)};
    for (int i = 0; i < 64; ++i) stage.bridge.handleMIDIEnvelope(i % 2 ? up : down);
    size_t allocations = 0;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        testing::AllocationWindow window;
        stage.bridge.handleMIDIEnvelope(odd ? up : down);
        allocations += window.count();
    }
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EnvelopeAllocations);

} // namespace
} // namespace velorama
