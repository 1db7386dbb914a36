// The cost per draw of recording and replaying through the GPU layer against the
// same GL calls made directly, doing the same uploads: each draw binds a texture
// and draws one triangle into a 1 x 1 target, so the rasteriser's share stays small.
// BM_DrawThroughLayer also reports the heap allocations of a whole frame (command
// buffer, recording, commit and wait) on the recording thread.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlResources.h"
#include "platform/gpu/GlDevice.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velorama::gpu;

namespace {

constexpr int drawsPerFrame = 1000;

struct Setup {
    std::unique_ptr<GlDevice> device;
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Texture> target;
    std::shared_ptr<RenderPipelineState> pipeline;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<Texture> source;

    Setup()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = GlDevice::createHeadless();
        queue = device->makeCommandQueue();
        target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, textureUsageRenderTarget));
        source = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, textureUsageShaderRead));
        sampler = device->makeSamplerState({});
        auto library = device->makeLibrary();
        RenderPipelineDescriptor d;
        d.vertexFunction = library->makeFunction("vrama_fullscreen_vertex");
        d.fragmentFunction = library->makeFunction("vrama_copy_texture_fragment");
        d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
        pipeline = device->makeRenderPipelineState(d);
        // The software rasteriser builds its shader variants on the first draw.
        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto encoder = buffer->makeRenderCommandEncoder(pass);
        encoder.setRenderPipelineState(pipeline);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted(30);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Argument 1: every draw carries its own 16 uniform bytes (the layer's setBytes;
// by hand, the same bytes at the same aligned offsets in one streamed upload).
// Argument 0: one uniform buffer bound once, so nothing is uploaded per frame.
// Both sides then bind the same texture and sampler and draw the same triangles,
// and both wait for the GPU at the end of the frame.
void BM_DrawThroughLayer(benchmark::State& state)
{
    auto& s = setup();
    const bool perDrawBytes = state.range(0) != 0;
    float bytes[4] = {};
    auto constant = s.device->makeBuffer(256, StorageMode::private_, nullptr, "constant uniforms");
    const size_t allocationsBefore = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        auto buffer = s.queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = s.target;
        auto encoder = buffer->makeRenderCommandEncoder(pass, "draws");
        encoder.setRenderPipelineState(s.pipeline);
        encoder.setSamplerState(s.sampler, 0);
        if (!perDrawBytes) encoder.setUniformBuffer(constant, 0, 16, 1);
        for (int i = 0; i < drawsPerFrame; ++i) {
            if (perDrawBytes) {
                bytes[0] = float(i);
                encoder.setBytes(bytes, sizeof bytes, 1);
            }
            encoder.setTexture(s.source, 0);
            encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        }
        encoder.endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted(10);
    }
    state.counters["allocationsPerFrame"] =
        double(velorama::testing::allocationsOnThisThread() - allocationsBefore) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * drawsPerFrame);
}
BENCHMARK(BM_DrawThroughLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_DrawRawGl(benchmark::State& state)
{
    auto& s = setup();
    const bool perDrawBytes = state.range(0) != 0;
    GLuint framebuffer = 0, uniforms = 0, constant = 0, vertexArray = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, glName(*s.target), 0);
    glCreateBuffers(1, &uniforms);
    glCreateBuffers(1, &constant);
    glNamedBufferStorage(constant, 256, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &vertexArray);
    GLint alignment = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    std::vector<std::byte> staging(size_t(alignment) * drawsPerFrame);
    for (auto _ : state) {
        if (perDrawBytes) {
            for (int i = 0; i < drawsPerFrame; ++i) {
                const float bytes[4] = {float(i), 0, 0, 0};
                std::memcpy(staging.data() + size_t(i) * size_t(alignment), bytes, sizeof bytes);
            }
            glNamedBufferData(uniforms, GLsizeiptr(staging.size()), staging.data(), GL_STREAM_DRAW);
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glBindVertexArray(vertexArray);
        glViewport(0, 0, 1, 1);
        glUseProgram(glProgram(*s.pipeline));
        glBindSampler(0, glName(*s.sampler));
        if (!perDrawBytes) glBindBufferRange(GL_UNIFORM_BUFFER, 1, constant, 0, 16);
        for (int i = 0; i < drawsPerFrame; ++i) {
            if (perDrawBytes) glBindBufferRange(GL_UNIFORM_BUFFER, 1, uniforms, GLintptr(i) * alignment, 16);
            glBindTextureUnit(0, glName(*s.source));
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
        glDeleteSync(fence);
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &constant);
    glDeleteBuffers(1, &uniforms);
    glDeleteFramebuffers(1, &framebuffer);
    state.SetItemsProcessed(state.iterations() * drawsPerFrame);
}
BENCHMARK(BM_DrawRawGl)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
