// The normaliser runs after every Craft edit. On the largest normalised
// document it must stay well under a millisecond, and on documents with more
// and more mappings, clips and keyframes its time per element must stay flat:
// no step may find things by scanning a list that grows.

#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

CraftDocument scaled(size_t elements)
{
    craftsample::Sizes sizes;
    sizes.mappings = elements;
    sizes.clips = elements;
    sizes.keyframes = elements;
    return craftsample::filledDocument(sizes);
}

// Each pass normalises an untouched copy; the copy is made outside the timing
// (the store pays for it too, and it is measured on its own below).
void normalizeCopies(benchmark::State& state, const CraftDocument& document)
{
    for (auto _ : state) {
        state.PauseTiming();
        CraftDocument copy = document;
        state.ResumeTiming();
        copy.normalize();
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        { const CraftDocument discarded = std::move(copy); }
        state.ResumeTiming();
    }
}

void BM_CraftNormalizeMaximal(benchmark::State& state)
{
    normalizeCopies(state, craftsample::filledDocument());
}
BENCHMARK(BM_CraftNormalizeMaximal)->Unit(benchmark::kMicrosecond);

void BM_CraftNormalizeScaled(benchmark::State& state)
{
    const size_t elements = size_t(state.range(0));
    normalizeCopies(state, scaled(elements));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(3 * elements));
}
BENCHMARK(BM_CraftNormalizeScaled)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_CraftCopyScaled(benchmark::State& state)
{
    const size_t elements = size_t(state.range(0));
    const CraftDocument document = scaled(elements);
    for (auto _ : state) {
        CraftDocument copy = document;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(3 * elements));
}
BENCHMARK(BM_CraftCopyScaled)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorama
