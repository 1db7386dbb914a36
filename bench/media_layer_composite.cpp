// The output's media layers at 1280 × 720 on llvmpipe: eight layers (seven
// JPEG pictures and a GIF, 512 × 512 each) over a world.
//
// BM_MediaLayerUpdate: the host's per-frame update of the eight unchanged
//   layers (CPU). Budget: under 50 µs with no allocation (allocationsPerUpdate).
// BM_MediaComposite: the composite of the eight layers: CPU time to encode it
//   (encodeUs, budget 0.5 ms) and the wall time for the GPU to run it
//   (manual time, budget 10 ms); passes per frame (one raster and one
//   composite a layer at most; unchanged layers are not rastered again and
//   normal layers share one composite pass). BM_MediaCompositePlainWorld: the
//   world alone adds no pass.
// BM_GIFFrameDecode: one 512 × 512 GIF frame composed and converted on the
//   calling thread (the media worker's work). Budget: under 5 ms.

#include "composition/model/AnimatedPictureReader.h"
#include "OutputBenchSupport.h"
#include "output/MasterOutputRenderer.h"
#include "output/OutputMediaLayerHost.h"
#include "output/VisualBackendFactory.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace velorama;

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
constexpr int side = 512;

// The media folder: seven JPEG gradients and a four-frame noisy GIF.
struct MediaFolder {
    // The process id keeps two benchmark processes running at once from sharing a folder, which
    // the first to finish would delete.
    fs::path path = fs::temp_directory_path() / ("velorama-bench-media-" + std::to_string(getpid()));
    MediaFolder()
    {
        fs::create_directories(path);
        for (int i = 0; i < 7; ++i) writeJpeg(path / ("p" + std::to_string(i) + ".jpg"), i);
        writeGif(path / "a.gif");
    }
    ~MediaFolder()
    {
        // The overload with an error code does not report a failed removal by throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    static void writeJpeg(const fs::path& file, int seed)
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        // libjpeg reports errors through this manager, even from jpeg_create_compress, so it has
        // to be in place before that call.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, out);
        info.image_width = side;
        info.image_height = side;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so this call must come after
        // in_color_space is set.
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        std::vector<uint8_t> row(side * 3);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // The seed shifts red by 20 and blue by 1 per file, so the seven pictures differ.
                // Sums wrap at 256: x = 511 with seed 6 gives 255 + 120 = 375, stored as 119.
                row[size_t(x) * 3] = uint8_t(x / 2 + seed * 20);
                row[size_t(x) * 3 + 1] = uint8_t(y / 2);
                row[size_t(x) * 3 + 2] = uint8_t((x ^ y) + seed);
            }
            // libjpeg takes an array of row pointers. One row is passed at a time, so the address
            // of a single pointer is enough, and the row buffer can be used again for the next y.
            JSAMPROW line = row.data();
            jpeg_write_scanlines(&info, &line, 1);
        }
        // Finishing writes out what the compressor still holds, so it must come before the file is
        // closed. libjpeg leaves closing the file to the caller.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(out);
    }
    static void writeGif(const fs::path& file)
    {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
        std::vector<GifColorType> colours(256);
        for (int i = 0; i < 256; ++i) colours[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        // Graphics control extensions belong to GIF89, and the version has to be chosen before the
        // screen descriptor writes the header.
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, side, side, 8, 0, map);
        // The generator starts from a fixed value, so each run writes the same pixels. It is not
        // reset between frames, so the noise goes on from one frame into the next.
        uint32_t noise = 1;
        std::vector<GifPixelType> line(side);
        for (int frame = 0; frame < 4; ++frame) {
            GraphicsControlBlock control{};
            // GIF delays count hundredths of a second, so each frame lasts 0.1 s.
            control.DelayTime = 10;
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            // The extension applies to the image that follows it, so it is written before the
            // image descriptor. The conversion fills the four bytes and returns their count.
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)), extension);
            // Without a local colour map the frame uses the global one from the screen descriptor.
            EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
            for (int y = 0; y < side; ++y) {
                // The multiplication wraps at 32 bits, and the top eight bits become the palette
                // index, 0 to 255. Noise like this compresses badly, which leaves the decoder with
                // a lot of data for each frame.
                for (auto& p : line) p = GifPixelType((noise = noise * 1103515245u + 12345u) >> 24);
                EGifPutLine(gif, line.data(), side);
            }
        }
        EGifCloseFile(gif, &error);
        // giflib made its own copy of the map for the screen descriptor, so this one still belongs
        // to the caller.
        GifFreeMapObject(map);
    }
};

