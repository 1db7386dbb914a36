// The whole frame the stage presents, per world, at 1280 × 720 on the GPU
// layer, in its three parts as the output renders them:
//
//   world   the world's fixed-step frame into its render target
//   post    the shared post-processing (trails, bloom, grade)
//   output  the upscale to the output size (none when the world is already at
//           it) and the output pass of the world's look, which grades and
//           converts to SDR in one as nothing reads the extended-range frame
//           (the stage window then shows the SDR picture as it is)
//
// At the economy tier, for a world whose look reads the picture under the
// pixel alone, the output pass finishes the world frame itself as the
// renderer does: the post stops after its eighth-size glow, and the output
// pass does the trails, glow and roll-off on its way to the look. A world that
// keeps its frame in a smaller picture of its own (ownPicture) hands that
// over as it does to the renderer: the output pass brings it up with its
// filtered read, and where nothing finishes the frame in the output the
// picture is scaled into the render target first (counted with the post).
//
// BM_StageFrame/<world>/<tier>: the three parts of one frame, each encoded,
//   executed and waited for, at the economy tier (0: every detail low, low
//   fluid grid) and the standard tier (1: medium details). Wall time is the
//   whole frame, encoding included; the counters worldMs, postMs and outputMs
//   are the parts' GPU times, and frameMs their sum.
//   Budget on llvmpipe: post at most 3 ms at the economy tier, and each
//   world's budget holds for the sum. Run with --benchmark_repetitions to read
//   medians; the machine's load goes in the report beside the figures.
//   With VELORAMA_STAGE_PICTURES set to a folder, each run leaves its last
//   SDR picture there as <world>-<tier>.rgba (8-bit RGBA rows, 1280 × 720),
//   so two builds' pictures can be compared; VELORAMA_STAGE_TRAILS sets the
//   worlds' trails parameter (0 for none) instead of each world's own, and
//   VELORAMA_STAGE_SILENCE, when set, plays the worlds silence instead of music.
// BM_StageFramePasses/<world>/<tier>: the same frames, each labelled pass
//   timed on its own, one counter per pass in milliseconds.
// BM_PostChain/<tier>: the shared post-processing alone over a fixed scene,
//   the figure its 3 ms economy budget is read from; at the economy tier as
//   the stage runs it when the output pass finishes the frame (the chain stops
//   after the glow).
// BM_PostChainWithoutTrails/<tier>: the same for a world whose trails are off.
// BM_PostChainFinished/<tier>: the whole chain to a finished frame, as it runs
//   where something else reads that frame (a transition, media layers, a look
//   that reads beside the pixel).

#include "PassTimes.h"
#include "WorldBenchSupport.h"

#include "model/catalog/VisualSystemID.h"
#include "output/InternalRenderConfiguration.h"
#include "output/OutputPostLook.h"
#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "output/OutputSpatialUpscaler.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/framework/VisualWorldSlug.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace velorama;

namespace {

constexpr int outputWidth = 1280, outputHeight = 720;

using Clockwork = std::chrono::steady_clock;

double millisecondsSince(Clockwork::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clockwork::now() - start).count();
}

VisualQualityTier tierOf(int64_t index) { return VisualQualityTier(std::clamp<int64_t>(index, 0, 3)); }

RenderSceneSettings settingsOf(VisualQualityTier tier)
{
    RenderSceneSettings settings;
    const RenderDetail detail = tier == VisualQualityTier::economy ? RenderDetail::low : RenderDetail::medium;
    settings.simulation = settings.particles = settings.geometry = settings.atmosphere = detail;
    return settings;
}

// The output's passes after the world and its post-processing, as the renderer
// makes them for a 1280 × 720 stage on the fixed path.
struct OutputPasses {
    std::shared_ptr<gpu::RenderPipelineState> post;
    // The passes that finish an economy frame, without and with trails, then
    // the same for a world's smaller picture; none where the output does not
    // finish the world frame.
    std::array<std::shared_ptr<gpu::RenderPipelineState>, 4> finishing;
    std::unique_ptr<OutputSpatialUpscaler> upscaler;
    std::shared_ptr<gpu::Texture> master, sdrTarget;
    OutputPostConstants constants{true, 0.6f, 0.8f, 0.5f, 0.7f};

