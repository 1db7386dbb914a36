// velorama-thumbnails: renders the Look list's pictures. Each world of the
// thumbnail table that the backend factory draws with a renderer of its own
// is built headless on the software rasteriser at 128 × 84, reset to its
// world seed and driven for 4 seconds (240 fixed steps of 1/60 s) by a
// synthesised kick train at 120 BPM; the last frame, after the shared post
// processing, is written as "DirectLook-<asset>.jpg" (JPEG quality 85).
// Worlds still played by the 2-D stand-in (no row of their own, or a renderer
// that cannot be built yet, as the output then falls back to it) are skipped
// until their renderer lands. The same build writes the same bytes: nothing depends on the clock
// or on chance.
//
// Run by hand after a world's look changes, and commit the files:
//   SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 build/tools/velorama-thumbnails/velorama-thumbnails
// Options: --output DIR (default: the source tree's resources/looks),
//          --world ID (repeatable: only these worlds), --frames N (default 240).

#include "app/workspace/DirectLookThumbnail.h"
#include "app/workspace/DirectLookViewModel.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/ResourceLocator.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

using namespace velorama;

namespace {

constexpr int width = 128, height = 84;
constexpr double step = 1.0 / 60.0;
constexpr int jpegQuality = 85;

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ff;
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : (sign ? -INFINITY : INFINITY);
    const uint32_t bits = sign | uint32_t(exponent - 15 + 127) << 23 | mantissa << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Linear light to an sRGB code, as the window's sRGB framebuffer would store it.
uint8_t srgbCode(float linear)
{
    if (!std::isfinite(linear)) return 0;
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255.0f));
}

// A kick drum on every beat at 120 BPM: a sharp low-end hit that decays in
// about a tenth of a second, over a steady quiet bed.
VisualFrameInput kickTrain(const VisualSystemID& world, double time)
{
    const double beats = time * 2.0;
    const double sinceKick = (beats - std::floor(beats)) * 0.5;
    const float kick = float(std::exp(-sinceKick / 0.11));
    VisualFrameInput input;
    input.systemID = world;
    input.rendering.simulation = input.rendering.particles = RenderDetail::medium;
    input.rendering.geometry = input.rendering.atmosphere = RenderDetail::medium;
    input.audio.activity = AudioActivityState::active;
    input.audio.bass = 0.25f + 0.7f * kick;
    input.audio.mid = 0.3f + 0.15f * kick;
    input.audio.treble = 0.2f;
    input.audio.energy = 0.45f + 0.45f * kick;
    input.audio.rms = 0.2f + 0.3f * kick;
    input.audio.kickLikelihood = kick;
    input.audio.transient = sinceKick < step ? 1.0f : 0.5f * kick;
    for (size_t i = 0; i < input.audio.spectrum.size(); ++i)
        input.audio.spectrum[i] = (i < 6 ? 0.3f + 0.7f * kick : 0.25f) / (1.0f + float(i) * 0.08f);
    for (size_t i = 0; i < input.audio.waveform.size(); ++i)
        input.audio.waveform[i] = kick * float(std::sin(double(i) * 0.12));
    input.musicalDynamics.bandDrive = {0.3f + 0.6f * kick, 0.35f, 0.25f, 0.3f + 0.4f * kick};
    input.musicalDynamics.rhythmDrive = {kick, 0.3f, 0.2f, 0.5f * kick};
    input.clock.bpm = 120.0;
    input.clock.beatIndex = int64_t(std::floor(beats));
    input.clock.barIndex = input.clock.beatIndex / 4;
    input.clock.beatPhase = float(beats - std::floor(beats));
    input.clock.barPhase = float(std::fmod(beats, 4.0) / 4.0);
    input.clock.confidence = 1.0f;
    input.intensity = 0.7f;
    return input;
}

bool writeJpeg(const std::filesystem::path& file, const std::vector<uint8_t>& rgb)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, jpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer), std::streamsize(size));
    std::free(buffer);
    return bool(out);
}

enum class Outcome { drawn, standIn, failed };

