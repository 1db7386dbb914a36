// Audio-to-picture latency of the output frame loop at 60 Hz, on llvmpipe at
// 1280 × 720 with the economy tier a software rasteriser starts at, measured
// the way the LATENCY trace measures it: from the capture of the newest audio
// in the snapshot a frame was built from to that frame's completion.
//
// The analysis is stood in for by snapshots every 512 frames at 48 kHz (one
// hop, 10.7 ms), each carrying its analysis time; the newest audio in it was
// captured one hop before. The loop runs as the render thread does: the frame
// tick at every display refresh, the GPU's completions polled in between.
//
// BM_OutputLatency/<world>: 4 s of frames. Counters: p50Ms and p95Ms of the
//   latency, framesPerSecond presented, skipped ticks (the GPU still busy).
//   Budget: p95 at most 40 ms on an idle machine.
// BM_OutputLatencyPasses/<world>: the same loop with every labelled pass timed
//   on its own (the device waits for each, so the latency figures of this run
//   mean nothing): one counter per pass in milliseconds per presented frame,
//   and "runs: " + the pass, how often it ran per presented frame.

#include "PassTimes.h"
#include "WorldBenchSupport.h"

#include "model/catalog/VisualSystemID.h"
#include "output/OutputPresentationSurface.h"
#include "output/ProfessionalOutputController.h"
#include "output/ProfessionalOutputSession.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/window/ScreenProvider.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

using namespace velorama;

namespace {

constexpr double hop = 512.0 / 48000.0;
constexpr double refresh = 1.0 / 60.0;

class OneScreen final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override
    {
        Screen s;
        s.identity = s.name = "bench";
        s.width = 1280;
        s.height = 720;
        s.refreshRate = 60;
        return {s};
    }
};

// A stage in an offscreen window that takes every frame; the frame's own
// completion stands for its presentation.
class BenchStage final : public OutputPresentationSurface {
public:
    BenchStage() { window = SDL_CreateWindow("latency", 0, 0, 1280, 720, SDL_WINDOW_SHOWN); }
    ~BenchStage() override
    {
        if (window) SDL_DestroyWindow(window);
    }
    OutputPresentationRole role() const override { return OutputPresentationRole::stage; }
    bool isAcceptingFrames() const override { return true; }
    SDL_Window* hostWindow() const override { return window; }
    bool isHidden() const override { return false; }
    bool present(const std::shared_ptr<gpu::Texture>&, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&) override
    {
        return true;
    }
    SDL_Window* window = nullptr;
};

class AnalysedSession final : public ProfessionalOutputSession {
public:
    explicit AnalysedSession(VisualSystemID world) { state.activeVisualSystemID = std::move(world); }
    const PerformanceSessionState& outputState() const override { return state; }
    const VisualDocument& outputDocument() const override { return document; }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return std::nullopt; }
    void traceLatency(double analysisHostTime, double, double completion) override
    {
        if (analysisHostTime > 0) latencies.push_back((completion - (analysisHostTime - hop)) * 1000.0);
    }
    void publishRenderTelemetry(double, double, double, VisualQualityTier, const std::string&, uint64_t) override {}

    // The newest snapshot the analysis has published by `now`.
    void analyse(double now)
    {
        const double analysed = std::floor(now / hop) * hop;
        if (analysed == state.audio.analysisHostTime) return;
        state.audio.analysisHostTime = analysed;
        state.audio.activity = AudioActivityState::active;
        state.audio.energy = 0.7f;
        state.audio.bass = float(0.5 + 0.4 * std::sin(analysed * 12.0));
        state.audio.kickLikelihood = float(std::fmod(analysed * 2.0, 1.0) < 0.1 ? 0.9 : 0.1);
    }

    PerformanceSessionState state;
    VisualDocument document;
    std::vector<double> latencies;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void runOutputLatency(benchmark::State& state, const VisualSystemID& world, bool timesPasses)
{
    auto& gl = bench::device();
    gpu::setDefaultDevice(&gl);
    static bench::ShaderFolder shaders;
    MonotonicClock clock;
    MainExecutor executor(clock);
    OneScreen screens;
    const auto folder = std::filesystem::temp_directory_path() / ("velorama-latency-" + std::to_string(getpid()));
    DefaultsStore defaults(folder / "defaults.json");
    auto session = std::make_shared<AnalysedSession>(world);

    ProfessionalOutputControllerServices services{defaults, screens, clock, RenderingResolutionProfile::belowApple7};
    services.executor = &executor;
    MasterOutputRendererServices renderer{executor, clock};
    renderer.factory = &VisualBackendFactory::standard();
    renderer.shaders = shaders.path;
    installStandardPipelineSets(renderer.pipelineSetBuilders);
    services.renderer.emplace(std::move(renderer));
    auto output = std::make_unique<ProfessionalOutputController>(std::move(services));
    output->setSession(session);
    auto stage = std::make_shared<BenchStage>();
    output->registerSurface(stage);

    // Ticks at every refresh for `seconds`, polling the GPU in between as the render thread does.
    const auto run = [&](double seconds) {
        const double end = clock.now() + seconds;
        double nextTick = clock.now();
        while (clock.now() < end) {
            session->analyse(clock.now());
            gl.pollCommandQueues();
            executor.pump();
            if (clock.now() >= nextTick) {
                nextTick += refresh;
                if (nextTick < clock.now()) nextTick = clock.now() + refresh;   // a late tick is not repeated
                output->renderScheduledFrame();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    // The world builds and compiles its pipelines, then the measured run.
    run(3.0);
    session->latencies.clear();
    const auto skippedBefore = output->droppedFrameCount();
    double seconds = 0;
    bench::PassTimes passes(gl);
    if (timesPasses) passes.start();
    for (auto _ : state) {
        run(4.0);
        seconds += 4.0;
    }
    passes.stop();
    if (timesPasses) {
        const double presented = double(std::max<size_t>(session->latencies.size(), 1));
        passes.report(state, presented);
        passes.reportRuns(state, presented);
    }
    state.counters["p50Ms"] = percentile(session->latencies, 0.5);
    state.counters["p95Ms"] = percentile(session->latencies, 0.95);
    state.counters["framesPerSecond"] = double(session->latencies.size()) / std::max(seconds, 1e-9);
    state.counters["skippedTicks"] = double(output->droppedFrameCount() - skippedBefore);
    output.reset();
    gl.pollCommandQueues();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void BM_OutputLatency(benchmark::State& state, VisualSystemID world) { runOutputLatency(state, world, false); }
void BM_OutputLatencyPasses(benchmark::State& state, VisualSystemID world) { runOutputLatency(state, world, true); }

const bool registered = [] {
    // Neon Tunnel is a world near its budget at the economy tier; the other three carry the scene augmentation.
    for (const auto& world : {VisualSystemID::neonTunnel(), VisualSystemID::geometry(), VisualSystemID::feedbackBloom(),
                              VisualSystemID::tidalHorizon()}) {
        const std::string slug = world.rawValue().substr(world.rawValue().rfind('.') + 1);
        using Run = void (*)(benchmark::State&, VisualSystemID);
        const std::pair<std::string, Run> variants[] = {{"BM_OutputLatency/" + slug, BM_OutputLatency},
                                                        {"BM_OutputLatencyPasses/" + slug, BM_OutputLatencyPasses}};
        for (const auto& [name, run] : variants)
            benchmark::RegisterBenchmark(name.c_str(), run, world)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    return true;
}();

} // namespace
