// One analysis frame of the Custom Visual modulation: `evaluate` of 16 and of
// 1,024 enabled mappings over every kind of source and target, into an output
// reused from frame to frame. Budgets 5 µs and 100 µs per frame on one core,
// and nothing allocated once the first frame has run.

#include "session/ModulationEngine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace velorama {
namespace {

// Measures one evaluate call of the modulation engine with a set of mappings that mixes sources,
// targets, curves and combine modes. mixedMappings derives each choice from the index, so a given
// count yields the same mix each time apart from the random ids. The benchmark prepares the MIDI,
// OSC, parameter and layer inputs once, then a step function advances time and audio and evaluates
// into the same output. The first step runs before the allocation count starts; any allocation
// after it marks the run as failed.
std::vector<ModulationMapping> mixedMappings(size_t count, const std::vector<Uuid>& layers)
{
    static const char* const properties[] = {"positionX", "positionY", "scale",   "scaleX",      "scaleY",
                                             "rotation",  "opacity",   "playbackRate", "rotationDegrees"};
    std::vector<ModulationMapping> mappings;
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < count; ++i) {
        ModulationMapping m;
        m.id = Uuid::random();
        switch (i % 10) {
        // Only multiples of 10 arrive here, and those that are also multiples of 20 take the
        // treble: 0 treble, 10 bass, 20 treble.
        case 0: m.source = ModulationSource::audioBand(i % 20 ? "bass" : "treble"); break;
        case 1: m.source = ModulationSource::audioFeature(i % 3 ? "energy" : "music"); break;
        case 2: m.source = ModulationSource::beatPhase(); break;
        case 3: m.source = ModulationSource::beatPulse(); break;
        case 4: m.source = ModulationSource::barPhase(); break;
        case 5: m.source = ModulationSource::semanticEvent(PerformanceEvent::drop); break;
        // Indexes divisible by 4, such as 16 and 36, pass no channel; the others, such as 6 and
        // 26, name one.
        case 6: m.source = ModulationSource::midiCC(i % 4 ? std::optional<uint8_t>(uint8_t(i % 16)) : std::nullopt,
                                                   uint8_t(i % 128));
            break;
        // The remainder keeps the address among the 24 that the benchmark gives a value: i = 27
        // uses address 3.
        case 7: m.source = ModulationSource::osc("/velorama/layer/" + std::to_string(i % 24) + "/value"); break;
        case 8: m.source = ModulationSource::lfo(0.1 + double(i % 7) * 0.3, double(i % 5) * 0.2); break;
        // The seed moves on with each random source, so they do not share one. Unsigned overflow
        // simply wraps.
        default: m.source = ModulationSource::random(seed += 0x632BE59BD9B4E019ULL); break;
        }
        switch (i % 4) {
        case 0: m.target = ModulationTarget::globalIntensity(); break;
        // Only i = 1, 5, 9 and so on arrive here, which leaves eight names. Those ending in 1, 5,
        // 9 and 13 have a base value in the benchmark; 17, 21, 25 and 29 have none.
        case 1: m.target = ModulationTarget::visualParameter("parameterWithALongName" + std::to_string(i % 32)); break;
        // Takes half of all mappings. The layer list must not be empty, because its size is the
        // divisor.
        default: m.target = ModulationTarget::layerProperty(layers[i % layers.size()], properties[i % 9]); break;
        }
        m.amount = 0.5 + double(i % 3) * 0.25;
        m.offset = double(i % 5) * 0.05;
        m.minimum = 0.0;
        m.maximum = 1.0;
        // Attack runs from 0 to 0.25 s and release from 0 to 0.3 s. Some mappings, such as i = 12,
        // have neither.
        m.attackSeconds = (i % 6) * 0.05;
        m.releaseSeconds = (i % 4) * 0.1;
        m.curve = allModulationCurves[i % allModulationCurves.size()];
        m.combineMode = allModulationCombineModes[i % allModulationCombineModes.size()];
        m.isInverted = i % 7 == 0;
        m.isEnabled = true;
        mappings.push_back(std::move(m));
    }
    return mappings;
}

void BM_ModulationEvaluate(benchmark::State& state)
{
    std::vector<Uuid> layers;
    for (int i = 0; i < 5; ++i) layers.push_back(Uuid::random());
    const auto mappings = mixedMappings(size_t(state.range(0)), layers);

    AudioFeaturesSnapshot audio;
    PerformanceClockSnapshot clock;
    std::map<std::string, double> midi, osc, parameters;
    for (int c = 0; c < 128; ++c) midi["*:" + std::to_string(c)] = double(c) / 127.0;
    for (int i = 0; i < 24; ++i) osc["/velorama/layer/" + std::to_string(i) + "/value"] = 0.5;
    for (int i = 0; i < 16; ++i) parameters["parameterWithALongName" + std::to_string(i)] = 0.4;
    std::map<Uuid, std::map<std::string, double>> bases;
    for (const Uuid& layer : layers) bases[layer] = {{"opacity", 0.9}, {"scale", 1.2}, {"positionX", 0.4}};

    ModulationEngine engine;
    ModulationOutput output;
    double time = 0.0;
    uint64_t frame = 0;
    const auto step = [&] {
        // The step must match the 0.008 passed in the context below.
        time += 0.008;
        const float wave = 0.5f + 0.4f * std::sin(float(frame) * 0.05f);
        audio.bass = audio.treble = audio.energy = audio.rms = wave;
        // Two beats a second and one bar in two seconds, so four beats to the bar. At 1.3 s the
        // beat phase is 0.6 and the bar phase 0.65.
        clock.beatPhase = std::fmod(time * 2.0, 1.0);
        clock.barPhase = std::fmod(time * 0.5, 1.0);
        // The event comes on frame 0 and then on each hundredth frame, which is every 0.8 s of
        // simulated time.
        const std::optional<PerformanceEvent> event =
            frame % 100 == 0 ? std::optional(PerformanceEvent::drop) : std::nullopt;
        const ModulationEvaluationContext context{audio, clock, event, midi, osc, 0.8, parameters, bases, 0.008, time};
        engine.evaluate(mappings, context, output);
        benchmark::DoNotOptimize(output);
        ++frame;
    };
    step();

    const testing::AllocationWindow window;
    for (auto _ : state) step();
    // Read before the counter is stored, since adding an entry to the counters can itself
    // allocate.
    const size_t allocations = window.count();
    state.counters["allocationsPerOp"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) state.SkipWithError("the steady state allocated");
}
BENCHMARK(BM_ModulationEvaluate)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
