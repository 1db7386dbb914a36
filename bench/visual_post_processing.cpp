// The shared post-processing of one world frame (feedback, two extracts, four
// blurs, composite) on the GPU layer.
//
// BM_PostProcessEncode: the CPU cost of encodeFrame alone (command-buffer
//   creation is outside the timing). Budget: under 0.1 ms. Also reports the
//   heap allocations and the textures made per frame (0 after the first).
// BM_PostProcessGpu: one whole frame encoded, executed and waited for, at
//   1280 × 720 and 1920 × 1080, in GPU milliseconds per frame.
// BM_FullScreenPassFloor/<case>: one bare full-screen pass at 1280 × 720 (or
//   quarter size), the least a post pass of that shape can cost: what it reads
//   (how many textures, which format, filtered or fetched) and what it writes
//   (how many targets, which format). The label names the case.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velorama;

namespace {

// Holds what one post-processed frame needs at one fixed size. The processor, history and textures
// are made once and used again by each encode, so a frame after the first shows the steady cost
// and not the cost of setting up.
struct Chain {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<SharedVisualPostProcessor> processor;
    std::unique_ptr<VisualPostProcessHistory> history;
    std::shared_ptr<gpu::Texture> scene, output;
    VisualFrameInput input;

    Chain(gpu::GlDevice& gl, int width, int height)
    {
        queue = gl.makeCommandQueue("post-processing");
        processor = std::make_unique<SharedVisualPostProcessor>(gl, width, height, VisualQualityTier::high);
        history = std::make_unique<VisualPostProcessHistory>(gl, uint32_t(width), uint32_t(height), VisualQualityTier::high);
        const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        scene = gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, uint32_t(width),
                                                                 uint32_t(height), usage, "scene"));
        output = gl.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, uint32_t(width),
                                                                  uint32_t(height), usage, "output"));
        input.systemID = VisualSystemID::geometry();
        input.parameters = {{"trails", 0.6}, {"glow", 0.7}};
        input.audio.bass = 0.5f;
        input.audio.kickLikelihood = 0.4f;
    }

    // Only records into the buffer. Committing it and waiting for it are left to the caller, which
    // lets one benchmark time the recording alone and the other the whole frame.
    void encode(gpu::CommandBuffer& buffer)
    {
        processor->encodeFrame(scene, input, VisualQualityTier::high, false, false, *history, output, buffer);
    }
};

// Made on the first call and shared by all benchmarks here. The video driver has to be set before
// the device is created; the 0 leaves a driver already chosen in the environment as it is.
// FloorShaders calls this from its constructor, so this static is finished first and destroyed
// after the shaders.
gpu::GlDevice& device()
{
    static std::unique_ptr<gpu::GlDevice> device = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return gpu::GlDevice::createHeadless();
    }();
    return *device;
}

// The id the next texture will get, by making one: ids count up across the process.
uint64_t nextTextureID(gpu::Device& d)
{
    return d.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::r8Unorm, 1, 1, gpu::textureUsageShaderRead))->id();
}

void BM_PostProcessEncode(benchmark::State& state)
{
    Chain chain(device(), 1280, 720);
    {
        // One complete frame before the counting starts, so what the chain makes on first use is
        // not put down to the timed frames.
        auto first = chain.queue->makeCommandBuffer();
        chain.encode(*first);
        first->commit();
        first->waitUntilCompleted(30);
    }
    uint64_t allocations = 0;
    // This probe takes an id of its own, which the subtraction after the loop allows for.
    const uint64_t texturesBefore = nextTextureID(device());
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = chain.queue->makeCommandBuffer();
        // Read after the command buffer is made, so its allocations are left out. The counter
        // covers this thread only.
        const uint64_t before = velorama::testing::allocationsOnThisThread();
        state.ResumeTiming();
        chain.encode(*buffer);
        state.PauseTiming();
        allocations += velorama::testing::allocationsOnThisThread() - before;
        buffer.reset();   // never committed: only the recording is measured
        state.ResumeTiming();
    }
    // The extra 1 is the second probe's own id. If the first probe got id 100 and the frames made
    // nothing, the second gets 101, and 101 - 100 - 1 = 0. With three textures made in between it
    // gets 104, which gives 3.
    const uint64_t texturesMade = nextTextureID(device()) - texturesBefore - 1;
    state.counters["allocationsPerFrame"] = double(allocations) / double(state.iterations());
    state.counters["texturesMadePerFrame"] = double(texturesMade) / double(state.iterations());
}
BENCHMARK(BM_PostProcessEncode)->Unit(benchmark::kMicrosecond);

