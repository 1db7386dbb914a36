// Every edit in the Craft workspace runs a transaction on the main thread:
// snapshot, change, normalise, compare, record, recompile. A changing
// parameter edit and its undo on a 50-node document with 128 mappings, 32
// keyframe tracks and 1,024 keyframes must stay under 1 ms at the 99th
// percentile; the maximal document is measured too, with the memory its full
// undo history holds.

#include "craft/store/CraftStore.h"
#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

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

// Bytes a document holds on the heap, roughly: its records and their texts.
size_t approximateBytes(const CraftDocument& d)
{
    size_t bytes = sizeof d + d.nodes.size() * (sizeof(CraftNode) + 12 * 48) +
                   d.connections.size() * sizeof(CraftConnection) + d.media.size() * (sizeof(CraftMediaAsset) + 128) +
                   d.timeline.clips.size() * sizeof(CraftClip) +
                   d.choreography.mappings.size() * sizeof(CraftMusicalMapping) + d.macros.size() * sizeof(CraftMacro) +
                   d.motionPaths.size() * sizeof(CraftMotionPath);
    for (const auto& t : d.animations) bytes += sizeof t + t.keyframes.size() * sizeof(CraftKeyframe);
    for (const auto& p : d.motionPaths) bytes += p.points.size() * sizeof(CraftNormalizedPoint);
    for (const auto& m : d.macros) bytes += m.bindings.size() * sizeof(CraftMacroBinding);
    return bytes;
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
    std::vector<double> microseconds;
    double value = 0.1;
    for (auto _ : state) {
        value = value > 0.8 ? 0.1 : value + 0.01;
        const auto start = std::chrono::steady_clock::now();
        store.send(craftIntent::SetParameter{id, key, value});
        store.send(craftIntent::Undo{});
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p99_us"] = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];

    // A full history of distinct steps.
    for (int i = 0; i < 121; ++i) store.send(craftIntent::SetParameter{id, key, 0.001 * i});
    size_t bytes = 0;
    for (const auto& step : store.undoStack()) bytes += approximateBytes(step);
    state.counters["history_steps"] = double(store.undoStack().size());
    state.counters["history_MB"] = double(bytes) / 1e6;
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
