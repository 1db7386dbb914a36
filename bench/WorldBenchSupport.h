#pragma once

// What the world benchmarks share: one headless llvmpipe device, a pipeline
// library over the shipped shaders completed by the test stand-ins of the
// functions no world ships yet (copied to a folder removed at exit), a frame
// input of steady music with every detail low, and a wait for the GPU.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include "PassTimes.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>
#include "SourceTree.h"

namespace velorama::bench {

inline gpu::GlDevice& device()
{
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

struct ShaderFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velorama-world-bench-" + std::to_string(getpid()));
    ShaderFolder()
    {
        namespace fs = std::filesystem;
        fs::create_directories(path);
        const fs::path source = VELORAMA_SOURCE_DIR;
        for (const fs::path& from : {source / "shaders", source / "tests" / "support" / "shaders" / "standins"})
            if (fs::is_directory(from))
                for (const auto& entry : fs::directory_iterator(from))
                    if (!fs::exists(path / entry.path().filename()))
                        fs::copy_file(entry.path(), path / entry.path().filename());
    }
    ~ShaderFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline std::shared_ptr<GeneratedVisualPipelineLibrary> library()
{
    static ShaderFolder folder;
    static std::shared_ptr<GeneratedVisualPipelineLibrary> library =
        std::make_shared<GeneratedVisualPipelineLibrary>(device(), folder.path);
    return library;
}

inline VisualFrameInput musicInput(double time)
{
    VisualFrameInput input;
    input.rendering.simulation = input.rendering.particles = RenderDetail::low;
    input.rendering.atmosphere = input.rendering.geometry = RenderDetail::low;
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.8f;
    input.audio.rms = 0.4f;
    input.audio.bass = 0.8f;
    input.audio.mid = 0.5f;
    input.audio.treble = 0.3f;
    for (size_t i = 0; i < input.audio.waveform.size(); ++i) input.audio.waveform[i] = 0.5f * float(std::sin(double(i) * 0.2 + time * 9.0));
    for (size_t i = 0; i < input.audio.spectrum.size(); ++i) input.audio.spectrum[i] = 0.8f / (1.0f + float(i) * 0.1f);
    input.musicalDynamics.bandDrive = {0.8f, 0.5f, 0.4f, 0.7f};
    input.musicalDynamics.rhythmDrive = {0.6f, 0.4f, 0.3f, 0.5f};
    input.clock.beatPhase = std::fmod(time * 2.0, 1.0);
    input.clock.barPhase = std::fmod(time * 0.5, 1.0);
    input.clock.confidence = 1.0f;
    return input;
}

inline void finish(gpu::CommandBuffer& buffer, benchmark::State& state)
{
    buffer.commit();
    if (!buffer.waitUntilCompleted(60)) state.SkipWithError("the GPU did not finish");
}

// A 1280 × 720 rgba16Float target, as the output gives a world.
inline std::shared_ptr<gpu::Texture> outputTarget()
{
    return device().makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 1280, 720, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "bench target"));
}

// Drawn frames of steady music into an output target, each encoded, executed
// and waited for: three first so the software rasteriser builds its code for
// every pass, then one per benchmark iteration. `afterWarmUp` runs once
// between the two.
inline void timeDrawnFrames(GeneratedVisualBackend& world, benchmark::State& state,
                            const std::function<void()>& afterWarmUp = {})
{
    auto queue = device().makeCommandQueue("world frames");
    auto target = outputTarget();
    double time = 10.0;
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        world.encode(musicInput(time), target, *buffer, time, 1.0 / 60.0);
        finish(*buffer, state);
    };
    for (int i = 0; i < 3; ++i) frame();
    if (afterWarmUp) afterWarmUp();
    for (auto _ : state) frame();
}