const MediaFolder& mediaFolder()
{
    // Built on the first call and removed when the program exits, so the encoding of the files is
    // not repeated for each benchmark.
    static const MediaFolder folder;
    return folder;
}

VisualDocument mediaDocument(bool withMedia)
{
    VisualDocument document;
    VisualLayer world;
    world.id = Uuid::random();
    document.layers.push_back(world);
    // Without media the document holds the world layer alone, which gives the baseline for the
    // composite.
    if (!withMedia) return document;
    for (int i = 0; i < 8; ++i) {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.kind = i < 7 ? VisualLayerKind::image : VisualLayerKind::animatedImage;
        // The reference must exist before its fields are filled in through the arrow below.
        layer.media = MediaReference{};
        layer.media->relativePath = i < 7 ? "p" + std::to_string(i) + ".jpg" : "a.gif";
        layer.media->pixelWidth = side;
        layer.media->pixelHeight = side;
        // Positions run from 0.1 for the first picture to 0.8 for the GIF, and zIndex from 1 to 8
        // in the same order.
        layer.transform.positionX = 0.1 + 0.1 * i;
        layer.transform.scaleX = layer.transform.scaleY = 0.3;
        layer.transform.opacity = 0.8;
        layer.zIndex = i + 1;
        document.layers.push_back(layer);
    }
    return document;
}

// The members depend on their order. The executor is built from the clock, so the clock stands
// before it, and the device comes first so that it is destroyed last. The renderer's services
// point at the factory in this object, which therefore has to outlive the renderer.
struct Stage {
    std::unique_ptr<gpu::GlDevice> device;
    ManualClock clock{100.0};
    MainExecutor executor{clock};
    VisualBackendFactory factory;
    bench::StandInShaderFolder shaders;
    std::unique_ptr<MasterOutputRenderer> renderer;

    Stage()
    {
        // The last argument 0 leaves a value already set in the environment alone, so another
        // video driver can still be chosen from outside.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = gpu::GlDevice::createHeadless();
        // Set before the renderer is created and cleared only after it is gone.
        gpu::setDefaultDevice(device.get());
        // Each backend kind gets the same plain ClearWorld, so the kind the chosen visual system
        // asks for makes no difference here.
        for (size_t k = 0; k < visualBackendKindCount; ++k)
            factory.install(VisualBackendKind(k), [](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
                return std::make_unique<bench::ClearWorld>(r);
            });
        MasterOutputRendererServices services{executor, clock};
        services.factory = &factory;
        services.shaders = shaders.path;
        renderer = std::make_unique<MasterOutputRenderer>(std::move(services), 1280, 720, VisualQualityTier::ultra, 720,
                                                          false, OutputReconstructionPreference::automatic,
                                                          RenderSceneSettings{}, FluidFieldDetail::detailed,
                                                          VisualSystemID::galaxyCore());
    }
    ~Stage()
    {
        // The renderer goes while the default device is still set; the device itself is destroyed
        // afterwards with the members.
        renderer.reset();
        gpu::setDefaultDevice(nullptr);
    }
    // Updates until every layer has its picture (bounded).
    bool load(const VisualDocument& document)
    {
        // The deadline uses the steady clock rather than the stage's manual clock, so it passes
        // after 30 real seconds.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            renderer->mediaHost().updateLayers(document, mediaFolder().path, {}, {}, clock.now());
            executor.pump();
            // Starts as true, so an empty set of resources counts as loaded at once. Otherwise a
            // single layer without a texture is enough for another pass after a millisecond.
            bool ready = true;
            for (const auto& [id, r] : renderer->mediaHost().resources()) ready = ready && r->contentNode()->texture;
            if (ready) return true;
            usleep(1000);
        }
        return false;
    }
};

