// A Craft frame on llvmpipe at 1280×720: the GPU time of one graph pass of
// each node kind (effects under 1 ms; bloom, emitters, geometry and sources
// under 2 ms), one step of four 768×432 motion fields (under 1.5 ms), and the
// CPU side of a frame (buffer rotation, 128 mappings smoothed, the node and
// mapping copies) under 0.1 ms with no allocation once running.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftDocument.h"
#include "craft/renderer/CraftFrameUniforms.h"
#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace velorama {
namespace {

// Two of the benchmarks here time the GPU: they compile a small document, load it into the program
// buffers, record work into a command buffer, wait for it to finish and report the interval
// between its GPU timestamps as the iteration's time. The third runs on a recording device and
// times the CPU work of a frame by the ordinary benchmark clock. In each, a program is loaded
// before the buffers are rotated, and the rotation comes first in each command buffer, ahead of
// the work that uses the buffers. Untimed frames run before the timed ones, so first-use costs
// stay out of the results.
constexpr uint32_t width = 1280, height = 720;

// Holds everything a GPU benchmark needs. The device is declared first and so destroyed last,
// after the objects made from it. The bindings keep raw pointers to the buffers and the field
// bank, so those two must stay in place as long as the bindings are used. The encoder or the field
// bank can be null after construction, and the benchmarks test for that before drawing.
struct GpuSetup {
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<CraftProgramBuffers> buffers;
    std::unique_ptr<CraftGraphPassEncoder> encoder;
    std::unique_ptr<CraftPhysicsFieldBank> fields;
    CraftFrameBindings bindings;
    CraftHistory history;
    std::shared_ptr<gpu::Texture> target;

    GpuSetup()
    {
        // The final 0 means a driver already chosen in the environment is kept.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = gpu::GlDevice::createHeadless();
        queue = device->makeCommandQueue("craft bench");
        buffers = std::make_unique<CraftProgramBuffers>(*device);
        encoder = CraftGraphPassEncoder::make(*device);
        fields = CraftPhysicsFieldBank::make(*device);
        bindings.buffers = buffers.get();
        bindings.fields = fields.get();
        bindings.emptyTexture = craftGraphFrame::makeEmptyTexture(*device);
        bindings.sampler = craftGraphFrame::makeSampler(*device);
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "Craft Bench Target"));
        // A media slot with a picture in it, as a source would have.
        auto media = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 1920, 1080,
                                                                          gpu::textureUsageShaderRead, "media"));
        std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
        // Fills the picture with a repeatable, noisy pattern: the cast keeps bits 24 to 31 of the
        // product. Index 1 gives 158; index 2 gives 316, which wraps to 60.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 2654435761u >> 24);
        device->replaceRegion(*media, gpu::Region{{}, {1920, 1080, 1}}, 0, pixels.data(), 1920 * 4);
        bindings.media[0] = media;
    }

    // GPU seconds of a command buffer holding what `encode` records.
    template <class Encode> double measure(Encode&& encode)
    {
        auto commands = queue->makeCommandBuffer("craft bench");
        encode(*commands);
        commands->commit();
        // The timestamps are read only after this wait, since the GPU work must have ended before
        // its interval is known.
        commands->waitUntilCompleted(60);
        const double gpu = commands->gpuEndTime() - commands->gpuStartTime();
        // An interval that is negative or not a number becomes 0, so it cannot distort a total.
        return gpu > 0 ? gpu : 0;
    }
};

// Builds a document with one node per kind, in the order given; callers rely on that order when
// they index the compiled nodes and steps.
CraftDocument documentOf(std::initializer_list<CraftNodeKind> kinds)
{
    CraftDocument document = CraftDocument::make();
    for (CraftNodeKind kind : kinds) {
        CraftNode node = CraftNode::make(kind);
        // Emitters get a set amount, so their cost here does not depend on the default of that
        // parameter.
        if (kind == CraftNodeKind::particleEmitter || kind == CraftNodeKind::ribbonEmitter) node.parameters["amount"] = 1;
        document.nodes.push_back(std::move(node));
    }
    return document;
}

