// One frame of a journey's scenery layouts on the CPU: every model of one
// journey (BM_JourneyLayouts/<journey>) laid out from the motion state, as the frame encode
// asks for them. Budget: under 100 µs a frame.

#include "rendering/NewJourneyModelLoader.h"
#include "visuals/worlds/journeys/JourneyFrameComputations.h"
#include "visuals/worlds/journeys/JourneyInstanceLayout.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

void layoutFrame(benchmark::State& bench, int style)
{
    NewJourneyMotionState state;
    state.seed = 0.37f;
    state.swimmers = journey::makeSwimmers(style == 1 || style == 9 ? 90 : 0);
    const std::vector<std::string>& models = journey::journeyModelNames()[size_t(style)];
    size_t drawn = 0;
    for (auto _ : bench) {
        state.distance += 0.4f;
        state.time += 1.0f / 60.0f;
        state.ambientTime += 1.0f / 60.0f;
        for (const std::string& model : models) {
            const auto list = journey::instances(style, true, state, model, 0.4f, 16.0f / 9.0f);
            drawn += list.size();
            benchmark::DoNotOptimize(list.data());
        }
    }
    bench.counters["instances"] = benchmark::Counter(double(drawn), benchmark::Counter::kAvgIterations);
}

void BM_JourneyLayouts(benchmark::State& s) { layoutFrame(s, int(s.range(0))); }
BENCHMARK(BM_JourneyLayouts)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
