// The Craft renderer evaluates the open document once per output frame and
// once per preview frame: on the maximal document (64 nodes, 128 keyframe
// tracks sharing 4,096 keyframes, 64 paths of 64 points, 16 macros, 256
// clips) one evaluation must stay under 0.2 ms on one core.

#include "craft/store/CraftEvaluation.h"
#include "support/AllocationCounter.h"
#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace velorama {
namespace {

void BM_CraftEvaluateMaximal(benchmark::State& state)
{
    CraftDocument document = craftsample::filledDocument();
    document.normalize();
    // Every node has a record, so every binding, track, path and clip writes.
    CompiledCraftProgram program;
    program.nodes.resize(document.nodes.size());
    for (const CraftNode& node : document.nodes) program.nodeIDs.push_back(node.id);

    std::vector<double> microseconds;
    size_t allocations = 0, calls = 0;
    double seconds = 0;
    for (auto _ : state) {
        const CraftTime time = CraftTime::fromSeconds(seconds);
        testing::AllocationWindow window;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(evaluateCraftNodes(program, document, time));
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        allocations += window.count();
        ++calls;
        seconds += 1.0 / 60;
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p99_us"] = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];
    state.counters["allocations_per_call"] = double(allocations) / double(std::max<size_t>(calls, 1));
}
BENCHMARK(BM_CraftEvaluateMaximal)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