// One image pass of `kind`: a geometry pass fills slot 0 once, then only the
// pass of the kind is timed, reading slot 0 and writing slot 1.
void BM_CraftGraphPass(benchmark::State& state, CraftNodeKind kind)
{
    // One setup serves all the captures below and any repeated calls the library makes to settle
    // the iteration count, so state left by one kind is still there for the next.
    static GpuSetup setup;
    if (!setup.encoder || !setup.fields) {
        state.SkipWithError("Craft shaders unavailable");
        return;
    }
    CompiledCraftProgram program = craftCompiler::compile(documentOf({CraftNodeKind::sdfGeometry, kind}), 1);
    // The compiled routing is overwritten by hand: exactly two steps, each writing an image to its
    // own slot, with the second wired to the first. This gives all kinds the same shape, whatever
    // the compiler chose for them.
    program.imageResourceCount = 2;
    program.executionSteps.resize(2);
    program.executionSteps[0].outputResourceSlot = 0;
    program.executionSteps[0].outputKind = CraftExecutionResourceKind::image;
    program.executionSteps[1].outputResourceSlot = 1;
    program.executionSteps[1].outputKind = CraftExecutionResourceKind::image;
    program.executionSteps[1].inputs = {{0, 0, "image"}};
    program.finalImageResourceSlot.reset();
    if (kind == CraftNodeKind::media) {
        // The bench document names no media asset, so the slot is written straight into the
        // compiled node. Index 1 is the node under test; index 0 is the geometry.
        program.nodes[1].header[3] = 1;   // media slot 1
        program.nodes[1].mediaMetadata = {0, 1, 0, 0};
    }
    setup.buffers->load(program, setup.fields.get());
    CraftAuditionSnapshot audition;
    audition.bass = 0.6f;
    audition.kick = 0.4f;
    // Made once with a fixed time and fixed levels, so each iteration draws with the same inputs.
    const auto uniforms = craftFrameUniforms::make(program, audition, 2.0, 1.0 / 60.0, width, height);
    // The setup is shared, so history from the kind measured before must not feed this one.
    setup.history.valid = false;
    // The untimed frame runs both steps, leaving slot 0 filled for the timed passes. The frame
    // tail is encoded only here, which keeps its cost out of gpu_ms.
    setup.measure([&](gpu::CommandBuffer& commands) {
        setup.buffers->rotate(commands);
        craftGraphFrame::encodeGraphPasses(*setup.encoder, program, uniforms, setup.bindings, setup.history,
                                           setup.target, commands);
        craftGraphFrame::encodeFrameTail(*setup.device, setup.target, setup.history, commands);
    });
    CompiledCraftProgram timed = program;
    // Only the step list is shortened. The nodes stay as loaded, so the remaining step still
    // refers to the right one.
    timed.executionSteps.erase(timed.executionSteps.begin());
    double total = 0;
    for (auto _ : state) {
        const double seconds = setup.measure([&](gpu::CommandBuffer& commands) {
            setup.buffers->rotate(commands);
            craftGraphFrame::encodeGraphPasses(*setup.encoder, timed, uniforms, setup.bindings, setup.history,
                                               setup.target, commands);
        });
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // Mean per iteration: 0.05 s over 100 iterations gives 0.5 ms. The floor of 1 avoids dividing
    // by zero.
    state.counters["gpu_ms"] = total * 1000.0 / double(std::max<int64_t>(state.iterations(), 1));
}

BENCHMARK_CAPTURE(BM_CraftGraphPass, camera, CraftNodeKind::camera)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, chromaticSplit, CraftNodeKind::chromaticSplit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, colorGrade, CraftNodeKind::colorGrade)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, feedback, CraftNodeKind::feedback)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, bloom, CraftNodeKind::bloom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, particleEmitter, CraftNodeKind::particleEmitter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, ribbonEmitter, CraftNodeKind::ribbonEmitter)->UseManualTime()->Unit(benchmark::kMillisecond);
// Here both nodes are geometry: the first fills slot 0 untimed and the second is the one timed.
BENCHMARK_CAPTURE(BM_CraftGraphPass, sdfGeometry, CraftNodeKind::sdfGeometry)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CraftGraphPass, media, CraftNodeKind::media)->UseManualTime()->Unit(benchmark::kMillisecond);

