// The editing store compiles after every edit, and the renderer reads every
// compiled mapping every frame. A compile of a large document must stay well
// under a millisecond, and the per-frame mapping work for 128 mappings well
// under ten microseconds without allocating.

#include "craft/compiler/CraftCompiler.h"
#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/model/CraftError.h"
#include "support/AllocationCounter.h"
#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace velorama {
namespace {

// 200 nodes (64 kept), 128 connections along image and motion ports, 256 mappings.
CraftDocument largeDocument()
{
    using K = CraftNodeKind;
    const K pattern[] = {K::bloom, K::colorGrade, K::camera, K::chromaticSplit, K::feedback, K::particleEmitter,
                         K::sdfGeometry, K::forceField};
    CraftDocument document = CraftDocument::make();
    const K sources[] = {K::media, K::text, K::builtInVisual, K::media, K::flowField, K::fluidField, K::springChain, K::flock};
    for (K kind : sources) document.nodes.push_back(CraftNode::make(kind));
    for (size_t i = document.nodes.size(); i < 200; ++i) document.nodes.push_back(CraftNode::make(pattern[i % 8]));
    for (size_t i = 0; document.connections.size() < 128; ++i) {
        const size_t from = 8 + i % 55, to = from + 1;
        const auto& a = document.nodes[from];
        const auto& b = document.nodes[to];
        const bool motion = b.kind == K::particleEmitter || b.kind == K::sdfGeometry;
        const bool fromImage = a.kind != K::forceField;
        if ((!fromImage && !motion) || b.kind == K::forceField) continue;
        document.connections.push_back(
            {Uuid::random(), {a.id, fromImage ? "image" : "motion"}, {b.id, motion ? "motion" : "image"}});
    }
    for (size_t i = 0; i < 256; ++i) {
        const CraftNode& node = document.nodes[i % 64];
        const auto parameters = craftNodeKind::parameters(node.kind);
        document.choreography.mappings.push_back(CraftMusicalMapping::make(
            CraftMusicalSource(i % 26), node.id, std::string(parameters[i % parameters.size()].name), 0.5, 0.3));
    }
    return document;
}

void compileRepeatedly(benchmark::State& state, const CraftDocument& document)
{
    try {
        craftCompiler::compile(document, 0);
    } catch (const CraftError& error) {
        state.SkipWithError(error.what());
        return;
    }
    // Each compile timed on its own, so the counter is a true 99th percentile.
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(craftCompiler::compile(document, 1));
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p99_us"] = microseconds[std::min(microseconds.size() - 1, microseconds.size() * 99 / 100)];
}

void BM_CraftCompileLarge(benchmark::State& state) { compileRepeatedly(state, largeDocument()); }
BENCHMARK(BM_CraftCompileLarge)->Unit(benchmark::kMicrosecond);

// The maximal sample document, with sources and fields past the four of each
// kind that may be active switched off and its connections between ports that
// do not fit left out (it is made to stress the normaliser, not to compile).
CraftDocument maximalDocument()
{
    CraftDocument document = craftsample::filledDocument();
    size_t media = 0, fields = 0;
    for (CraftNode& node : document.nodes) {
        if (craftNodeKind::isMediaOrTextSource(node.kind) && ++media > 4) node.isEnabled = false;
        if (craftNodeKind::isStatefulPhysicsField(node.kind) && ++fields > 4) node.isEnabled = false;
        node.solo = std::nullopt;
    }
    std::erase_if(document.connections, [&](const CraftConnection& connection) {
        return craftConnectionProblem(connection, document.nodes).has_value();
    });
    return document;
}

void BM_CraftCompileMaximal(benchmark::State& state) { compileRepeatedly(state, maximalDocument()); }
BENCHMARK(BM_CraftCompileMaximal)->Unit(benchmark::kMicrosecond);

// One frame of the renderer's mapping update for 128 compiled mappings.
void BM_CraftMappingFrame(benchmark::State& state)
{
    const CompiledCraftProgram program = craftCompiler::compile(largeDocument(), 0);
    if (program.mappings.size() < 128) {
        state.SkipWithError("fewer than 128 compiled mappings");
        return;
    }
    std::vector<CraftGPUMapping> records(program.mappings.begin(), program.mappings.begin() + 128);
    std::vector<uint64_t> randomStates;
    for (size_t i = 0; i < 128; ++i) randomStates.push_back(craftMapping::randomState(program.authoredMappings[i]));
    CraftAuditionSnapshot snapshot;
    snapshot.midiValues = {{"*:0", 0.5f}, {"1:74", 0.25f}};
    snapshot.oscValues = {{"/craft/value", 0.75f}};
    double seconds = 0;
    size_t allocations = 0;
    for (auto _ : state) {
        testing::AllocationWindow window;
        float sum = 0;
        for (size_t i = 0; i < 128; ++i) {
            const CraftMusicalMapping& mapping = program.authoredMappings[i];
            CraftGPUMapping& record = records[i];
            const float random = craftMapping::randomValue(randomStates[i], seconds);
            const float raw = craftMapping::sourceValue(mapping, seconds, random, snapshot);
            record.envelope[3] =
                craftMapping::smoothingStep(record.envelope[3], raw, record.envelope[0], record.envelope[1], 1.0 / 60);
            sum += craftMapping::applyCraftMapping(0.5f, record);
        }
        benchmark::DoNotOptimize(sum);
        allocations += window.count();
        seconds += 1.0 / 60;
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_CraftMappingFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