    OutputPasses(int internalWidth, int internalHeight, int32_t look, bool finishes)
        : post(makePostPipeline(bench::device(), {look, true}))
    {
        auto& gl = bench::device();
        if (finishes)
            for (const bool scaled : {false, true})
                for (const bool trails : {false, true})
                    finishing[(trails ? 1 : 0) + (scaled ? 2 : 0)] =
                        makeEconomyPostPipeline(gl, look, trails, std::nullopt, VramaShaderCache::shared(), scaled);
        upscaler = std::make_unique<OutputSpatialUpscaler>(gl, internalWidth, internalHeight, outputWidth, outputHeight,
                                                           OutputReconstructionPreference::metalFXSpatial);
        const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        auto make = [&](gpu::PixelFormat format, const char* label) {
            return gl.makeTexture(gpu::TextureDescriptor::texture2D(format, outputWidth, outputHeight, usage, label));
        };
        master = make(gpu::PixelFormat::rgba16Float, "master");
        sdrTarget = make(outputSDRPixelFormat, "sdr");
    }

    void encode(const std::shared_ptr<gpu::Texture>& world, gpu::CommandBuffer& buffer)
    {
        const auto picture = upscaler->upscaled(world, master, buffer);
        encodeSDRPost(buffer, post, picture, world, sdrTarget, constants);
    }

    void encode(const VisualPostProcessFinish& finish, bool scaled, gpu::CommandBuffer& buffer)
    {
        encodeEconomySDRPost(buffer, finishing[(finish.history ? 1 : 0) + (scaled ? 2 : 0)], finish, sdrTarget,
                             constants);
    }
};

struct StageFrame {
    ManualClock clock{100.0};
    std::shared_ptr<gpu::CommandQueue> queue = bench::device().makeCommandQueue("stage frame");
    VisualQualityTier tier;
    RenderSceneSettings settings;
    InternalRenderConfiguration configuration;
    std::unique_ptr<GeneratedVisualBackend> world;
    std::unique_ptr<SharedVisualPostProcessor> post;
    std::unique_ptr<VisualPostProcessHistory> history;
    std::unique_ptr<OutputPasses> output;
    std::shared_ptr<gpu::Texture> scene, treated;
    double time = 10.0;
    double worldMs = 0, postMs = 0, outputMs = 0;

    StageFrame(const VisualSystemID& id, VisualQualityTier quality)
        : tier(quality), settings(settingsOf(quality)),
          configuration(InternalRenderConfiguration::forQualityTier(outputWidth, outputHeight, quality))
    {
        auto& gl = bench::device();
        const FluidFieldDetail fluid =
            quality == VisualQualityTier::economy ? FluidFieldDetail::low : FluidFieldDetail::performance;
        const VisualBackendRequest request{gl,       id,    quality, settings, fluid, bench::library(),
                                           configuration.width, configuration.height, clock, nullptr};
        world = VisualBackendFactory::standard().make(request);
        world->acceptOwnPicture();
        world->reset(visualWorldSeed(world->systemID()));
        post = std::make_unique<SharedVisualPostProcessor>(gl, configuration.width, configuration.height, quality);
        history = std::make_unique<VisualPostProcessHistory>(gl, uint32_t(configuration.width),
                                                             uint32_t(configuration.height), quality);
        const int32_t look = postLookIndex(id);
        const bool finishes = post->isEconomyChain() && !postLookReadsAroundPixel(look) &&
                              configuration.width == outputWidth && configuration.height == outputHeight;
        output = std::make_unique<OutputPasses>(configuration.width, configuration.height, look, finishes);
        const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        auto make = [&](const char* label) {
            return gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float,
                                                                    uint32_t(configuration.width),
                                                                    uint32_t(configuration.height), usage, label));
        };
        scene = make("scene");
        treated = make("treated");
    }

    // One part in a command buffer of its own: its GPU time from the buffer's
    // timestamps (the wall time from the commit where the device gives none).
    bool part(const std::function<void(gpu::CommandBuffer&)>& encode, double& milliseconds)
    {
        auto buffer = queue->makeCommandBuffer();
        encode(*buffer);
        const auto start = Clockwork::now();
        buffer->commit();
        const bool done = buffer->waitUntilCompleted(60);
        const double span = (buffer->gpuEndTime() - buffer->gpuStartTime()) * 1000.0;
        milliseconds = span > 0 ? span : millisecondsSince(start);
        return done;
    }

    bool frame()
    {
        time += 1.0 / 60.0;
        VisualFrameInput input = bench::musicInput(time);
        if (const char* silence = std::getenv("VELORAMA_STAGE_SILENCE"); silence && *silence) {
            input.audio = {};
            input.audio.activity = AudioActivityState::silent;
            input.musicalDynamics = {};
            input.clock = {};
        }
        input.rendering = settings;
        input.systemID = world->systemID();
        if (const char* trails = std::getenv("VELORAMA_STAGE_TRAILS"); trails && *trails)
            input.parameters = {{"trails", std::atof(trails)}};
        bool done = part([&](gpu::CommandBuffer& b) { world->encodeFixedStepFrame(input, scene, b, time, 1.0 / 60.0); },
                         worldMs);
        std::optional<VisualPostProcessFinish> finish;
        const auto own = world->leftTargetAlone() ? world->ownPicture() : nullptr;
        done = part([&](gpu::CommandBuffer& b) {
                   const bool flipped = world->requiresPresentationYFlip();
                   if (output->finishing[0]) {
                       finish = post->encodeUnfinishedFrame(own ? own : scene, input, tier, false, flipped, *history, b);
                   } else {
                       if (own) output->upscaler->encode(own, scene, b);
                       post->encodeFrame(scene, input, tier, false, flipped, *history, treated, b);
                   }
               },
                    postMs) && done;
        done = part([&](gpu::CommandBuffer& b) {
                   if (finish)
                       output->encode(*finish, own != nullptr, b);
                   else
                       output->encode(treated, b);
               },
                    outputMs) && done;
        return done;
    }
};

