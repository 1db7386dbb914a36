// The output's Craft backend on llvmpipe at 1280×720, economy tier: GPU time
// per output frame of each starter (budget 10 ms) and of a 50-node document
// (4 sources, 4 stateful fields, 8 force fields, 14 emitters and geometry, 20
// effects; budget 40 ms), the main-thread CPU time of a frame's encode
// (budget 1 ms) with its allocations, and a 960×540 still from request to
// HEIC bytes. Counters: gpu_ms, cpu_ms, allocations per frame, load (the
// machine's one-minute load average when the run began).

#include "PassTimes.h"
#include "craft/compiler/CraftCompiler.h"
#include "craft/persistence/CraftThumbnailRenderer.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "output/CraftGeneratedVisualBackend.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderThread.h"
#include "platform/gpu/Texture.h"
#include "support/AllocationCounter.h"
#include "support/CraftSampleDocuments.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <memory>
#include <thread>

namespace velorama {
namespace {

constexpr uint32_t width = 1280, height = 720;

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

CraftDocument fiftyNodeDocument()
{
    using K = CraftNodeKind;
    std::vector<K> kinds = {K::media, K::text, K::media, K::text, K::flowField, K::fluidField, K::springChain, K::flock};
    for (int i = 0; i < 8; ++i) kinds.push_back(K::forceField);
    for (int i = 0; i < 14; ++i) kinds.push_back(i < 5 ? K::particleEmitter : i < 10 ? K::ribbonEmitter : K::sdfGeometry);
    const K effects[] = {K::bloom, K::feedback, K::chromaticSplit, K::colorGrade, K::camera};
    for (int i = 0; i < 20; ++i) kinds.push_back(effects[i % 5]);
    CraftDocument document = CraftDocument::make();
    for (K kind : kinds) document.nodes.push_back(CraftNode::make(kind));
    return document;
}

struct OutputSetup {
    std::unique_ptr<gpu::GlDevice> device;
    MainExecutor main;
    std::shared_ptr<CraftMediaWorker> worker;
    CraftLiveRuntime runtime;
    std::shared_ptr<CraftGeneratedVisualBackend> backend;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;

    OutputSetup()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = gpu::GlDevice::createHeadless();
        worker = std::make_shared<CraftMediaWorker>(*device, main);
        backend = CraftGeneratedVisualBackend::make(*device, VisualQualityTier::economy, runtime,
                                                    CraftMediaServices{worker, main.clock(), {}});
        queue = device->makeCommandQueue("craft output bench");
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "bench target"));
    }
};

