// The basalt material of basalt-pilgrimage, generated on the CPU with its
// whole mip chain. Budget: 30 ms.

#include "visuals/worlds/high_fidelity/BasaltMaterial.h"

#include <benchmark/benchmark.h>

namespace {

void BM_BasaltMaterialLevels(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(velorama::makeBasaltMaterialLevels());
}
BENCHMARK(BM_BasaltMaterialLevels)->Unit(benchmark::kMillisecond);

} // namespace
