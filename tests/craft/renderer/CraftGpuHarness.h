/*
 * Draws compiled Craft programs without an application around them, so tests can check the
 * resulting pixels. A test makes a harness, checks ready(), loads a program, then calls frame() or
 * render() as often as it needs. Buffers, fields and history live in the harness and carry from
 * one frame to the next, so a picture can depend on the frames before it. Each frame waits for the
 * GPU before returning, so a readback sees finished pixels.
 */
#pragma once

// Runs whole Craft frames on the headless GL device into a small rgba16Float
// target and reads the picture back as floats: buffer rotation, node writes,
// mapping smoothing, field steps, graph passes, final copy or main pass and
// the history tail, in one command buffer per frame.

#include "craft/renderer/CraftFrameUniforms.h"
#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftGraphPassEncoder.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "rendering/VramaShaderCache.h"
#include "support/GpuTestDevice.h"

#include <array>
#include <cstring>
#include <vector>

namespace velorama::testing {

struct CraftPicture {
    uint32_t width = 0, height = 0;
    std::vector<std::array<float, 4>> pixels;
    const std::array<float, 4>& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Expects a four-channel half-float texture with tightly packed rows: pixel i starts at byte 8i
// and channel c lies 2c further, so green of pixel 3 is at byte 26. Another format would be
// misread.
inline CraftPicture readPicture(gpu::Device& device, const gpu::Texture& texture)
{
    CraftPicture picture{texture.width(), texture.height(), {}};
    const auto bytes = device.readPixels(texture);
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        for (size_t c = 0; c < 4; ++c) {
            uint16_t half;
            std::memcpy(&half, bytes.data() + i * 8 + c * 2, 2);
            picture.pixels[i][c] = halfToFloat(half);
        }
    return picture;
}

class CraftGpuHarness {
public:
    explicit CraftGpuHarness(uint32_t width = 128, uint32_t height = 72,
                             CraftGraphPassEncoder::Shaders shaders = CraftGraphPassEncoder::Shaders())
        : device(makeHeadlessDevice())
    {
        queue = device->makeCommandQueue("craft harness");
        buffers = std::make_unique<CraftProgramBuffers>(*device);
        encoder = CraftGraphPassEncoder::make(*device, &cache, shaders);
        fields = CraftPhysicsFieldBank::make(*device, &cache);
        mainPipeline = craftGraphFrame::makeMainPipelines(*device, cache);
        // The bindings keep raw pointers to objects the harness owns, so replacing buffers or
        // fields later means setting these again.
        bindings.buffers = buffers.get();
        bindings.fields = fields.get();
        bindings.emptyTexture = craftGraphFrame::makeEmptyTexture(*device);
        bindings.sampler = craftGraphFrame::makeSampler(*device);
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
            "Craft Target"));
    }

    // The constructor does not check what the make functions return, while frame() dereferences
    // encoder and fields, so a test asks this first.
    bool ready() const { return encoder && fields && mainPipeline; }

    bool load(const CompiledCraftProgram& p)
    {
        program = p;
        // Keeps the new program's first frame from taking the previous program's last picture as
        // its history.
        history.valid = false;
        return buffers->load(program, fields.get());
    }

    // One frame at `elapsed` seconds after a step of `dt`.
    void frame(double elapsed, double dt, bool readBack = false)
    {
        auto commands = queue->makeCommandBuffer("craft frame");
        // Rotation comes before the node and mapping writes, so that they go to the buffers the
        // passes below read.
        ASSERT_TRUE(buffers->rotate(*commands));
        buffers->writeNodes(program.nodes);
        buffers->updateMappings(program, audition, dt, elapsed);
        const auto uniforms =
            craftFrameUniforms::make(program, audition, elapsed, dt, target->width(), target->height());
        // The fields step ahead of the graph passes in the same command buffer, so passes that
        // read them through the bindings see this frame's step.
        fields->step(uniforms, buffers->nodeBuffer(), buffers->mappingBuffer(), *commands, dt);
        const bool graphDrew =
            craftGraphFrame::encodeGraphPasses(*encoder, program, uniforms, bindings, history, target, *commands);
        // When the graph passes did not draw the target, the main pass fills it instead, starting
        // from opaque black.
        if (!graphDrew) {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
            pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
            auto render = commands->makeRenderCommandEncoder(pass, "Craft Main");
            craftGraphFrame::drawMainPass(render, mainPipeline, uniforms, bindings, history, target->width(),
                                          target->height());
            render.endEncoding();
        }
        // History is traded only when asked for, when the graph drew, and when the keep succeeds;
        // otherwise the tail is encoded from the target.
        if (!(tradeHistory && graphDrew && craftGraphFrame::keepFinalImageAsHistory(*encoder, program, history, *target)))
            craftGraphFrame::encodeFrameTail(*device, target, history, *commands);
        commands->commit();
        ASSERT_TRUE(commands->waitUntilCompleted(60.0));
        ASSERT_EQ(commands->error(), "");
        (void)readBack;
    }

    CraftPicture render(double elapsed = 1.0, double dt = 1.0 / 60.0)
    {
        frame(elapsed, dt);
        return readPicture(*device, *target);
    }

    // Members are destroyed in reverse order, so the device, declared first, outlives the
    // harness's hold on the objects made from it.
    std::unique_ptr<gpu::GlDevice> device;
    VramaShaderCache cache;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<CraftProgramBuffers> buffers;
    std::unique_ptr<CraftGraphPassEncoder> encoder;
    std::unique_ptr<CraftPhysicsFieldBank> fields;
    CraftMainPipelines mainPipeline;
    CraftFrameBindings bindings;
    CraftHistory history;
    // Keep the graph's final image as the history by trading it out of the
    // slots, as the renderers do, rather than copying the target.
    bool tradeHistory = false;
    std::shared_ptr<gpu::Texture> target;
    CompiledCraftProgram program;
    CraftAuditionSnapshot audition;
};

} // namespace velorama::testing