// One 1/120 s step of four 768×432 fields: flow, fluid, spring chain, flock.
void BM_CraftFieldStep(benchmark::State& state)
{
    static GpuSetup setup;
    if (!setup.fields) {
        state.SkipWithError("Craft shaders unavailable");
        return;
    }
    CompiledCraftProgram program = craftCompiler::compile(
        documentOf({CraftNodeKind::flowField, CraftNodeKind::fluidField, CraftNodeKind::springChain, CraftNodeKind::flock}),
        1);
    // Replaces the compiled resolution, and must come before the load, which hands the program to
    // the field bank.
    program.fieldResolution = 768;
    setup.buffers->load(program, setup.fields.get());
    const auto uniforms = craftFrameUniforms::make(program, CraftAuditionSnapshot(), 2.0, 1.0 / 120.0, width, height);
    auto step = [&](gpu::CommandBuffer& commands) {
        setup.buffers->rotate(commands);
        setup.fields->step(uniforms, setup.buffers->nodeBuffer(), setup.buffers->mappingBuffer(), commands, 1.0 / 120.0);
    };
    // One step outside the loop, its time discarded, keeps first-step costs out of the mean.
    setup.measure(step);
    double total = 0;
    for (auto _ : state) {
        const double seconds = setup.measure(step);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["gpu_ms"] = total * 1000.0 / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_CraftFieldStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The CPU work of a frame with 128 mappings and 64 nodes: rotation of the
// three buffers through the pool, the mapping update and the node copy. The
// recording device completes each buffer at commit, as a finished GPU frame
// would, so the pool's buffers come back.
void BM_CraftFrameCpu(benchmark::State& state)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue("craft cpu");
    CraftProgramBuffers buffers(device);
    CraftDocument document = CraftDocument::make();
    for (int i = 0; i < 64; ++i) document.nodes.push_back(CraftNode::make(CraftNodeKind::sdfGeometry));
    const CraftMusicalSource sources[] = {CraftMusicalSource::bass, CraftMusicalSource::lfo, CraftMusicalSource::random,
                                          CraftMusicalSource::kick};
    for (int i = 0; i < 128; ++i) {
        // Each node gets two mappings. Since 64 is a multiple of 4, both have the same source:
        // node 1 is reached by i = 1 and i = 65, both lfo.
        auto mapping = CraftMusicalMapping::make(sources[i % 4], document.nodes[size_t(i % 64)].id, "scale", 0.5, 0.3);
        document.choreography.mappings.push_back(mapping);
    }
    const CompiledCraftProgram program = craftCompiler::compile(document, 1);
    // With fewer nodes or mappings the timing would look better than the stated load deserves, so
    // the run stops instead.
    if (program.mappings.size() != 128 || program.nodes.size() != 64) {
        state.SkipWithError("the program did not compile to 64 nodes and 128 mappings");
        return;
    }
    buffers.load(program, nullptr);
    CraftAuditionSnapshot audition;
    double t = 0;
    auto frame = [&] {
        auto commands = queue->makeCommandBuffer("craft cpu frame");
        buffers.rotate(*commands);
        buffers.writeNodes(program.nodes);
        // Bass climbs by 1/60 a frame and falls back to 0 about once a second, so the mapping
        // update works on a changing input.
        audition.bass = float(std::fmod(t, 1.0));
        buffers.updateMappings(program, audition, 1.0 / 60.0, t);
        commands->commit();
        commands->waitUntilCompleted(10);
        t += 1.0 / 60.0;
    };
    // Lets the buffer pool fill before anything is counted; t carries on from here into the timed
    // loop.
    for (int i = 0; i < 16; ++i) frame();
    size_t allocations = 0, frames = 0;
    for (auto _ : state) {
        // Only the renderer's own work is counted: the command buffer's
        // making and commit belong to the frame loop around it.
        auto commands = queue->makeCommandBuffer("craft cpu frame");
        testing::AllocationWindow window;
        buffers.rotate(*commands);
        buffers.writeNodes(program.nodes);
        audition.bass = float(std::fmod(t, 1.0));
        buffers.updateMappings(program, audition, 1.0 / 60.0, t);
        // Read before the commit, so allocations made by the commit and the wait are not included.
        allocations += window.count();
        state.PauseTiming();
        commands->commit();
        // The buffer is finished and released with the clock paused, and before the next rotation,
        // which needs buffers back in the pool.
        commands->waitUntilCompleted(10);
        commands.reset();
        state.ResumeTiming();
        t += 1.0 / 60.0;
        ++frames;
    }
    // A fraction still shows a rare allocation: 3 over 300 frames reads as 0.01.
    state.counters["allocations_per_frame"] = double(allocations) / double(std::max<size_t>(frames, 1));
}
BENCHMARK(BM_CraftFrameCpu)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama
