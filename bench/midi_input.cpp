// Cost of MIDI input: decoding one message and broadcasting its envelope to
// a subscriber (what RtMidi's callback thread does per message), and the
// mapping engine's work for one event over 128 mappings, with the heap
// allocations per event after warm-up reported as "allocations".

#include "control/MIDIMappingEngine.h"
#include "control/MIDIService.h"
#include "platform/Clock.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

// Measures two steps of MIDI input separately. The first benchmark decodes the same three bytes
// each time and yields the result to a broadcaster with one subscriber. The second feeds changing
// controller events to a mapping engine with 128 mappings, after 1,000 untimed events, and counts
// the heap allocations inside the handler.
void BM_DecodeAndBroadcast(benchmark::State& state)
{
    auto broadcaster = StreamBroadcaster<MIDIInputEnvelope>::create();
    auto stream = broadcaster->subscribe(StreamBufferPolicy::newest(512));
    const std::string sourceID = MIDIService::sourceIdentifier("Probe:Knobs");
    // A control change for controller 7 with value 100. The loop dereferences the decoded event,
    // so these bytes have to form a complete message.
    const uint8_t bytes[3] = {0xB0, 0x07, 0x64};
    for (auto _ : state) {
        auto event = MIDIService::decodeMessage(bytes, 3);
        broadcaster->yield(MIDIInputEnvelope{sourceID, *event, monotonicNow()});
    }
}
BENCHMARK(BM_DecodeAndBroadcast);

void BM_HandleEventOver128Mappings(benchmark::State& state)
{
    MIDIMappingEngine engine;
    engine.setUsesButtonEdges(true);
    std::vector<MIDIControlMapping> mappings;
    for (int i = 0; i < 128; ++i) {
        MIDIControlMapping m;
        m.id = Uuid::random();
        // Both numbers come from i, so there are only 16 different pairs with eight mappings each:
        // i = 3, 19, 35 and so on up to 115 all get 1 and 3.
        m.message = {MIDIMessageKind::controlChange, uint8_t(i % 2), uint8_t(i % 16)};
        switch (i % 4) {
        case 0: m.destination = ControlDestination::intensity(); break;
        case 1: m.destination = ControlDestination::visualParameter("p" + std::to_string(i)); break;
        case 2: m.destination = ControlDestination::autoMode(); break;
        default:
            m.destination = ControlDestination::performance(PerformanceEvent::flash);
            m.behavior = MIDIControlBehavior::momentary;
            break;
        }
        mappings.push_back(m);
    }
    engine.setMappings(mappings);
    std::vector<MIDIControlAction> actions;
    actions.reserve(64);
    int value = 0;
    // Reads value by reference, so each call sees the current count. As 37 is odd, the product
    // passes through all 128 steps before repeating, and the shift moves them into the upper bits
    // of 16: value 1 gives 37 << 9 = 18944.
    auto event = [&] { return MIDIInputEvent::controlChange(0, uint8_t(value % 16), uint16_t((value * 37 % 128) << 9)); };
    for (int i = 0; i < 1000; ++i, ++value) engine.handleEvent(event(), "1", 0.5f, actions);   // warm-up
    size_t allocations = 0;
    for (auto _ : state) {
        // Opened after the library's own loop work and read straight after the handler, so it
        // covers building the event and handling it.
        testing::AllocationWindow window;
        engine.handleEvent(event(), "1", 0.5f, actions);
        allocations += window.count();
        ++value;
        benchmark::DoNotOptimize(actions.data());
    }
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HandleEventOver128Mappings);

} // namespace
} // namespace velorama