void BM_PostProcessGpu(benchmark::State& state)
{
    // The two arguments of the registration below arrive here as width and height, and each size
    // gets a chain of its own.
    Chain chain(device(), int(state.range(0)), int(state.range(1)));
    // The software rasteriser builds its shader variants on the first frame.
    for (int warm = 0; warm < 2; ++warm) {
        auto buffer = chain.queue->makeCommandBuffer();
        chain.encode(*buffer);
        buffer->commit();
        buffer->waitUntilCompleted(60);
    }
    for (auto _ : state) {
        auto buffer = chain.queue->makeCommandBuffer();
        chain.encode(*buffer);
        buffer->commit();
        // The wait is inside the timed loop, so an iteration covers recording, execution and
        // completion. The wait gives up after 60 seconds, and that is reported as an error instead
        // of passing for a fast frame.
        if (!buffer->waitUntilCompleted(60)) state.SkipWithError("a frame did not complete");
    }
}
// Real time is needed because this thread spends much of a frame waiting, and its own CPU time
// would leave out work done elsewhere.
BENCHMARK(BM_PostProcessGpu)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare passes' shaders, written to a private folder: each fragment adds
// what its textures give at the pixel, filtered (texture) or fetched (texelFetch).
struct FloorShaders {
    // The process id keeps two runs at once from writing to, or deleting, each other's shaders.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velorama-pass-floor-" + std::to_string(getpid()));
    std::shared_ptr<gpu::ShaderLibrary> library;

    // Writes one vertex shader and a fragment shader for each mix of 0 to 3 reads, 1 or 2 targets,
    // and filtered or fetched: 4 × 2 × 2 = 16. All the files must be in place before the library
    // is made from the folder at the end.
    FloorShaders()
    {
        std::filesystem::create_directories(path);
        // One oversized triangle covers the whole target without a vertex buffer or a diagonal
        // seam. Its corners get uv (0, 1), (2, 1) and (0, -1), so the visible part runs from 0 to
        // 1 on both axes, with v = 0 at clip-space y = 1.
        write("vrama_floor_vertex.vert", R"(#version 450 core
layout(location = 0) out vec2 uv;
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 position = corners[gl_VertexID % 3];
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
})");
        for (int reads = 0; reads <= 3; ++reads)
            for (int targets = 1; targets <= 2; ++targets)
                for (bool fetched : {false, true}) {
                    std::string text = "#version 450 core\nlayout(location = 0) in vec2 uv;\n";
                    for (int t = 0; t < targets; ++t)
                        text += "layout(location = " + std::to_string(t) + ") out vec4 color" + std::to_string(t) + ";\n";
                    for (int r = 0; r < reads; ++r)
                        text += "layout(binding = " + std::to_string(r) + ") uniform sampler2D source" + std::to_string(r) + ";\n";
                    // Starting from uv makes the colour vary over the target even when a shader
                    // reads no texture.
                    text += "void main()\n{\n    vec4 sum = vec4(uv, 0.5, 1.0);\n";
                    // The fetched form reads the source at the target's own pixel position, so
                    // sources and targets must have the same size, as the benchmark makes them.
                    // With no reads the loop adds nothing, and the filtered and fetched files have
                    // the same text.
                    for (int r = 0; r < reads; ++r)
                        text += fetched ? "    sum += texelFetch(source" + std::to_string(r) + ", ivec2(gl_FragCoord.xy), 0);\n"
                                        : "    sum += texture(source" + std::to_string(r) + ", uv);\n";
                    // Scales each output differently, so with two targets color0 gets sum * 1.0
                    // and color1 gets sum * 2.0, and the two are not copies.
                    for (int t = 0; t < targets; ++t) text += "    color" + std::to_string(t) + " = sum * " + std::to_string(t + 1) + ".0;\n";
                    text += "}\n";
                    write(name(reads, targets, fetched) + ".frag", text);
                }
        library = device().makeLibrary(path);
    }
    ~FloorShaders()
    {
        // The overload with an error code does not throw on a file-system error; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Both the file name and the later function lookup come from here, so the two cannot drift
    // apart. For example, 3 reads, 2 targets and fetched give vrama_floor_3_2_fetched.
    static std::string name(int reads, int targets, bool fetched)
    {
        return "vrama_floor_" + std::to_string(reads) + "_" + std::to_string(targets) + (fetched ? "_fetched" : "_filtered");
    }
    void write(const std::string& file, const std::string& text) const { std::ofstream(path / file) << text; }
};

// One row of the table below. Reads must be 0 to 3 and targets 1 or 2, because FloorShaders writes
// shaders for those only. With no reads the read format is not used, as no source texture is made.
struct FloorCase {
    const char* label;
    int reads;
    int targets;
    bool fetched;
    gpu::PixelFormat readFormat;
    gpu::PixelFormat writeFormat;
    int divisor;   // 1 full size, 4 quarter size
};

