// The Craft store copies and compares the whole document at every edit, and
// the repositories encode and decode it on their workers: all four on the
// largest document a normalised one can be.

#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

const CraftDocument& maximal()
{
    static const CraftDocument document = craftsample::filledDocument();
    return document;
}

void BM_CraftDocumentEqualCopies(benchmark::State& state)
{
    const CraftDocument a = maximal();
    const CraftDocument b = maximal();
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CraftDocumentEqualCopies)->Unit(benchmark::kMicrosecond);

void BM_CraftDocumentDifferInLastKeyframe(benchmark::State& state)
{
    const CraftDocument a = maximal();
    CraftDocument b = maximal();
    b.animations.back().keyframes.back().value += 1;
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CraftDocumentDifferInLastKeyframe)->Unit(benchmark::kMicrosecond);

void BM_CraftDocumentCopy(benchmark::State& state)
{
    for (auto _ : state) {
        CraftDocument copy = maximal();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CraftDocumentCopy)->Unit(benchmark::kMicrosecond);

void BM_CraftDocumentEncode(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = encodeCraftDocument(maximal());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CraftDocumentEncode)->Unit(benchmark::kMillisecond);

void BM_CraftDocumentDecode(benchmark::State& state)
{
    const std::string text = encodeCraftDocument(maximal());
    for (auto _ : state) benchmark::DoNotOptimize(decodeCraftDocument(text));
}
BENCHMARK(BM_CraftDocumentDecode)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorama
