// Pipeline creation cold (a source no cache, ours or the driver's, has seen)
// against linking the same program from the program-binary archive, as a second
// start does; and eight distinct pipelines compiled from one thread against from
// eight at once.

#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PipelineArchive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace velorama::gpu;

namespace {

GlDevice& device()
{
    static std::unique_ptr<GlDevice> instance = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return GlDevice::createHeadless();
    }();
    return *instance;
}

std::filesystem::path archiveFolder()
{
    static const auto folder = std::filesystem::temp_directory_path() / ("velorama-bench-archive-" + std::to_string(getpid()));
    return folder;
}

RenderPipelineDescriptor descriptor(uint64_t variant)
{
    // A define no earlier run used gives a source digest no cache has seen.
    auto library = device().makeLibrary();
    const ShaderDefines defines{{"VRAMA_BENCH_VARIANT", std::to_string(variant)}};
    RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("vrama_fullscreen_vertex", defines);
    d.fragmentFunction = library->makeFunction("vrama_copy_texture_fragment", defines);
    d.colorAttachments[0].pixelFormat = PixelFormat::rgba16Float;
    return d;
}

uint64_t freshVariant()
{
    static uint64_t counter = uint64_t(getpid()) << 32 | uint64_t(time(nullptr) & 0xffffffff);
    return ++counter;
}

void BM_PipelineCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto d = descriptor(freshVariant());
        state.ResumeTiming();
        benchmark::DoNotOptimize(device().makeRenderPipelineState(d));
    }
}
BENCHMARK(BM_PipelineCold)->Unit(benchmark::kMillisecond);

void BM_PipelineFromArchive(benchmark::State& state)
{
    auto archive = device().makePipelineArchive(archiveFolder());
    if (!archive) {
        state.SkipWithError("the driver offers no program binaries");
        return;
    }
    auto d = descriptor(freshVariant());
    d.binaryArchives = {archive};
    device().makeRenderPipelineState(d);   // the first start stores the binary
    for (auto _ : state) {
        auto pipeline = device().makeRenderPipelineState(d);
        if (pipeline->origin() != PipelineOrigin::archive) state.SkipWithError("the archive was not used");
        benchmark::DoNotOptimize(pipeline);
    }
    std::error_code ec;
    std::filesystem::remove_all(archiveFolder(), ec);
}
BENCHMARK(BM_PipelineFromArchive)->Unit(benchmark::kMillisecond);

void BM_EightDistinctPipelines(benchmark::State& state)
{
    const int threads = int(state.range(0));
    constexpr int pipelines = 8;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RenderPipelineDescriptor> descriptors;
        for (int i = 0; i < pipelines; ++i) descriptors.push_back(descriptor(freshVariant()));
        state.ResumeTiming();
        // Compiles run on threads other than the render thread, as preparation does.
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = t; i < pipelines; i += threads) benchmark::DoNotOptimize(device().makeRenderPipelineState(descriptors[size_t(i)]));
            });
        for (auto& worker : workers) worker.join();
    }
    state.SetItemsProcessed(state.iterations() * pipelines);
}
BENCHMARK(BM_EightDistinctPipelines)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