// The world's stage frame at the benchmark's tier, past the first frames (the
// software rasteriser builds its code for every pass on them); none, with the
// benchmark skipped, when the world cannot be built.
std::unique_ptr<StageFrame> warmedFrame(benchmark::State& state, const VisualSystemID& id)
{
    std::unique_ptr<StageFrame> frame;
    try {
        frame = std::make_unique<StageFrame>(id, tierOf(state.range(0)));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) frame->frame();
    return frame;
}

void BM_StageFrame(benchmark::State& state, VisualSystemID id)
{
    const auto frame = warmedFrame(state, id);
    if (!frame) return;
    double world = 0, post = 0, output = 0;
    for (auto _ : state) {
        if (!frame->frame()) {
            state.SkipWithError("the GPU did not finish");
            return;
        }
        world += frame->worldMs;
        post += frame->postMs;
        output += frame->outputMs;
    }
    if (const char* folder = std::getenv("VELORAMA_STAGE_PICTURES"); folder && *folder) {
        const auto bytes = bench::device().readPixels(*frame->output->sdrTarget);
        std::ofstream(std::filesystem::path(folder) / (std::string(visualWorldSlug(id)) + "-" +
                                                       std::to_string(state.range(0)) + ".rgba"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["worldMs"] = world / n;
    state.counters["postMs"] = post / n;
    state.counters["outputMs"] = output / n;
    state.counters["frameMs"] = (world + post + output) / n;
}

// BM_StageFramePasses/<world>/<tier>: the same frames with every labelled pass
// timed on its own (the device waits for each), one counter per pass, so the
// frame's cost can be read pass by pass.
void BM_StageFramePasses(benchmark::State& state, VisualSystemID id)
{
    const auto frame = warmedFrame(state, id);
    if (!frame) return;
    bench::PassTimes passes(bench::device());
    passes.start();
    for (auto _ : state) {
        if (!frame->frame()) {
            state.SkipWithError("the GPU did not finish");
            return;
        }
    }
    passes.stop();
    passes.report(state, double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

// Every world a dedicated renderer of this build plays (the 2-D stand-in scenes excluded).
const bool registered = [] {
    auto& factory = VisualBackendFactory::standard();
    for (size_t k = 0; k < visualBackendKindCount; ++k) {
        const auto kind = VisualBackendKind(k);
        if (kind == VisualBackendKind::scene2D || kind == VisualBackendKind::sceneAugmented || !factory.isInstalled(kind))
            continue;
        for (const auto& id : VisualBackendFactory::worldsOf(kind))
            for (const auto& [family, run] : {std::pair{"BM_StageFrame/", &BM_StageFrame},
                                              std::pair{"BM_StageFramePasses/", &BM_StageFramePasses}}) {
                const std::string name = family + std::string(visualWorldSlug(id));
                benchmark::RegisterBenchmark(name.c_str(), run, id)
                    ->Arg(0)
                    ->Arg(1)
                    ->Iterations(8)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
    }
    return true;
}();

// A bright output-size scene for the post to read, a target for its finished
// frame and the queue both are drawn on.
struct PostScene {
    std::shared_ptr<gpu::Texture> scene, treated;
    std::shared_ptr<gpu::CommandQueue> queue;
};

PostScene makePostScene(benchmark::State& state, const char* queueLabel)
{
    auto& gl = bench::device();
    const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
    auto make = [&](const char* label) {
        return gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, outputWidth,
                                                                outputHeight, usage, label));
    };
    PostScene made{make("scene"), make("treated"), gl.makeCommandQueue(queueLabel)};
    auto clear = made.queue->makeCommandBuffer();
    clearTexture(made.scene, *clear, 1.5);
    bench::finish(*clear, state);
    return made;
}

void timePostChain(benchmark::State& state, double trails, bool finished)
{
    auto& gl = bench::device();
    const auto tier = tierOf(state.range(0));
    SharedVisualPostProcessor post(gl, outputWidth, outputHeight, tier);
    VisualPostProcessHistory history(gl, outputWidth, outputHeight, tier);
    const auto [scene, treated, queue] = makePostScene(state, "post chain");
    VisualFrameInput input = bench::musicInput(10.0);
    input.systemID = VisualSystemID::geometry();
    input.parameters = {{"trails", trails}, {"glow", 0.7}};
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        if (finished || !post.encodeUnfinishedFrame(scene, input, tier, false, false, history, *buffer))
            post.encodeFrame(scene, input, tier, false, false, history, treated, *buffer);
        bench::finish(*buffer, state);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
}

void BM_PostChain(benchmark::State& state) { timePostChain(state, 0.6, false); }
BENCHMARK(BM_PostChain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostChainWithoutTrails(benchmark::State& state) { timePostChain(state, 0.0, false); }
BENCHMARK(BM_PostChainWithoutTrails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostChainFinished(benchmark::State& state) { timePostChain(state, 0.6, true); }
BENCHMARK(BM_PostChainFinished)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();


} // namespace

// BM_EconomyFinish/<path>/<look>: the post and the output pass of one economy
// frame at 1280 × 720 over a fixed scene, neon tunnel's post, each frame
// encoded, executed and waited for (wall time): 0 the post's whole chain
// writing the finished frame and the history, then the look's SDR post
// reading it; 1 the post stopping after the glow and the output pass
// finishing the frame itself, the history its second target; 2 as 1 for a
// world whose trails are off (no history read or written). The look is the
// output's: 2 neon tunnel's, 0 the neutral grade of most worlds.
void BM_EconomyFinish(benchmark::State& state)
{
    auto& gl = bench::device();
    const bool folded = state.range(0) >= 1;
    SharedVisualPostProcessor post(gl, outputWidth, outputHeight, VisualQualityTier::economy);
    VisualPostProcessHistory history(gl, outputWidth, outputHeight, VisualQualityTier::economy);
    OutputPasses output(outputWidth, outputHeight, int32_t(state.range(1)), true);
    const auto [scene, treated, queue] = makePostScene(state, "economy finish");
    VisualFrameInput input = bench::musicInput(10.0);
    input.systemID = VisualSystemID::neonTunnel();
    input.parameters = {{"trails", state.range(0) == 2 ? 0.0 : 0.6}, {"glow", 0.7}};
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        if (folded) {
            if (const auto finish =
                    post.encodeUnfinishedFrame(scene, input, VisualQualityTier::economy, false, false, history, *buffer))
                output.encode(*finish, false, *buffer);
        } else {
            post.encodeFrame(scene, input, VisualQualityTier::economy, false, false, history, treated, *buffer);
            output.encode(treated, *buffer);
        }
        bench::finish(*buffer, state);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_EconomyFinish)
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