constexpr gpu::PixelFormat half4 = gpu::PixelFormat::rgba16Float, byte4 = gpu::PixelFormat::rgba8Unorm,
                           packed = gpu::PixelFormat::rg11b10Float;
// The benchmark's argument is an index into this table, and the registration takes its range from
// the table's size, so a new row is run without further changes.
constexpr FloorCase floorCases[] = {
    {"write only, rgba16Float", 0, 1, false, half4, half4, 1},
    {"write only, two rgba16Float", 0, 2, false, half4, half4, 1},
    {"write only, rgba8", 0, 1, false, half4, byte4, 1},
    {"write only, rg11b10Float", 0, 1, false, half4, packed, 1},
    {"rgba16Float filtered -> rgba16Float", 1, 1, false, half4, half4, 1},
    {"rgba16Float fetched -> rgba16Float", 1, 1, true, half4, half4, 1},
    {"rgba8 filtered -> rgba8", 1, 1, false, byte4, byte4, 1},
    {"rg11b10Float filtered -> rgba16Float", 1, 1, false, packed, half4, 1},
    {"rgba16Float filtered x3 -> rgba16Float x2", 3, 2, false, half4, half4, 1},
    {"rgba16Float filtered x3 -> rgba16Float", 3, 1, false, half4, half4, 1},
    {"rgba16Float fetched x3 -> rgba16Float x2", 3, 2, true, half4, half4, 1},
    {"quarter size, rgba16Float filtered -> rgba16Float", 1, 1, false, half4, half4, 4},
};

void BM_FullScreenPassFloor(benchmark::State& state)
{
    // Static, so the shader files are written and the library made once, by the first case to run,
    // and shared by the rest. The folder is removed at program exit.
    static FloorShaders shaders;
    const FloorCase& c = floorCases[state.range(0)];
    state.SetLabel(c.label);
    auto& gl = device();
    // A divisor of 4 gives 320 × 180, a sixteenth of the pixels of the full 1280 × 720.
    const uint32_t width = 1280 / uint32_t(c.divisor), height = 720 / uint32_t(c.divisor);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = shaders.library->makeFunction("vrama_floor_vertex");
    descriptor.fragmentFunction = shaders.library->makeFunction(FloorShaders::name(c.reads, c.targets, c.fetched));
    // The pipeline's formats must agree with the textures attached in the pass. Both take their
    // format and their number from the same case.
    for (int t = 0; t < c.targets; ++t) descriptor.colorAttachments[size_t(t)].pixelFormat = c.writeFormat;
    const auto pipeline = gl.makeRenderPipelineState(descriptor);
    const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
    std::vector<std::shared_ptr<gpu::Texture>> sources, targets;
    for (int r = 0; r < c.reads; ++r)
        sources.push_back(gl.makeTexture(gpu::TextureDescriptor::texture2D(c.readFormat, width, height, usage, "source")));
    for (int t = 0; t < c.targets; ++t)
        targets.push_back(gl.makeTexture(gpu::TextureDescriptor::texture2D(c.writeFormat, width, height, usage, "target")));
    auto queue = gl.makeCommandQueue("pass floor");
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        for (size_t t = 0; t < targets.size(); ++t) {
            pass.colorAttachments[t].texture = targets[t];
            // Nothing is cleared or loaded first, which would add to the cost of the bare pass.
            // The triangle covers every pixel, so no old content is left.
            pass.colorAttachments[t].loadAction = gpu::LoadAction::dontCare;
            pass.colorAttachments[t].storeAction = gpu::StoreAction::store;
        }
        auto encoder = buffer->makeRenderCommandEncoder(pass, "floor");
        encoder.setRenderPipelineState(pipeline);
        // The slot number is the binding number written into the shader text, so source 0 goes to
        // binding 0 and so on.
        for (size_t r = 0; r < sources.size(); ++r) encoder.setTexture(sources[r], uint32_t(r));
        // Three vertices with no buffer bound: the vertex shader picks its corners by gl_VertexID.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        buffer->commit();
        if (!buffer->waitUntilCompleted(60)) state.SkipWithError("a pass did not complete");
    };
    // Runs the pass twice untimed, so first-use work such as building shader variants stays out of
    // the figure.
    for (int warm = 0; warm < 2; ++warm) frame();
    for (auto _ : state) frame();
}
// DenseRange includes its upper end, hence the - 1: the 12 rows run as arguments 0 to 11.
BENCHMARK(BM_FullScreenPassFloor)->DenseRange(0, int(std::size(floorCases)) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