// VELORAMA_CRAFT_BENCH_PICTURES=<directory> writes each document's picture
// after the warm-up frames there as <name>.rgba16f (raw half floats of the
// picture the backend drew: at economy the reduced scene size, 640×360), so a
// shader change can be held to the picture before it.
void writePicture(gpu::Device& device, const gpu::Texture& target, const std::string& name)
{
    const char* directory = std::getenv("VELORAMA_CRAFT_BENCH_PICTURES");
    if (!directory || !*directory) return;
    const std::vector<uint8_t> bytes = device.readPixels(target);
    std::ofstream out(std::string(directory) + "/" + name + ".rgba16f", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// With `byPass`, each pass is also waited for and timed on its own, and its
// milliseconds per frame become a counter named after its label.
void runDocument(benchmark::State& state, CraftDocument document, const std::string& name, bool byPass = false)
{
    const double load = loadAverage();
    OutputSetup setup;
    if (!setup.backend) {
        state.SkipWithError("no Craft backend");
        return;
    }
    // Fixed ids: node ids seed the shaders' per-node numbers, so every run
    // draws (and costs) alike.
    document = craftsample::withFixedIDs(std::move(document), "bench");
    CompiledCraftProgram program;
    try {
        program = craftCompiler::compile(document, 1);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const Uuid id = document.id;
    setup.runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{{std::move(document), std::move(program), {}, 1.0}});
    setup.runtime.activeDocumentID.set(id);
    VisualFrameInput input;
    input.musicalDynamics.bandDrive = {0.6f, 0.4f, 0.3f, 0.5f};
    input.musicalDynamics.rhythmDrive = {0.5f, 0.3f, 0.2f, 0.4f};
    input.rendering.prewarming = false;
    double time = 0, gpuTotal = 0, cpuTotal = 0;
    size_t allocations = 0;
    int64_t frames = 0;
    auto frame = [&](bool measure) {
        auto commands = setup.queue->makeCommandBuffer("frame");
        time += 1.0 / 60.0;
        const auto start = std::chrono::steady_clock::now();
        testing::AllocationWindow window;
        setup.backend->encode(input, setup.target, *commands, time, 1.0 / 60.0);
        const size_t made = window.count();
        const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        commands->commit();
        commands->waitUntilCompleted(30.0);
        setup.main.pump();
        if (measure) {
            const double gpu = commands->gpuEndTime() - commands->gpuStartTime();
            gpuTotal += gpu;
            cpuTotal += cpu;
            allocations += made;
            ++frames;
            state.SetIterationTime(gpu > 0 ? gpu : cpu);
        }
    };
    for (int i = 0; i < 10; ++i) frame(false);   // shaders compiled, fields and history made
    writePicture(*setup.device, setup.backend->picture() ? *setup.backend->picture() : *setup.target, name);
    bench::PassTimes passes(*setup.device);
    if (byPass) passes.start();
    for (auto _ : state) frame(true);
    passes.stop();
    const double n = double(std::max<int64_t>(frames, 1));
    passes.report(state, n);
    if (byPass) passes.reportRuns(state, n);
    state.counters["gpu_ms"] = gpuTotal * 1000.0 / n;
    state.counters["cpu_ms"] = cpuTotal * 1000.0 / n;
    state.counters["allocations"] = double(allocations) / n;
    state.counters["load"] = load;
}

void BM_CraftStarter(benchmark::State& state, CraftStarterTemplate starter)
{
    runDocument(state, CraftDocument::starter(starter), std::string(craftStarterTemplate::rawValue(starter)));
}
BENCHMARK_CAPTURE(BM_CraftStarter, importMedia, CraftStarterTemplate::importMedia)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarter, reactiveLogo, CraftStarterTemplate::reactiveLogo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarter, particleScene, CraftStarterTemplate::particleScene)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarter, fluidScene, CraftStarterTemplate::fluidScene)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarter, blank, CraftStarterTemplate::blank)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where a starter's GPU time goes, pass by pass.
void BM_CraftStarterPasses(benchmark::State& state, CraftStarterTemplate starter)
{
    runDocument(state, CraftDocument::starter(starter), std::string(craftStarterTemplate::rawValue(starter)), true);
}
BENCHMARK_CAPTURE(BM_CraftStarterPasses, importMedia, CraftStarterTemplate::importMedia)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarterPasses, reactiveLogo, CraftStarterTemplate::reactiveLogo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarterPasses, particleScene, CraftStarterTemplate::particleScene)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarterPasses, fluidScene, CraftStarterTemplate::fluidScene)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftStarterPasses, blank, CraftStarterTemplate::blank)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CraftFiftyNodes(benchmark::State& state) { runDocument(state, fiftyNodeDocument(), "fiftyNodes"); }
BENCHMARK(BM_CraftFiftyNodes)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where the fifty-node document's GPU time goes, pass by pass.
void BM_CraftFiftyNodesPasses(benchmark::State& state) { runDocument(state, fiftyNodeDocument(), "fiftyNodes", true); }
BENCHMARK(BM_CraftFiftyNodesPasses)->UseManualTime()->Unit(benchmark::kMillisecond);

// Request to HEIC bytes, with the longest single main-loop turn it took, on
// a render thread of its own as in the application (the first still also
// compiles the pipelines).
void BM_CraftStill(benchmark::State& state)
{
    const double load = loadAverage();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    MainExecutor main;
    auto renderThread = std::make_unique<gpu::RenderThread>(main);
    const CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    double longest = 0, longestFirst = 0;
    size_t bytes = 0;
    bool first = true;
    for (auto _ : state) {
        std::optional<CraftThumbnailResult> result;
        double longestHere = 0;
        auto turn = [&](auto&& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            longestHere = std::max(longestHere, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        turn([&] {
            renderCraftThumbnail(document, {}, 960, 540, main, [&](CraftThumbnailResult r) { result = std::move(r); });
        });
        while (!result) {
            turn([&] { main.pump(); });
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        (first ? longestFirst : longest) = std::max(first ? longestFirst : longest, longestHere);
        first = false;
        if (result->error) {
            state.SkipWithError("the still failed");
            break;
        }
        bytes = result->heic.size();
    }
    // The still's cancelled timers let go of it once their time has passed.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        main.pump();
    }
    renderThread.reset();
    state.counters["longest_main_turn_ms"] = longest * 1000.0;
    state.counters["first_still_longest_main_turn_ms"] = longestFirst * 1000.0;
    state.counters["heic_bytes"] = double(bytes);
    state.counters["load"] = load;
}
BENCHMARK(BM_CraftStill)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace velorama