// Drawn frames as timeDrawnFrames draws them, with the GPU time of each
// labelled pass per frame as a counter in milliseconds (the device's pass
// timer), so a frame shows where its time goes.
inline void timeDrawnPasses(GeneratedVisualBackend& world, benchmark::State& state)
{
    PassTimes passes(device());
    timeDrawnFrames(world, state, [&] { passes.start(); });
    passes.stop();
    passes.report(state, double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

// encode() alone, timed, after one drawn frame; allocationsPerFrame counts
// every heap allocation of the call, the command buffer's own recording
// included. Each frame is then committed and waited for, untimed, as the
// output does: pools that take their buffers back when the GPU is done with a
// frame would otherwise count a fresh buffer every frame. The GPU's wait makes
// an iteration slow, so callers run a fixed number of them (Iterations).
// `afterEach` runs untimed after every call.
inline void timeEncodes(GeneratedVisualBackend& world, benchmark::State& state,
                        const std::function<void()>& afterEach = {})
{
    auto queue = device().makeCommandQueue("world encodes");
    auto target = outputTarget();
    double time = 10.0;
    {
        auto buffer = queue->makeCommandBuffer();
        world.encode(musicInput(time), target, *buffer, time, 1.0 / 60.0);
        finish(*buffer, state);
    }
    size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        const VisualFrameInput input = musicInput(time);
        const size_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        world.encode(input, target, *buffer, time, 1.0 / 60.0);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        finish(*buffer, state);
        if (afterEach) afterEach();
        buffer.reset();
        state.ResumeTiming();
    }
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
}

// Re-records render passes of an encoded (never committed) frame into
// `into`: pass `onlyPass` alone (every pass when negative), keeping its state
// commands and only its first `drawsKept` draws (all when negative). A frame
// measured part by part shows where its GPU time goes. The recorded frame
// must outlive `into`: its resources are borrowed, not held. With
// `onePixel` every pass is scissored to one pixel, so a draw costs only its
// vertices and its triangles' setup.
inline void replayPasses(const gpu::CommandBuffer& recorded, gpu::CommandBuffer& into, int onlyPass, int drawsKept,
                         bool onePixel = false)
{
    const auto borrowed = [](const auto* object) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(object)>>;
        return std::shared_ptr<T>(std::shared_ptr<T>(), const_cast<T*>(object));
    };
    const auto& arena = recorded.bytesArena();
    const auto passes = recorded.passes();
    for (size_t p = 0; p < passes.size(); ++p) {
        if (onlyPass >= 0 && size_t(onlyPass) != p) continue;
        const gpu::EncodedPass& pass = passes[p];
        if (pass.kind != gpu::PassKind::render) continue;
        auto encoder = into.makeRenderCommandEncoder(pass.renderPass, pass.label);
        if (onePixel) encoder.setScissorRect({0, 0, 1, 1});
        int draws = 0;
        for (const gpu::Command& command : pass.commands) {
            std::visit(
                [&](const auto& c) {
                    using C = std::decay_t<decltype(c)>;
                    namespace cmd = gpu::command;
                    if constexpr (std::is_same_v<C, cmd::SetRenderPipeline>) encoder.setRenderPipelineState(borrowed(c.pipeline));
                    else if constexpr (std::is_same_v<C, cmd::SetVertexBuffer>) encoder.setVertexBuffer(borrowed(c.buffer), c.offset, c.index);
                    else if constexpr (std::is_same_v<C, cmd::SetUniformBuffer>) encoder.setUniformBuffer(borrowed(c.buffer), c.offset, c.size, c.index);
                    else if constexpr (std::is_same_v<C, cmd::SetStorageBuffer>) encoder.setStorageBuffer(borrowed(c.buffer), c.offset, c.size, c.index);
                    else if constexpr (std::is_same_v<C, cmd::SetBytes>) {
                        if (c.storage) encoder.setStorageBytes(arena.data() + c.arenaOffset, c.size, c.index);
                        else encoder.setBytes(arena.data() + c.arenaOffset, c.size, c.index);
                    }
                    else if constexpr (std::is_same_v<C, cmd::SetTexture>) encoder.setTexture(borrowed(c.texture), c.index);
                    else if constexpr (std::is_same_v<C, cmd::SetSampler>) encoder.setSamplerState(borrowed(c.sampler), c.index);
                    else if constexpr (std::is_same_v<C, cmd::SetViewport>) encoder.setViewport(c.viewport);
                    else if constexpr (std::is_same_v<C, cmd::SetScissor>) { if (!onePixel) encoder.setScissorRect(c.rect); }
                    else if constexpr (std::is_same_v<C, cmd::SetCullMode>) encoder.setCullMode(c.mode);
                    else if constexpr (std::is_same_v<C, cmd::SetFrontFacing>) encoder.setFrontFacingWinding(c.winding);
                    else if constexpr (std::is_same_v<C, cmd::SetDepthStencil>) encoder.setDepthStencilState(borrowed(c.state));
                    else if constexpr (std::is_same_v<C, cmd::SetBlendColor>) encoder.setBlendColor(c.red, c.green, c.blue, c.alpha);
                    else if constexpr (std::is_same_v<C, cmd::MemoryBarrier>) encoder.memoryBarrier(c.barriers);
                    else if constexpr (std::is_same_v<C, cmd::Draw>) {
                        if (drawsKept < 0 || draws++ < drawsKept)
                            encoder.drawPrimitives(c.type, c.vertexStart, c.vertexCount, c.instanceCount, c.baseInstance);
                    }
                    else if constexpr (std::is_same_v<C, cmd::DrawIndexed>) {
                        if (drawsKept < 0 || draws++ < drawsKept)
                            encoder.drawIndexedPrimitives(c.type, c.indexCount, c.indexType, borrowed(c.indexBuffer),
                                                          c.indexOffset, c.instanceCount, c.baseVertex, c.baseInstance);
                    }
                },
                command);
        }
        encoder.endEncoding();
    }
}

// Render passes of an encoded frame replayed as replayPasses replays them,
// eight times, each executed and waited for: the least of the last seven, in
// milliseconds (the machine is shared, and other work only ever adds time).
inline double leastReplayMilliseconds(const gpu::CommandBuffer& recorded, gpu::CommandQueue& queue, int onlyPass,
                                      int drawsKept, bool onePixel, benchmark::State& state)
{
    std::vector<double> runs;
    for (int run = 0; run < 8; ++run) {
        auto buffer = queue.makeCommandBuffer();
        replayPasses(recorded, *buffer, onlyPass, drawsKept, onePixel);
        const auto start = std::chrono::steady_clock::now();
        finish(*buffer, state);
        if (run > 0) runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return *std::min_element(runs.begin(), runs.end());
}

// The draws of each render pass of an encoded frame.
inline std::vector<int> drawsPerPass(const gpu::CommandBuffer& recorded)
{
    std::vector<int> counts;
    for (const gpu::EncodedPass& pass : recorded.passes()) {
        int draws = 0;
        for (const gpu::Command& command : pass.commands)
            draws += std::holds_alternative<gpu::command::Draw>(command) ||
                     std::holds_alternative<gpu::command::DrawIndexed>(command);
        counts.push_back(draws);
    }
    return counts;
}

} // namespace velorama::bench