// Renders one world. standIn (with the reason) when its renderer cannot be
// built: the output plays it with the 2-D stand-in then.
Outcome render(gpu::GlDevice& device, const std::shared_ptr<GeneratedVisualPipelineLibrary>& pipelines,
               const VisualSystemID& world, int frames, std::vector<uint8_t>& rgb, std::string& reason)
{
    RenderSceneSettings settings;
    settings.simulation = settings.particles = settings.geometry = settings.atmosphere = RenderDetail::medium;
    const VisualQualityTier tier = VisualQualityTier::standard;
    ManualClock clock(0.0);
    std::unique_ptr<GeneratedVisualBackend> backend;
    try {
        std::shared_ptr<const void> assets;
        if (const auto* prepare = VisualBackendFactory::standard().assetStep(world)) {
            std::stop_source never;
            assets = (*prepare)(VisualBackendAssetRequest{device, world, tier, settings, FluidFieldDetail::performance},
                                never.get_token());
        }
        const VisualBackendRequest request{device, world, tier, settings, FluidFieldDetail::performance, pipelines,
                                           width, height, clock, assets};
        backend = VisualBackendFactory::standard().make(request);
    } catch (const std::exception& e) {
        reason = e.what();
        return Outcome::standIn;
    }
    SharedVisualPostProcessor post(device, width, height, tier);
    VisualPostProcessHistory history(device, width, height, tier);
    auto queue = device.makeCommandQueue("thumbnails");
    const auto usage = gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead;
    auto scene = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height, usage));
    auto treated = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height, usage));
    backend->reset(visualWorldSeed(world));
    double time = 0.0;
    for (int frame = 0; frame < frames; ++frame) {
        clock.advance(step);
        time += step;
        const VisualFrameInput input = kickTrain(world, time);
        auto buffer = queue->makeCommandBuffer("thumbnail frame");
        backend->encodeFixedStepFrame(input, scene, *buffer, time, step);
        post.encodeFrame(scene, input, tier, false, backend->requiresPresentationYFlip(), history, treated, *buffer);
        buffer->commit();
        if (!buffer->waitUntilCompleted(60.0)) {
            reason = "the GPU did not finish a frame";
            return Outcome::failed;
        }
    }
    const auto bytes = device.readPixels(*treated);
    rgb.assign(size_t(width) * height * 3, 0);
    for (size_t p = 0; p < size_t(width) * height && p * 8 + 6 <= bytes.size(); ++p)
        for (size_t c = 0; c < 3; ++c) {
            uint16_t h;
            std::memcpy(&h, bytes.data() + p * 8 + c * 2, 2);
            rgb[p * 3 + c] = srgbCode(halfToFloat(h));
        }
    return Outcome::drawn;
}

int usage()
{
    std::cerr << "usage: velorama-thumbnails [--output DIR] [--world ID]... [--frames N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path output = resources::resourcesDirectory() / "looks";
    std::set<std::string> only;
    int frames = 240;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--output" && i + 1 < argc) output = argv[++i];
        else if (arg == "--world" && i + 1 < argc) only.insert(argv[++i]);
        else if (arg == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else return usage();
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::error_code made;
    std::filesystem::create_directories(output, made);
    std::unique_ptr<gpu::GlDevice> device;
    try {
        device = gpu::GlDevice::createHeadless();
    } catch (const std::exception& e) {
        std::cerr << "velorama-thumbnails: no GPU device: " << e.what() << "\n";
        return 1;
    }
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(*device, resources::shadersDirectory());

    // In the table's asset order, so the log reads the same every run.
    std::map<std::string, VisualSystemID> worlds;
    for (const auto& [world, asset] : ui::DirectLookViewModel::thumbnailAssetNames())
        if (only.empty() || only.contains(world.rawValue())) worlds.emplace(asset, world);
    int failures = 0;
    for (const auto& [asset, world] : worlds) {
        if (VisualBackendFactory::kindOf(world) == VisualBackendKind::scene2D) {
            std::cout << "skipped " << world.rawValue() << " (no renderer of its own yet)\n";
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        std::vector<uint8_t> rgb;
        std::string reason;
        Outcome outcome = Outcome::failed;
        try {
            outcome = render(*device, pipelines, world, frames, rgb, reason);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (outcome == Outcome::standIn) {
            std::cout << "skipped " << world.rawValue() << " (played by the 2-D stand-in: " << reason << ")\n";
            continue;
        }
        if (outcome == Outcome::failed) {
            std::cerr << "velorama-thumbnails: " << world.rawValue() << ": " << reason << "\n";
            ++failures;
            continue;
        }
        const auto file = output / ui::DirectLookThumbnail::fileName(asset);
        if (!writeJpeg(file, rgb)) {
            std::cerr << "velorama-thumbnails: cannot write " << file << "\n";
            ++failures;
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("wrote %s (%.1f s)\n", file.filename().c_str(), seconds);
    }
    return failures == 0 ? 0 : 1;
}
