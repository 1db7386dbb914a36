/*
 * Drives a recording device through the ordinary encoding calls and checks what it logged instead
 * of reading pixels. The first test records a compute pass and a render pass in one command
 * buffer, commits it and compares the lists kept for each pass. The second makes encoding mistakes
 * one after another and expects std::logic_error from the offending call. Encoder and buffer state
 * carries over between its lines, so their order matters.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

TEST(GpuRecordingDevice, ListsPassesPipelinesBindingsAndWorkInOrderWithoutDrawing)
{
    RecordingDevice device;
    auto queue = device.makeCommandQueue();
    auto library = device.makeLibrary(velorama::testing::testShadersDirectory());
    auto shipped = device.makeLibrary();

    RenderPipelineDescriptor d;
    d.label = "scene pipeline";
    d.vertexFunction = shipped->makeFunction("vrama_fullscreen_vertex");
    d.fragmentFunction = library->makeFunction("vrama_test_gradient_fragment");
    auto scenePipeline = device.makeRenderPipelineState(d);
    ComputePipelineDescriptor c;
    c.computeFunction = shipped->makeFunction("vrama_fill_texture_kernel");
    auto fill = device.makeComputePipelineState(c);
    // The render pipeline is listed by its label. The compute descriptor was given no label, so
    // its pipeline is listed by the name of its function.
    EXPECT_EQ(device.madePipelines(), (std::vector<std::string>{"scene pipeline", "vrama_fill_texture_kernel"}));

    auto field = device.makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, 1000, 563, textureUsageShaderWrite, "field"));
    auto colour = device.makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, 64, 64, textureUsageRenderTarget, "colour"));
    auto depth = device.makeTexture(TextureDescriptor::texture2D(PixelFormat::depth32Float, 64, 64, textureUsageRenderTarget, "depth"));
    auto uniforms = device.makeBuffer(256, StorageMode::shared, nullptr, "uniforms");

    auto buffer = queue->makeCommandBuffer();
    auto compute = buffer->makeComputeCommandEncoder("field");
    compute.setComputePipelineState(fill);
    compute.setImage(field, 0, ImageAccess::write);
    // The size is given in threads but recorded in threadgroups, rounded up: 1000 / 16 = 62.5
    // gives 63 and 563 / 16 = 35.2 gives 36, hence "dispatch 63x36x1" below.
    compute.dispatchThreadsCompatibly({1000, 563, 1}, {16, 16, 1});
    compute.memoryBarrier(barrierTextureFetch);
    compute.endEncoding();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = colour;
    pass.depthAttachment.texture = depth;
    auto render = buffer->makeRenderCommandEncoder(pass, "scene");
    render.setRenderPipelineState(scenePipeline);
    render.setTexture(field, 0);
    render.setUniformBuffer(uniforms, 0, 64, 1);
    const float bytes[4] = {};
    render.setBytes(bytes, sizeof bytes, 2);
    render.drawPrimitives(PrimitiveType::triangle, 0, 3);
    render.drawPrimitives(PrimitiveType::triangleStrip, 0, 4, 10);
    render.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(1));

    const auto passes = device.passes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(device.passLabels(), (std::vector<std::string>{"field", "scene"}));
    EXPECT_EQ(passes[0].kind, PassKind::compute);
    EXPECT_EQ(passes[0].dispatches, 1u);
    EXPECT_EQ(passes[0].commands, (std::vector<std::string>{"pipeline vrama_fill_texture_kernel", "image 0 field",
                                                             "dispatch 63x36x1", "barrier 8"}));
    EXPECT_EQ(passes[1].colorTargets, std::vector<std::string>{"colour"});
    EXPECT_EQ(passes[1].depthTarget, "depth");
    EXPECT_EQ(passes[1].pipelines, std::vector<std::string>{"scene pipeline"});
    // Bindings are compared in the order they were set. Resources appear by label, while inline
    // bytes have none and appear by length: four floats are 16 bytes.
    EXPECT_EQ(passes[1].bindings, (std::vector<RecordingDevice::Binding>{
                                      {"texture", 0, "field"}, {"uniformBuffer", 1, "uniforms"}, {"bytes", 2, "16"}}));
    // This counts draw calls, not vertices, so the calls with 3 and 4 vertices make two.
    EXPECT_EQ(passes[1].draws, 2u);
}

TEST(GpuRecordingDevice, EncodingMistakesAreRefusedAtTheCallThatMakesThem)
{
    RecordingDevice device;
    auto queue = device.makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    auto render = buffer->makeRenderCommandEncoder(pass, "no pipeline");
    EXPECT_THROW(render.drawPrimitives(PrimitiveType::triangle, 0, 3), std::logic_error);
    EXPECT_THROW(buffer->makeComputeCommandEncoder(), std::logic_error) << "an encoder is still open";
    EXPECT_THROW(buffer->commit(), std::logic_error);
    // The refused commit must leave the buffer open. Ending this encoder is then enough for the
    // next one to be made and for the commit further down to succeed.
    render.endEncoding();
    EXPECT_THROW(render.endEncoding(), std::logic_error);
    auto compute = buffer->makeComputeCommandEncoder("no kernel");
    EXPECT_THROW(compute.dispatchThreadgroups({1, 1, 1}), std::logic_error);
    compute.endEncoding();
    buffer->commit();
    // Once committed, a buffer takes neither a second commit nor a new encoder.
    EXPECT_THROW(buffer->commit(), std::logic_error);
    EXPECT_THROW(buffer->makeBlitCommandEncoder(), std::logic_error);
}
