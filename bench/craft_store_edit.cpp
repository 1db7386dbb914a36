// Every edit in the Craft workspace runs a transaction on the main thread:
// snapshot, change, normalise, compare, record, recompile. A changing
// parameter edit and its undo on a 50-node document with 128 mappings, 32
// keyframe tracks and 1,024 keyframes must stay under 1 ms at the 99th
// percentile; the maximal document is measured too, with the memory its full
// undo history holds (the steps share the records an edit left alone).

#include "craft/store/CraftStore.h"
#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <type_traits>

namespace velorama {
namespace {

CraftDocument compilableDocument(craftsample::Sizes sizes)
{
    CraftDocument document = craftsample::filledDocument(sizes);
    size_t sources = 0, fields = 0;
    for (CraftNode& node : document.nodes) {
        if (craftNodeKind::isMediaOrTextSource(node.kind) && ++sources > 4) node.isEnabled = false;
        if (craftNodeKind::isStatefulPhysicsField(node.kind) && ++fields > 4) node.isEnabled = false;
        node.solo = std::nullopt;
        node.locked = std::nullopt;
    }
    document.connections.clear();
    return document;
}

// Bytes one record holds, roughly, with what it keeps on the heap.
template <class T> size_t approximateBytes(const T& record)
{
    size_t bytes = sizeof record;
    if constexpr (std::is_same_v<T, CraftNode>) bytes += 12 * 48;
    if constexpr (std::is_same_v<T, CraftMediaAsset>) bytes += 128;
    if constexpr (std::is_same_v<T, CraftAnimationTrack>) bytes += record.keyframes.size() * sizeof(CraftKeyframe);
    if constexpr (std::is_same_v<T, CraftMotionPath>) bytes += record.points.size() * sizeof(CraftNormalizedPoint);
    if constexpr (std::is_same_v<T, CraftMacro>) bytes += record.bindings.size() * sizeof(CraftMacroBinding);
    return bytes;
}

// What the undo history holds: each step's own fields and record pointers,
// and each record once however many steps share it.
size_t historyBytes(const std::vector<CraftDocumentSnapshot>& steps)
{
    std::set<const void*> seen;
    size_t bytes = 0;
    for (const auto& step : steps) {
        bytes += sizeof step;
        step.forEachRecord([&](const auto& record) {
            bytes += sizeof record;
            if (seen.insert(record.get()).second) bytes += approximateBytes(*record) + 16;   // with its control block
        });
    }
    return bytes;
}

double threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double percentile99(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

void editAndUndo(benchmark::State& state, const CraftDocument& document)
{
    MainExecutor executor;
    CraftStore store(document, executor);
    if (!store.compiledProgram.get()) {
        state.SkipWithError(store.compileError.get().value_or("does not compile").c_str());
        return;
    }
    const CraftNode& node = store.document.get().nodes.front();
    const Uuid id = node.id;
    const std::string key = std::string(craftNodeKind::parameters(node.kind).front().name);
    // Wall time, and this thread's processor time: on a shared, busy machine
    // the first also counts the time the thread waited for a processor.
    std::vector<double> microseconds, cpuMicroseconds;
    double value = 0.1;
    for (auto _ : state) {
        value = value > 0.8 ? 0.1 : value + 0.01;
        const double cpuStart = threadCpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        store.send(craftIntent::SetParameter{id, key, value});
        store.send(craftIntent::Undo{});
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        cpuMicroseconds.push_back(threadCpuMicroseconds() - cpuStart);
    }
    state.counters["p99_us"] = percentile99(microseconds);
    state.counters["p99_cpu_us"] = percentile99(cpuMicroseconds);

    // A full history of distinct steps.
    for (int i = 0; i < 121; ++i) store.send(craftIntent::SetParameter{id, key, 0.001 * i});
    state.counters["history_steps"] = double(store.undoSteps().size());
    state.counters["history_MB"] = double(historyBytes(store.undoSteps())) / 1e6;
}

void BM_CraftEditAndUndo50Nodes(benchmark::State& state)
{
    craftsample::Sizes sizes;
    sizes.nodes = 50;
    sizes.mappings = 128;
    sizes.animationTracks = 32;
    sizes.keyframes = 1024;
    sizes.paths = 8;
    sizes.clips = 32;
    editAndUndo(state, compilableDocument(sizes));
}
BENCHMARK(BM_CraftEditAndUndo50Nodes)->Unit(benchmark::kMicrosecond);

void BM_CraftEditAndUndoMaximal(benchmark::State& state) { editAndUndo(state, compilableDocument({})); }
BENCHMARK(BM_CraftEditAndUndoMaximal)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
