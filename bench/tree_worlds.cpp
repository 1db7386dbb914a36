// The tree world on llvmpipe at 1280 x 720.
//
// BM_TreeWorldGpu/<settings>: one whole frame (sun shadows, atmosphere, solid
//   world) encoded, executed and waited for at the economy tier with every
//   detail low; settings 0 the default forest settings (the shipped complete
//   forest, ferns and rocks), 1 none, 2 the factory's when a scene has none
//   (sourced materials off: ferns and rocks round the generated trees), which
//   sets the complete forest's cost apart. Budget: 14 ms median for 0 and 1.
//   Run with --benchmark_repetitions to read medians.
// BM_TreeWorldGpuStandard: the same at the standard tier. Reported.
// BM_TreeWorldPasses/<settings>: the economy frames of 0 and 1 with each
//   pass's GPU time per frame as a counter (ms, the device's pass timer; the
//   sun shadow pass comes every other frame at economy, so its time per
//   frame is half a pass's).
// BM_TreeWorldPassBreakdown/<settings>: where the economy frame's GPU time
//   goes: each pass alone ("<pass>" counters, ms, least of 7), its clears
//   alone (".clear") and the cost each draw adds ("<pass>.<n> <pipeline>"),
//   of which its vertices and triangle setup, drawn into one pixel ("(vertices)"),
//   for a frame that draws the shadow map.
//   Run it after the frame benchmarks: a process's first seconds of frames are slower.
// BM_TreeWorldEncode: encode alone on the CPU at the ultra tier, in steady
//   frames. Budget: 0.4 ms; allocationsPerFrame should be 0.
// BM_TreeWorldSecondBackend: a backend built while another lives. Budget: 5 ms.

#include "WorldBenchSupport.h"

#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace velorama;

namespace {

std::optional<ForestRenderingSettings> forestSettings(int64_t which)
{
    if (which == 0) return ForestRenderingSettings{};
    if (which == 2) return ForestRenderingSettings{false, 1024, true, 1024, true, true};
    return std::nullopt;
}

void BM_TreeWorldGpu(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::economy, forestSettings(state.range(0)));
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeDrawnFrames(world, state);
}
BENCHMARK(BM_TreeWorldGpu)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeWorldGpuStandard(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::standard, ForestRenderingSettings{});
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeDrawnFrames(world, state);
}
BENCHMARK(BM_TreeWorldGpuStandard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeWorldPasses(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::economy, forestSettings(state.range(0)));
    world.reset(TreeWorldVisualBackend::initialSeed);
    bench::timeDrawnPasses(world, state);
}
BENCHMARK(BM_TreeWorldPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string pipelineOfDraw(const gpu::EncodedPass& pass, int draw)
{
    std::string label = "?";
    int draws = 0;
    for (const gpu::Command& command : pass.commands) {
        if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) label = set->pipeline->label();
        if (std::holds_alternative<gpu::command::Draw>(command) || std::holds_alternative<gpu::command::DrawIndexed>(command))
            if (draws++ == draw) return label;
    }
    return label;
}

void BM_TreeWorldPassBreakdown(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::economy, forestSettings(state.range(0)));
    world.reset(TreeWorldVisualBackend::initialSeed);
    auto queue = bench::device().makeCommandQueue("tree passes");
    auto target = bench::outputTarget();
    double time = 10.0;
    // A few seconds of frames first: a process's first seconds of frames run
    // slower, and would be measured with the passes.
    const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < warm) {
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        world.encode(bench::musicInput(time), target, *buffer, time, 1.0 / 60.0);
        bench::finish(*buffer, state);
    }
    // The economy tier draws the shadow map every other frame: the frame
    // broken down is one that draws it.
    auto recorded = queue->makeCommandBuffer();
    for (uint32_t k = 0; k < TreeWorldVisualBackend::economyShadowMapInterval; ++k) {
        if (k > 0) {
            bench::finish(*recorded, state);
            recorded = queue->makeCommandBuffer();
        }
        time += 1.0 / 60.0;
        world.encode(bench::musicInput(time), target, *recorded, time, 1.0 / 60.0);
        if (!recorded->passes().empty() && recorded->passes().front().label == "Ruviraz Oviviz Sun Shadow Pass") break;
    }
    const auto draws = bench::drawsPerPass(*recorded);

    const auto milliseconds = [&](int pass, int drawsKept, bool onePixel = false) {
        return bench::leastReplayMilliseconds(*recorded, *queue, pass, drawsKept, onePixel, state);
    };
    for (auto _ : state) {
        state.counters["Ruviraz Oviviz frame"] = milliseconds(-1, -1);
        for (int p = 0; p < int(draws.size()); ++p) {
            const std::string name = recorded->passes()[p].label;
            state.counters[name] = milliseconds(p, -1);
            double before = milliseconds(p, 0), beforeVertices = milliseconds(p, 0, true);
            state.counters[name + ".clear"] = before;
            for (int k = 1; k <= draws[p]; ++k) {
                const double now = milliseconds(p, k), nowVertices = milliseconds(p, k, true);
                const std::string draw = name + "." + std::to_string(k) + " " + pipelineOfDraw(recorded->passes()[p], k - 1);
                state.counters[draw] = now - before;
                state.counters[draw + " (vertices)"] = nowVertices - beforeVertices;
                before = now;
                beforeVertices = nowVertices;
            }
        }
    }
}
BENCHMARK(BM_TreeWorldPassBreakdown)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each encoded frame is committed and waited for, untimed, as the output
// does: the pooled branch copies and the command buffer's lists then come
// back for the next frame, and a steady frame is measured. (Frames that are
// never committed would keep every pooled copy and make a new one each time.)
void BM_TreeWorldEncode(benchmark::State& state)
{
    TreeWorldVisualBackend world(bench::device(), VisualQualityTier::ultra, ForestRenderingSettings{});
    world.reset(TreeWorldVisualBackend::initialSeed);
    auto queue = bench::device().makeCommandQueue("tree encodes");
    auto target = bench::outputTarget();
    double time = 10.0;
    for (int i = 0; i < 3; ++i) {
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        world.encode(bench::musicInput(time), target, *buffer, time, 1.0 / 60.0);
        bench::finish(*buffer, state);
    }
    size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        const VisualFrameInput input = bench::musicInput(time);
        const size_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        world.encode(input, target, *buffer, time, 1.0 / 60.0);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        bench::finish(*buffer, state);
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
}
// A fixed count: every timed encode also waits, untimed, for a whole GPU frame.
BENCHMARK(BM_TreeWorldEncode)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_TreeWorldSecondBackend(benchmark::State& state)
{
    TreeWorldVisualBackend first(bench::device(), VisualQualityTier::economy, ForestRenderingSettings{});
    for (auto _ : state) {
        TreeWorldVisualBackend second(bench::device(), VisualQualityTier::economy, ForestRenderingSettings{});
        benchmark::DoNotOptimize(&second);
    }
}
BENCHMARK(BM_TreeWorldSecondBackend)->Unit(benchmark::kMillisecond);

} // namespace