void BM_MediaLayerUpdate(benchmark::State& state)
{
    Stage stage;
    const VisualDocument document = mediaDocument(true);
    if (!stage.load(document)) {
        state.SkipWithError("pictures never arrived");
        return;
    }
    auto& host = stage.renderer->mediaHost();
    const std::optional<fs::path> root = mediaFolder().path;
    const OutputMediaLayerHost::LayerProperties properties;
    const OutputMediaLayerHost::PlaybackControls controls;
    double t = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read right before and right after the update, so allocations made
        // elsewhere in the loop do not count.
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        host.updateLayers(document, root, properties, controls, t += 0.001);   // within the GIF's first frame
        allocations += velorama::testing::allocationsOnThisThread() - before;
    }
    state.counters["allocationsPerUpdate"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_MediaLayerUpdate)->Unit(benchmark::kMicrosecond);

void runComposite(benchmark::State& state, bool withMedia)
{
    Stage stage;
    const VisualDocument document = mediaDocument(withMedia);
    if (!stage.load(document)) {
        state.SkipWithError("pictures never arrived");
        return;
    }
    auto& renderer = *stage.renderer;
    auto world = stage.device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 1280, 720, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "world"));
    // The first frame rasterises every layer and readies the pipelines: it is
    // reported on its own (firstFrameMs), the loop measures the frames after it.
    const auto warm = std::chrono::steady_clock::now();
    {
        renderer.mediaHost().updateLayers(document, mediaFolder().path, {}, {}, stage.clock.now());
        // Each composite, here and in the loop, follows the same order: update the layers, hide
        // their nodes, then encode.
        renderer.hideMediaLayerNodes();
        auto buffer = renderer.queue()->makeCommandBuffer("media composite");
        auto result = renderer.compositeLayers(world, document, {}, *buffer);
        // The passes are counted once encoding is complete and before the buffer is committed.
        state.counters["firstFramePasses"] = double(buffer->passes().size());
        buffer->commit();
        buffer->waitUntilCompleted(60);
        benchmark::DoNotOptimize(result);
    }
    // Covers the whole block above: update, encoding, commit and wait.
    state.counters["firstFrameMs"] = 1e3 * Seconds(std::chrono::steady_clock::now() - warm).count();
    double encodeSeconds = 0.0;
    size_t passes = 0;
    for (auto _ : state) {
        renderer.mediaHost().updateLayers(document, mediaFolder().path, {}, {}, stage.clock.now());
        renderer.hideMediaLayerNodes();
        auto buffer = renderer.queue()->makeCommandBuffer("media composite");
        // The clock starts after the update and the new command buffer, so neither is part of the
        // reported times.
        const auto start = std::chrono::steady_clock::now();
        auto result = renderer.compositeLayers(world, document, {}, *buffer);
        const auto encoded = std::chrono::steady_clock::now();
        passes += buffer->passes().size();
        buffer->commit();
        buffer->waitUntilCompleted(60);
        const auto done = std::chrono::steady_clock::now();
        encodeSeconds += Seconds(encoded - start).count();
        // The manual time runs from the start of encoding to the end of the wait, so it includes
        // the encoding that encodeUs also reports separately.
        state.SetIterationTime(Seconds(done - start).count());
        benchmark::DoNotOptimize(result);
    }
    // The mean in microseconds: 0.015 s over 30 frames would show as 500.
    state.counters["encodeUs"] = 1e6 * encodeSeconds / double(state.iterations());
    state.counters["passesPerFrame"] = double(passes) / double(state.iterations());
}

void BM_MediaComposite(benchmark::State& state) { runComposite(state, true); }
// With manual time the library reports what SetIterationTime was given. The iteration count is
// fixed at 30, so the library does not search for one by running the function again with a new
// Stage.
BENCHMARK(BM_MediaComposite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
void BM_MediaCompositePlainWorld(benchmark::State& state) { runComposite(state, false); }
BENCHMARK(BM_MediaCompositePlainWorld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_GIFFrameDecode(benchmark::State& state)
{
    auto reader = AnimatedPictureReader::open(mediaFolder().path / "a.gif");
    if (!reader) {
        state.SkipWithError("no GIF");
        return;
    }
    size_t frame = 0;
    for (auto _ : state) {
        auto picture = reader->frame(frame);   // the next frame, going on from the composed screen
        // Goes 0, 1, 2, 3 and back to 0, so each request except the wrap asks for the frame after
        // the last one. The remainder needs a reader with at least one frame.
        frame = (frame + 1) % reader->frameCount();
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_GIFFrameDecode)->Unit(benchmark::kMillisecond);

} // namespace
