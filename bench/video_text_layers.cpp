// Video and text layers of the output.
//
// BM_DecodeH264_720p: one 1280 × 720 H.264 clip (3 s at 30 frames a second,
//   made here from our own moving gradient) decoded and converted to upright
//   RGBA on one core, as the decode worker does. realtimeFactor = media
//   seconds per second of decoding. Budget: at least 2.
// BM_VideoLayerMainThreadFrame: the main thread's work for one 1280 × 720
//   video layer in one frame (the host's update: clock, player, the frame
//   taken from the worker and its upload recorded on the recording device).
//   Each timed frame has a new frame to show. Budget: under 0.2 ms.
// BM_RasterizeTextWithEffects: two lines at 96 points with an outline, a
//   shadow and a glow of radius 64 (the text label and the glow label), on the
//   calling thread, as the media worker draws them. Budget: under 8 ms.

#include "MediaBenchSupport.h"
#include "output/OutputMediaLayerHost.h"
#include "output/TextLayerAttributes.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/media/TextRasterizer.h"
#include "rendering/media/VideoDecoder.h"
#include "rendering/media/VideoPlayer.h"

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

// A 3 s 1280 × 720 H.264 clip of a moving gradient, made once per run.
const fs::path& benchClip()
{
    static const fs::path path = [] {
        const fs::path folder = fs::temp_directory_path() / ("velorama-bench-video-" + std::to_string(getpid()));
        fs::create_directories(folder / "Media");
        const fs::path clip = folder / "Media/clip.mp4";
        testing::VideoRecipe recipe = bench::movingGradientRecipe(1280, 720, 90);
        recipe.framesPerSecond = 30;
        recipe.codecArguments = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30";
        if (!testing::writeVideo(clip, recipe)) std::fprintf(stderr, "ffmpeg could not make the clip\n");
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("velorama-bench-video-" + std::to_string(getpid()))); });
        return clip;
    }();
    return path;
}

void BM_DecodeH264_720p(benchmark::State& state)
{
    double media = 0.0;
    double wall = 0.0;
    double cpu = 0.0;
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    VideoFrame frame;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpu();
        auto decoder = VideoDecoder::open(benchClip());
        if (!decoder) {
            state.SkipWithError("the clip cannot be opened");
            return;
        }
        int frames = 0;
        while (decoder->nextFrame(frame)) ++frames;
        benchmark::DoNotOptimize(frame.rgba.data());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpu() - cpuStart;
        media += frames / 30.0;
    }
    // Per second of wall time, and per second of this thread's own CPU time
    // (what one core gives when the machine is shared).
    state.counters["realtimeFactor"] = wall > 0 ? media / wall : 0.0;
    state.counters["realtimeFactorCpu"] = cpu > 0 ? media / cpu : 0.0;
}
BENCHMARK(BM_DecodeH264_720p)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VideoLayerMainThreadFrame(benchmark::State& state)
{
    gpu::RecordingDevice device;
    ManualClock clock{0.0};
    MainExecutor executor{clock};
    OutputMediaLayerHost host(device, executor, 1280, 720);
    VisualDocument document;
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.kind = VisualLayerKind::video;
    layer.media = MediaReference{};
    layer.media->relativePath = "clip.mp4";
    layer.media->durationSeconds = 3.0;
    document.layers = {layer};
    const fs::path root = benchClip().parent_path();
    const OutputMediaLayerHost::PlaybackControls controls;
    double t = 0.0;
    host.updateLayers(document, root, {}, controls, t);
    const auto& resource = *host.resources().at(layer.id);
    const double giveUp = monotonicNow() + 30.0;
    while (!resource.videoIsReady() && monotonicNow() < giveUp) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!resource.videoIsReady()) {
        state.SkipWithError("the video did not become ready");
        return;
    }
    int64_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One new frame due each timed frame: the worker has it decoded first.
        t += 1.0 / 30.0;
        const double limit = monotonicNow() + 1.0;
        while (!resource.videoPlayer()->isCaughtUp() && monotonicNow() < limit) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double before = resource.videoPlayer()->shownMediaTime();
        state.ResumeTiming();
        host.updateLayers(document, root, {}, controls, t);
        state.PauseTiming();
        shown += resource.videoPlayer()->shownMediaTime() != before;
        state.ResumeTiming();
    }
    state.counters["framesShownPerUpdate"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_VideoLayerMainThreadFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_RasterizeTextWithEffects(benchmark::State& state)
{
    TextRasterizer rasterizer;
    TextLayerContent content = TextLayerContent::defaultContent();
    content.text = "Velorama\nLive tonight";
    content.fontName = "DejaVu Sans";
    content.fontSize = 96;
    content.stroke = TextStrokeStyle{4, 0, 0, 0, 1};
    content.shadow = TextShadowStyle{12, 6, 6, 0, 0, 0, 0.6};
    content.glow = TextGlowStyle{64, 2, 0.2, 0.6, 1, 1};
    const TextRasterStyle text = textLayerAttributedString(content, false);
    const TextRasterStyle glow = textLayerAttributedString(content, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rasterizer.rasterize(text).picture.rgba.data());
        benchmark::DoNotOptimize(rasterizer.rasterize(glow).picture.rgba.data());
    }
}
BENCHMARK(BM_RasterizeTextWithEffects)->Unit(benchmark::kMillisecond);

} // namespace
