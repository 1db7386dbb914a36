// The spatial procedural worlds' per-frame view block. Budget: at most 5 µs
// per call and no allocation, for every style (the clamped styles sample their
// ground five times).

#include "visuals/worlds/spatial/ProceduralViewUniforms.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

using namespace velorama;

namespace {

void BM_ViewUniforms(benchmark::State& state)
{
    const auto style = int64_t(state.range(0));
    ProceduralMotionState motion;
    motion.memory = {0.7f, 0, 0, 0};
    float phase = 0.0f;
    const size_t before = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        motion.cameraPhase = phase;
        motion.phase = phase;
        phase += 0.37f;
        const ProceduralViewUniforms u = makeProceduralViewUniforms(style, motion, 0.4f, 16.0f / 9.0f);
        benchmark::DoNotOptimize(u);
    }
    state.counters["allocations"] = double(velorama::testing::allocationsOnThisThread() - before);
}
BENCHMARK(BM_ViewUniforms)->DenseRange(0, 24, 1);

} // namespace
