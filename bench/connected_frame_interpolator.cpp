// One generated frame of the connected frame interpolator for a 1280 × 720
// output (input 512 × 288) on the software rasteriser: motion preparation by
// block matching plus the interpolation, encoded, executed and waited for.
//
// BM_ConnectedInterpolationFrame: milliseconds per frame; the counter medianMs
//   is the median over the run (budget: 6 ms). cpuMsPerFrame is the CPU time
//   all threads spent per frame (the rasteriser's workers included), which a
//   busy machine does not inflate the way it does the wall time. Also reports
//   the heap allocations of the step itself and the textures made per frame
//   (none).
//   Content: a textured picture with a block that moves 24 pixels a frame.

#include "output/ConnectedFrameInterpolator.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velorama;

namespace {

constexpr uint32_t outputWidth = 1280, outputHeight = 720;

gpu::GlDevice& device()
{
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

uint16_t toHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    if (f == 0.0f || exponent <= 0) return sign;
    return uint16_t(sign | uint16_t(exponent << 10) | uint16_t(((bits & 0x7fffff) + 0x1000) >> 13));
}

std::shared_ptr<gpu::Texture> picture(gpu::Device& d, int blockX)
{
    auto texture = d.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, outputWidth, outputHeight, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
        "bench master"));
    std::vector<uint16_t> texels(size_t(outputWidth) * outputHeight * 4);
    for (uint32_t y = 0; y < outputHeight; ++y)
        for (uint32_t x = 0; x < outputWidth; ++x) {
            const bool block = int(x) >= blockX && int(x) < blockX + 160 && y >= 280 && y < 440;
            const float wave = 0.5f + 0.4f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
            const float c[4] = {block ? 1.0f : wave, block ? 0.8f : 0.3f * wave, block ? 0.2f : 0.6f, 1.0f};
            for (int k = 0; k < 4; ++k) texels[(size_t(y) * outputWidth + x) * 4 + size_t(k)] = toHalf(c[k]);
        }
    d.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {outputWidth, outputHeight, 1}}, 0, texels.data(), outputWidth * 8);
    return texture;
}

// CPU time of every thread of this process (the software rasteriser's workers
// included), in milliseconds: the work a frame costs, whatever else the machine runs.
double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_ConnectedInterpolationFrame(benchmark::State& state)
{
    auto& gl = device();
    auto queue = gl.makeCommandQueue("interpolation bench");
    auto interpolator = ConnectedFrameInterpolator::make(gl, int(outputWidth), int(outputHeight));
    if (!interpolator) {
        state.SkipWithError("the interpolator could not be made");
        return;
    }
    const std::shared_ptr<gpu::Texture> frames[2] = {picture(gl, 400), picture(gl, 424)};
    int frame = 0;
    auto step = [&] {
        ConnectedFrameInterpolator::Frame next;
        next.masterTexture = frames[(frame + 1) % 2];
        auto buffer = queue->makeCommandBuffer("Velorama hybrid midpoint");
        const size_t before = velorama::testing::allocationsOnThisThread();
        auto output = interpolator->interpolate(frames[frame % 2], next, false, *buffer);
        const size_t made = velorama::testing::allocationsOnThisThread() - before;
        ++frame;
        buffer->commit();
        if (!output || !buffer->waitUntilCompleted(60)) state.SkipWithError("a frame did not complete");
        return made;
    };
    // The software rasteriser builds its kernels on the first frames.
    for (int warm = 0; warm < 3; ++warm) step();

    std::vector<double> milliseconds;
    size_t allocations = 0;
    const uint64_t texturesBefore = nextTextureID(gl);
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        allocations += step();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = processCpuMilliseconds() - cpuBefore;
    const uint64_t texturesMade = nextTextureID(gl) - texturesBefore - 1;
    std::sort(milliseconds.begin(), milliseconds.end());
    const double frames_ = double(std::max<size_t>(milliseconds.size(), 1));
    state.counters["medianMs"] = milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2];
    state.counters["cpuMsPerFrame"] = cpu / frames_;
    state.counters["allocationsPerStep"] = double(allocations) / frames_;
    state.counters["texturesMadePerFrame"] = double(texturesMade) / frames_;
}
BENCHMARK(BM_ConnectedInterpolationFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
