// The procedural worlds' hybrid media on llvmpipe. A whole frame (two
// substeps at 60 Hz and scene motion 0.5), committed and waited for, per
// medium: budget 1.5 ms at the economy tier, ultra reported beside it. And
// the CPU cost of encoding one frame alone: budget 0.05 ms.

#include "WorldBenchSupport.h"
#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"

namespace velorama {
namespace {

// Builds a fixed signal, so every run and style gets the same input. Signatures differ by index:
// entry 2, for example, gets 0.2 first and 0.6 last.
ProceduralMotionState musicState()
{
    ProceduralMotionState state;
    state.bands = {0.8f, 0.5f, 0.4f, 0.6f};
    state.rhythm = {0.7f, 0.4f, 0.1f, 0.0f};
    for (size_t i = 0; i < state.signatures.size(); ++i) state.signatures[i] = {0.1f * float(i), 1.0f, 1.0f, 0.3f * float(i)};
    return state;
}

// Shared body of the whole-frame benchmarks. One simulation lives through the warm-up and the
// timed loop, so its construction is never timed; each timed iteration covers making the command
// buffer, encoding, committing and waiting.
void frames(benchmark::State& state, int style, VisualQualityTier quality)
{
    auto& gpu = bench::device();
    auto queue = gpu.makeCommandQueue();
    ProceduralHybridSimulation hybrid(gpu, style, quality);
    auto motion = musicState();
    const VisualFrameInput input;
    const HighFidelityJourneyState journey;
    // Three completed frames before timing keep first-use costs out of the result.
    for (int warm = 0; warm < 3; ++warm) {
        auto buffer = queue->makeCommandBuffer();
        hybrid.encode(motion, input, style, journey, *buffer, 1.0f / 60.0f);
        buffer->commit();
        buffer->waitUntilCompleted(30.0);
    }
    for (auto _ : state) {
        // Moves the phase before each encode so that successive frames differ; 100 iterations
        // advance it by about 1.0.
        motion.phase += 0.01f;
        auto buffer = queue->makeCommandBuffer();
        hybrid.encode(motion, input, style, journey, *buffer, 1.0f / 60.0f);
        buffer->commit();
        // Without this check, a frame that never completed would still count as a valid time.
        if (!buffer->waitUntilCompleted(30.0)) state.SkipWithError("the GPU did not finish");
    }
}

// The second argument is the style that selects the medium: 1 fabric, 9 thermal, 3 volume.
void BM_HybridFabricEconomy(benchmark::State& state) { frames(state, 1, VisualQualityTier::economy); }
void BM_HybridThermalEconomy(benchmark::State& state) { frames(state, 9, VisualQualityTier::economy); }
void BM_HybridVolumeEconomy(benchmark::State& state) { frames(state, 3, VisualQualityTier::economy); }
void BM_HybridFabricUltra(benchmark::State& state) { frames(state, 1, VisualQualityTier::ultra); }
void BM_HybridThermalUltra(benchmark::State& state) { frames(state, 9, VisualQualityTier::ultra); }
void BM_HybridVolumeUltra(benchmark::State& state) { frames(state, 3, VisualQualityTier::ultra); }
// Wall time is needed because the calling thread's CPU time leaves out work done elsewhere while
// it waits.
BENCHMARK(BM_HybridFabricEconomy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HybridThermalEconomy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HybridVolumeEconomy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HybridFabricUltra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HybridThermalUltra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HybridVolumeUltra)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding only: the command buffer is committed and waited for outside the timing.
void BM_HybridEncodeCpu(benchmark::State& state)
{
    const int style = int(state.range(0));
    auto& gpu = bench::device();
    auto queue = gpu.makeCommandQueue();
    ProceduralHybridSimulation hybrid(gpu, style, VisualQualityTier::economy);
    auto motion = musicState();
    const VisualFrameInput input;
    const HighFidelityJourneyState journey;
    {
        // The inner scope releases this warm-up buffer before the timed loop starts.
        auto first = queue->makeCommandBuffer();
        hybrid.encode(motion, input, style, journey, *first, 1.0f / 60.0f);
        first->commit();
        first->waitUntilCompleted(30.0);
    }
    for (auto _ : state) {
        // Making the command buffer is timed along with the encode.
        auto buffer = queue->makeCommandBuffer();
        hybrid.encode(motion, input, style, journey, *buffer, 1.0f / 60.0f);
        // Waiting while paused also means the next encode starts with no earlier frame still
        // running.
        state.PauseTiming();
        buffer->commit();
        if (!buffer->waitUntilCompleted(30.0)) state.SkipWithError("the GPU did not finish");
        // Released here because the destructor would otherwise run after timing resumes and be
        // counted.
        buffer.reset();
        state.ResumeTiming();
    }
}
// The arguments are the fabric, thermal and volume styles, in that order.
BENCHMARK(BM_HybridEncodeCpu)->Arg(1)->Arg(9)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
