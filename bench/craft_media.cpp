// Craft media slots on llvmpipe.
//
// BM_CraftMovieDecode1080p: a 2 s 1920 × 1080 H.264 clip at 60 frames a second
//   (made here from our own moving gradient) decoded and converted to RGBA on
//   one core, as the movie source's decode thread does. realtimeFactorCpu =
//   media seconds per second of that thread's CPU. Budget: at least 1.
// BM_CraftMovieSlotMainThread: the main thread's work for one slot per frame
//   while that clip plays (the slot resolution, the movie source's step, the
//   frame taken from the decode thread and the results pumped off the main
//   loop), paced at 60 frames a second. Budget: under 0.2 ms.
// BM_CraftCaptionReady: a 112-point caption with a glow and a shadow, from the
//   slot's request until its texture is swapped in on the main thread.
//   Budget: under 20 ms.

#include "MediaBenchSupport.h"
#include "craft/model/CraftDocument.h"
#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "craft/renderer/CraftTextCaption.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/media/VideoDecoder.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

const fs::path& benchClip()
{
    static const fs::path path = [] {
        const fs::path folder = fs::temp_directory_path() / ("velorama-bench-craft-media-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path clip = folder / "clip.mp4";
        testing::VideoRecipe recipe = bench::movingGradientRecipe(1920, 1080, 120);
        recipe.framesPerSecond = 60;
        recipe.codecArguments = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60";
        if (!testing::writeVideo(clip, recipe)) std::fprintf(stderr, "ffmpeg could not make the clip\n");
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("velorama-bench-craft-media-" + std::to_string(getpid()))); });
        return clip;
    }();
    return path;
}

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_CraftMovieDecode1080p(benchmark::State& state)
{
    double media = 0, cpu = 0;
    VideoFrame frame;
    for (auto _ : state) {
        const double start = threadCpu();
        auto decoder = VideoDecoder::open(benchClip());
        if (!decoder) {
            state.SkipWithError("the clip cannot be opened");
            return;
        }
        int frames = 0;
        while (decoder->nextFrame(frame)) ++frames;
        benchmark::DoNotOptimize(frame.rgba.data());
        cpu += threadCpu() - start;
        media += frames / 60.0;
    }
    state.counters["realtimeFactorCpu"] = cpu > 0 ? media / cpu : 0.0;
}
BENCHMARK(BM_CraftMovieDecode1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

struct SlotSetup {
    std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    MainExecutor main;
    std::shared_ptr<CraftMediaWorker> worker = std::make_shared<CraftMediaWorker>(*device, main);
    std::shared_ptr<gpu::Texture> empty = craftGraphFrame::makeEmptyTexture(*device);
    std::unique_ptr<CraftMediaTextureProvider> provider =
        std::make_unique<CraftMediaTextureProvider>(*device, empty, CraftMediaServices{worker, systemClock(), {}});
    ~SlotSetup()
    {
        provider.reset();
        worker.reset();
        main.pump();
    }
};

void BM_CraftMovieSlotMainThread(benchmark::State& state)
{
    SlotSetup setup;
    CraftDocument document = CraftDocument::make();
    CraftNode node = CraftNode::make(CraftNodeKind::media);
    CraftMediaAsset asset;
    asset.id = Uuid::random();
    asset.typeIdentifier = "video/mp4";
    node.mediaAssetID = asset.id;
    document.nodes.push_back(node);
    document.media.push_back(asset);
    const std::map<Uuid, fs::path> locations{{asset.id, benchClip()}};
    CraftSlotRequest request;
    request.nodeID = node.id;
    request.document = &document;
    request.mediaLocations = &locations;

    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // Warm up: the movie opens and its first seek lands.
    while (seconds() < 1.0) {
        request.playhead = CraftTime::fromSeconds(std::fmod(seconds(), 1.9));
        setup.main.pump();
        setup.provider->resolveTexture(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    int frames = 0, fresh = 0;
    std::shared_ptr<gpu::Texture> last;
    for (auto _ : state) {
        request.playhead = CraftTime::fromSeconds(std::fmod(seconds(), 1.9));
        setup.main.pump();
        auto texture = setup.provider->resolveTexture(request);
        fresh += texture != last;
        last = texture;
        ++frames;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
        state.ResumeTiming();
    }
    state.counters["newFrameShare"] = frames ? double(fresh) / frames : 0.0;
}
BENCHMARK(BM_CraftMovieSlotMainThread)->Unit(benchmark::kMicrosecond)->Iterations(240);

void BM_CraftCaptionReady(benchmark::State& state)
{
    SlotSetup setup;
    CraftNode node = CraftNode::make(CraftNodeKind::text);
    node.text = "VELORAMA";
    CraftTextStyle style;
    style.glow = TextGlowStyle{24, 1, 0.3, 0.6, 1, 1};
    style.shadow = TextShadowStyle{8, 4, -6, 0, 0, 0, 0.8};
    int n = 0;
    for (auto _ : state) {
        style.red = (n++ % 100) / 100.0;   // a new key every time
        node.textStyle = style;
        const std::string key = craftCaption::key(node);
        setup.provider->textTexture(node);
        while (setup.provider->cachedTextKey() != key) {
            setup.main.pump();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}
BENCHMARK(BM_CraftCaptionReady)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
