/*
 * Runs real GL work on a headless device and compares the results with values worked out on the
 * CPU. The usual path is to make resources and pipelines, record passes into a command buffer,
 * commit it, wait for completion and only then read a texture or shared buffer. Other tests cover
 * the order and thread of completion handlers, work done from other threads, debug groups and
 * refused descriptors. The window test makes its own device, while the rest take theirs from the
 * fixture.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"
#include "GpuRenderingFixture.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace velorama;
using namespace velorama::gpu;

using velorama::testing::GpuRendering;

// The gradient function writes the pixel's x as red and its y as green, so every pixel has its own
// expected value and a missing row, a flip or an offset shows up as wrong pixels. Both sides stay
// below 256, so the coordinates fit in a byte.
TEST_F(GpuRendering, FullScreenPassWritesEveryPixelOfAnOddSizedTarget)
{
    struct Case {
        PixelFormat format;
        int red, green, blue;   // byte positions of the channels in a read-back pixel
    };
    // Read-back keeps the byte order of the format. In bgra8 blue is therefore at byte 0 and red
    // at byte 2, while alpha is at byte 3 in both formats.
    for (const Case c : {Case{PixelFormat::rgba8Unorm, 0, 1, 2}, Case{PixelFormat::bgra8Unorm, 2, 1, 0}}) {
        SCOPED_TRACE(pixelFormatInfo(c.format).name);
        const uint32_t width = 37, height = 23;
        auto target = device->makeTexture(TextureDescriptor::texture2D(
            c.format, width, height, textureUsageRenderTarget | textureUsageShaderRead, "gradient target"));
        auto gradient = pipeline("vrama_fullscreen_vertex", "vrama_test_gradient_fragment", c.format, tests);

        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::clear;
        auto encoder = buffer->makeRenderCommandEncoder(pass, "gradient");
        encoder.setRenderPipelineState(gradient);
        // An 8-bit channel stores round(value * 255), so 200 / 255 comes back as exactly 200 and
        // can be compared without a tolerance.
        const float tint[4] = {0, 0, 200.0f / 255.0f, 0};
        encoder.setBytes(tint, sizeof tint, 1);
        // No vertex buffer or layout is bound; the vertex function makes the three corners of a
        // covering triangle by itself.
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10));

        const auto pixels = device->readPixels(*target);
        ASSERT_EQ(pixels.size(), size_t(width * height * 4));
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[(y * width + x) * 4];
                if (p[c.red] != x || p[c.green] != y || p[c.blue] != 200 || p[3] != 255) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GpuRendering, VertexBuffersIndicesInlineBytesBlendingAndDepthCombineWithTopLeftOrigin)
{
    const uint32_t width = 30, height = 16;
    auto color = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, width, height,
                                                                  textureUsageRenderTarget, "scene colour"));
    auto depth = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::depth32Float, width, height,
                                                                  textureUsageRenderTarget, "scene depth"));

    // Interleaved position (float2) and colour (float4): a quad over the top-left
    // quarter of the target (NDC y = +1 is the top row), red, drawn twice with
    // additive blending.
    struct Vertex {
        float x, y, r, g, b, a;
    };
    // The scale bound below doubles the red of 0.25, so each accepted draw adds 0.5. Two draws
    // reach 1.0, and a third that got past the depth test would make 1.5, which a half-float
    // target can hold and so would not hide by clamping.
    const Vertex vertices[4] = {{-1, 0, 0.25f, 0, 0, 1}, {0, 0, 0.25f, 0, 0, 1}, {0, 1, 0.25f, 0, 0, 1}, {-1, 1, 0.25f, 0, 0, 1}};
    // The two triangles share the edge from vertex 0 to vertex 2. GL gives a pixel on a shared
    // edge to just one of them, so additive blending does not count the diagonal twice.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    auto vertexBuffer = device->makeBuffer(sizeof vertices, StorageMode::private_, vertices, "quad vertices");
    auto indexBuffer = device->makeBuffer(sizeof indices, StorageMode::shared, indices, "quad indices");

    RenderPipelineDescriptor d;
    d.label = "coloured quad";
    d.vertexFunction = tests->makeFunction("vrama_test_colored_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_colored_fragment");
    d.depthAttachmentPixelFormat = PixelFormat::depth32Float;
    auto& attachment = d.colorAttachments[0];
    attachment.pixelFormat = PixelFormat::rgba16Float;
    attachment.blendingEnabled = true;
    // With both factors at one, the result is source plus destination.
    attachment.sourceRGBBlendFactor = attachment.sourceAlphaBlendFactor = BlendFactor::one;
    attachment.destinationRGBBlendFactor = attachment.destinationAlphaBlendFactor = BlendFactor::one;
    VertexDescriptor layout;
    layout.attributes[0] = {VertexFormat::float2, 0, 0};
    // The colour starts at byte 8, after the two position floats, and both attributes read from
    // buffer 0. The stride of 24 bytes covers all six floats.
    layout.attributes[1] = {VertexFormat::float4, 8, 0};
    layout.layouts[0].stride = sizeof(Vertex);
    d.vertexDescriptor = layout;
    auto quad = device->makeRenderPipelineState(d);
    // The second quad is drawn at the same depth with `less`, so it must be rejected
    // where the first one wrote depth; with `lessEqual` it must add.
    auto lessEqual = device->makeDepthStencilState({CompareFunction::lessEqual, true, "lessEqual"});
    auto less = device->makeDepthStencilState({CompareFunction::less, true, "less"});

    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    // The quad adds no blue, so the cleared 0.5 must survive both inside and outside it. That
    // checks the clear and shows that blending kept the destination.
    pass.colorAttachments[0] = {color, 0, 0, LoadAction::clear, StoreAction::store, {0, 0, 0.5, 1}};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = LoadAction::clear;
    auto encoder = buffer->makeRenderCommandEncoder(pass, "scene");
    encoder.setRenderPipelineState(quad);
    encoder.setVertexBuffer(vertexBuffer, 0, 0);
    const float scale[4] = {2, 2, 2, 0};
    encoder.setBytes(scale, sizeof scale, 2);
    encoder.setDepthStencilState(lessEqual);
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, 6, IndexType::uint16, indexBuffer, 0);
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, 6, IndexType::uint16, indexBuffer, 0);
    encoder.setDepthStencilState(less);
    encoder.drawIndexedPrimitives(PrimitiveType::triangle, 6, IndexType::uint16, indexBuffer, 0);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));

    const auto pixels = device->readPixels(*color);
    // Four half floats make 8 bytes a pixel.
    ASSERT_EQ(pixels.size(), size_t(width * height * 8));
    // Finds one channel by its byte offset: for pixel (1, 0) and blue that is ((0 * 30 + 1) * 4 +
    // 2) * 2 = 12. The copy through memcpy avoids reading a byte array through a uint16_t pointer.
    auto channel = [&](uint32_t x, uint32_t y, int c) {
        uint16_t h;
        std::memcpy(&h, &pixels[((y * width + x) * 4 + c) * 2], 2);
        return velorama::testing::halfToFloat(h);
    };
    int wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // NDC x from -1 to 0 is columns 0 to 14 of 30, and y from 0 to 1 is rows 0 to 7 of 16
            // with the top row first. A vertical flip would put the red in rows 8 to 15 and fail.
            const bool inside = x < width / 2 && y < height / 2;
            const float red = inside ? 1.0f : 0.0f;   // clear 0 + 0.5 + 0.5, the third draw rejected
            if (std::abs(channel(x, y, 0) - red) > 1e-3f || std::abs(channel(x, y, 2) - 0.5f) > 1e-3f) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Both draws share the pipeline, the vertex buffer and the target, so the index buffer is the only
// thing that changes between them. A draw still tied to the deleted buffer would not fill the
// target.
TEST_F(GpuRendering, AnIndexBufferMadeAfterAnotherWasDeletedStillDrawsWhenItGetsTheSameName)
{
    const uint32_t width = 8, height = 8;
    auto target = device->makeTexture(
        TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, width, height, textureUsageRenderTarget, "indexed target"));
    struct Vertex {
        float x, y, r, g, b, a;
    };
    const Vertex vertices[4] = {{-1, -1, 1, 0, 0, 1}, {1, -1, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    auto vertexBuffer = device->makeBuffer(sizeof vertices, StorageMode::private_, vertices, "quad vertices");

    RenderPipelineDescriptor d;
    d.label = "red quad";
    d.vertexFunction = tests->makeFunction("vrama_test_colored_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_colored_fragment");
    d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    VertexDescriptor layout;
    layout.attributes[0] = {VertexFormat::float2, 0, 0};
    layout.attributes[1] = {VertexFormat::float4, 8, 0};
    layout.layouts[0].stride = sizeof(Vertex);
    d.vertexDescriptor = layout;
    auto quad = device->makeRenderPipelineState(d);

    // Each call clears the target to black first, so the second count cannot be satisfied by
    // pixels left over from the first draw.
    auto drawQuad = [&](const std::shared_ptr<Buffer>& indexBuffer) {
        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0] = {target, 0, 0, LoadAction::clear, StoreAction::store, {0, 0, 0, 1}};
        auto encoder = buffer->makeRenderCommandEncoder(pass, "quad");
        encoder.setRenderPipelineState(quad);
        encoder.setVertexBuffer(vertexBuffer, 0, 0);
        const float scale[4] = {1, 1, 1, 1};
        encoder.setBytes(scale, sizeof scale, 2);
        encoder.drawIndexedPrimitives(PrimitiveType::triangle, 6, IndexType::uint16, indexBuffer, 0);
        encoder.endEncoding();
        buffer->commit();
        return buffer->waitUntilCompleted(10);
    };
    auto redPixels = [&] {
        const auto pixels = device->readPixels(*target);
        int red = 0;
        // The comparison adds 0 or 1 per pixel. Cleared pixels have red 0 and are not counted, so
        // a full quad gives 8 * 8 = 64.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) red += pixels[i] == 255 && pixels[i + 1] == 0;
        return red;
    };

    auto first = device->makeBuffer(sizeof indices, StorageMode::shared, indices, "first indices");
    ASSERT_TRUE(drawQuad(first));
    EXPECT_EQ(redPixels(), int(width * height));

    // Deleting the first buffer frees its name at the next execution. Drivers that hand a freed name straight back
    // give it to the second buffer (Mesa counts upwards instead, so there this only checks the plain case).
    first.reset();
    // An empty buffer is enough to make the device execute once. Waiting for it puts the deletion
    // before the creation of the second buffer, which is what gives the name a chance to be
    // reused.
    auto empty = queue->makeCommandBuffer();
    empty->commit();
    ASSERT_TRUE(empty->waitUntilCompleted(10));
    auto second = device->makeBuffer(sizeof indices, StorageMode::shared, indices, "second indices");
    ASSERT_TRUE(drawQuad(second));
    EXPECT_EQ(redPixels(), int(width * height));
}

// Clear colours are doubles while the target holds unsigned integers. In C++, converting NaN, a
// negative number such as -3 or one too large such as 1e20 straight to uint32_t is undefined, so
// the device has to bring the value into range first: NaN and negatives become 0, and large values
// 4294967295.
TEST_F(GpuRendering, IntegerTargetsClearToClampedValuesWhateverTheClearColour)
{
    struct Case {
        double red;
        uint32_t expected;
    };
    for (const Case c : {Case{7, 7}, Case{NAN, 0}, Case{-3, 0}, Case{-INFINITY, 0}, Case{1e20, UINT32_MAX}, Case{INFINITY, UINT32_MAX}}) {
        SCOPED_TRACE(c.red);
        auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::r32Uint, 4, 4, textureUsageRenderTarget, "ids"));
        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0] = {target, 0, 0, LoadAction::clear, StoreAction::store, {c.red, 0, 0, 1}};
        // The encoder is ended without a draw, so the load action alone must write the target.
        buffer->makeRenderCommandEncoder(pass, "clear").endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10));
        const auto pixels = device->readPixels(*target);
        ASSERT_EQ(pixels.size(), 16u * 4);
        uint32_t first;
        std::memcpy(&first, pixels.data(), 4);
        EXPECT_EQ(first, c.expected);
    }
}

// Dispatch works in whole groups: 45 x 29 needs 3 x 2 groups of 16 x 16, which is 1536 threads for
// 1305 pixels. The 231 threads left over must not write. GL drops image stores outside the image,
// so the pixels alone could not reveal them; the kernel's counter does.
TEST_F(GpuRendering, ComputeOverAnOddSizedImageWritesEachPixelOnceAndNothingPastTheEdge)
{
    const uint32_t width = 45, height = 29;   // neither a multiple of 16
    auto image = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba32Float, width, height,
                                                                  textureUsageShaderWrite | textureUsageShaderRead, "coordinates"));
    const uint32_t zero = 0;
    auto counter = device->makeBuffer(sizeof zero, StorageMode::shared, &zero, "write counter");
    ComputePipelineDescriptor d;
    d.computeFunction = tests->makeFunction("vrama_test_coordinates_kernel");
    auto kernel = device->makeComputePipelineState(d);
    // A GL compute shader fixes its group size in its source, so the size passed to the dispatch
    // below has to agree with it.
    ASSERT_EQ(kernel->threadgroupSize().width, 16u);
    ASSERT_EQ(kernel->threadgroupSize().height, 16u);

    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeComputeCommandEncoder("coordinates");
    encoder.setComputePipelineState(kernel);
    encoder.setImage(image, 0, ImageAccess::write);
    encoder.setStorageBuffer(counter, 0, sizeof zero, 1);
    // The 7 must turn up in the third channel of every pixel, which shows that the inline bytes
    // reached the kernel.
    const float marker[4] = {7, 0, 0, 0};
    encoder.setBytes(marker, sizeof marker, 2);
    encoder.dispatchThreadsCompatibly({width, height, 1}, {16, 16, 1});
    // GL does not order image stores before later texture reads by itself; this barrier makes them
    // visible to the read-back.
    encoder.memoryBarrier(barrierTextureUpdate);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));

    uint32_t writes = 0;
    std::memcpy(&writes, counter->contents(), sizeof writes);
    EXPECT_EQ(writes, width * height) << "48 x 32 threads ran; only those inside the image may write";

    const auto pixels = device->readPixels(*image);
    ASSERT_EQ(pixels.size(), size_t(width * height * 16));
    int wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float p[4];
            // Four 32-bit floats make 16 bytes a pixel. Small whole numbers are exact in a float,
            // so the comparison needs no tolerance.
            std::memcpy(p, &pixels[(y * width + x) * 16], 16);
            if (p[0] != float(x) || p[1] != float(y) || p[2] != 7.0f || p[3] != 1.0f) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Both passes go into one command buffer, with no wait between them on the CPU. Only the barrier
// at the end of the compute pass makes its image stores visible to the texture fetches of the
// copy.
TEST_F(GpuRendering, ARenderPassSeesWhatTheComputePassBeforeItWroteAcrossABarrier)
{
    const uint32_t width = 19, height = 13;
    auto field = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, width, height,
                                                                  textureUsageShaderWrite | textureUsageShaderRead, "field"));
    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, width, height,
                                                                   textureUsageRenderTarget, "copy target"));
    ComputePipelineDescriptor fillDescriptor;
    fillDescriptor.computeFunction = shipped->makeFunction("vrama_fill_texture_kernel");
    auto fill = device->makeComputePipelineState(fillDescriptor);
    auto copy = pipeline("vrama_fullscreen_vertex", "vrama_copy_texture_fragment", PixelFormat::rgba8Unorm, shipped);
    auto nearest = device->makeSamplerState({});

    auto buffer = queue->makeCommandBuffer();
    auto compute = buffer->makeComputeCommandEncoder("fill field");
    compute.setComputePipelineState(fill);
    compute.setImage(field, 0, ImageAccess::write);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    compute.setBytes(colour, sizeof colour, 0);
    compute.dispatchThreadsCompatibly({width, height, 1}, {16, 16, 1});
    compute.memoryBarrier(barrierTextureFetch);
    compute.endEncoding();
    // Source and target have the same size, so each target pixel samples the centre of its own
    // texel and no values are mixed.
    encodeCopy(*buffer, copy, field, nearest, target, "copy field");
    ASSERT_TRUE(commitAndWait(buffer));

    const auto pixels = device->readPixels(*target);
    int wrong = 0;
    // The expected bytes are the fill colour times 255, rounded: 63.75 gives 64, 127.5 gives 128,
    // 191.25 gives 191 and 1.0 gives 255.
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 64 || pixels[i + 1] != 128 || pixels[i + 2] != 191 || pixels[i + 3] != 255) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// A sampler that skips the sRGB decode reads an sRGB texture's bytes as
// they are stored, as a linear texture's: a shader can filter them so and
// decode them itself. 128 stored is 0.216 decoded (55 of 255 once copied
// into a linear target) and 0.502 left encoded (128).
TEST_F(GpuRendering, ASamplerThatSkipsTheSrgbDecodeReadsTheStoredValues)
{
    if (!device->limits().samplersSkipSrgbDecode) GTEST_SKIP() << "the driver cannot skip the sRGB decode";
    const uint32_t side = 4;
    auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm_srgb, side, side,
                                                                    textureUsageShaderRead, "sRGB source"));
    // Every texel is the same, so linear filtering cannot change the value and any difference
    // between the two cases comes from the decode.
    const std::vector<uint8_t> stored(side * side * 4, 128);
    device->replaceRegion(*texture, Region{{0, 0, 0}, {side, side, 1}}, 0, stored.data(), side * 4);
    auto copy = pipeline("vrama_fullscreen_vertex", "vrama_copy_texture_fragment", PixelFormat::rgba8Unorm, shipped);
    struct Case {
        bool decodes;
        int red;
    };
    // The same texture and pipeline serve both cases and only the sampler differs, so the choice
    // to decode must follow the sampler and not stick to the texture.
    for (const Case c : {Case{true, 55}, Case{false, 128}}) {
        SCOPED_TRACE(c.decodes);
        SamplerDescriptor sampling;
        sampling.minFilter = sampling.magFilter = SamplerMinMagFilter::linear;
        sampling.decodesSrgb = c.decodes;
        auto sampler = device->makeSamplerState(sampling);
        auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, side, side,
                                                                       textureUsageRenderTarget, "copy target"));
        auto buffer = queue->makeCommandBuffer();
        encodeCopy(*buffer, copy, texture, sampler, target, "copy sRGB");
        ASSERT_TRUE(commitAndWait(buffer));
        const auto pixels = device->readPixels(*target);
        int wrong = 0;
        // Red may be one step off, which leaves room for rounding in the decode. Green and blue
        // started from the same byte and must match red exactly.
        for (size_t i = 0; i < pixels.size(); i += 4)
            wrong += std::abs(int(pixels[i]) - c.red) > 1 || pixels[i + 1] != pixels[i] || pixels[i + 2] != pixels[i];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GpuRendering, ACopyIntoASharedBufferIsReadableOnceTheBufferCompleted)
{
    const uint32_t width = 5, height = 3;
    auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::r32Float, width, height, textureUsageShaderRead, "values"));
    float values[width * height];
    // Multiples of 1.5 up to 21 are exact in a float, so the handler can compare them with plain
    // inequality.
    for (uint32_t i = 0; i < width * height; ++i) values[i] = float(i) * 1.5f;
    device->replaceRegion(*texture, Region{{0, 0, 0}, {width, height, 1}}, 0, values, width * sizeof(float));
    // Rows padded to 32 bytes in the buffer, as a renderer reading back would lay them out.
    const uint32_t bytesPerRow = 32;
    auto readback = device->makeBuffer(bytesPerRow * height, StorageMode::shared, nullptr, "read-back");
    // Four 0xff bytes read as a float are NaN, which equals nothing, so any value the copy missed
    // fails the comparison.
    std::memset(readback->contents(), 0xff, readback->length());

    auto buffer = queue->makeCommandBuffer();
    auto blit = buffer->makeBlitCommandEncoder("read back");
    blit.copyTextureToBuffer(texture, 0, Region{{0, 0, 0}, {width, height, 1}}, readback, 0, bytesPerRow);
    blit.endEncoding();
    bool sawValues = false;
    // The buffer is read inside the handler, so the copied data must already be visible when
    // handlers run and not only after the wait returns.
    buffer->addCompletedHandler([&](CommandBuffer&) {
        const auto* bytes = static_cast<const uint8_t*>(readback->contents());
        // The flag begins false outside and is set here, then cleared by any mismatch. The test
        // therefore also fails if the handler does not run at all.
        sawValues = true;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                float v;
                // Steps by the padded row length: pixel (2, 1) lies at 1 * 32 + 2 * 4 = byte 40
                // and must hold values[7], which is 10.5.
                std::memcpy(&v, bytes + y * bytesPerRow + x * 4, 4);
                if (v != values[y * width + x]) sawValues = false;
            }
    });
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));
    EXPECT_TRUE(sawValues);
}

// Each buffer gets two handlers that record i * 10 and i * 10 + 1. The final list thus shows the
// order of the buffers and, within each one, that handlers run in the order they were added.
TEST_F(GpuRendering, CompletedHandlersRunInCommitOrderOnTheRenderThread)
{
    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 64, 64, textureUsageRenderTarget, "t"));
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::shared_ptr<CommandBuffer>> buffers;
    for (int i = 0; i < 4; ++i) {
        auto buffer = queue->makeCommandBuffer("frame " + std::to_string(i));
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::clear;
        buffer->makeRenderCommandEncoder(pass, "clear").endEncoding();
        // The index is captured by value because the handlers run after the loop has moved on.
        buffer->addCompletedHandler([&order, &threads, i](CommandBuffer& done) {
            EXPECT_EQ(done.status(), CommandBuffer::Status::completed);
            order.push_back(i * 10);
            threads.push_back(std::this_thread::get_id());
        });
        buffer->addCompletedHandler([&order, i](CommandBuffer&) { order.push_back(i * 10 + 1); });
        buffers.push_back(buffer);
    }
    // Frame 2 is committed from another thread: it runs at the render thread's next poll.
    buffers[0]->commit();
    buffers[1]->commit();
    // The join ends this commit before frame 3 is committed, which fixes the expected order even
    // though two threads commit.
    std::thread([&] { buffers[2]->commit(); }).join();
    // Still committed and not completed: a commit from another thread only queues the work.
    EXPECT_EQ(buffers[2]->status(), CommandBuffer::Status::committed);
    buffers[3]->commit();
    // Waiting for the last buffer completes every earlier one first.
    ASSERT_TRUE(buffers[3]->waitUntilCompleted(10));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 10, 11, 20, 21, 30, 31}));
    // The test body runs on the render thread, so its own id is the one every handler must have
    // recorded.
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    for (auto& b : buffers) EXPECT_EQ(b->status(), CommandBuffer::Status::completed);
}

// The thrown value is an int, which a catch for std::exception alone would let through. The wait
// must still return true, and the next buffer's handler must still run.
TEST_F(GpuRendering, AHandlerThrowingAnythingLeavesLaterHandlersAndEndlessWaitsWorking)
{
    std::vector<int> ran;
    auto throwing = queue->makeCommandBuffer("throwing");
    throwing->addCompletedHandler([&](CommandBuffer&) {
        ran.push_back(1);
        throw 42;   // not a std::exception
    });
    throwing->commit();
    ASSERT_TRUE(throwing->waitUntilCompleted(10));

    auto later = queue->makeCommandBuffer("later");
    later->addCompletedHandler([&](CommandBuffer&) { ran.push_back(2); });
    later->commit();
    // Endless and NaN timeouts must be safe to pass: the first waits as needed, the second not at all.
    EXPECT_TRUE(later->waitUntilCompleted(INFINITY));
    // This buffer has already completed, so the result is true although a NaN timeout allows no
    // waiting.
    EXPECT_TRUE(later->waitUntilCompleted(NAN));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    auto elsewhere = queue->makeCommandBuffer("waited on elsewhere");
    elsewhere->commit();
    bool completed = false;
    // The worker's wait cannot execute the buffer itself, and with NaN it returns false at once,
    // so the join does not hang.
    std::thread([&] { completed = elsewhere->waitUntilCompleted(NAN); }).join();
    EXPECT_FALSE(completed);   // not executed yet: the render thread has not polled
    // The failed wait on the worker must leave the buffer usable: waiting on the render thread
    // executes it and returns true.
    EXPECT_TRUE(elsewhere->waitUntilCompleted(INFINITY));
}

TEST_F(GpuRendering, ResourcesAndPipelinesMadeOnAnotherThreadDrawOnTheRenderThread)
{
    std::shared_ptr<Texture> target;
    std::shared_ptr<RenderPipelineState> gradient;
    // The join also makes the two pointers written by the worker visible here, so they need no
    // lock.
    std::thread([&] {
        target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 9, 7, textureUsageRenderTarget, "worker target"));
        gradient = pipeline("vrama_fullscreen_vertex", "vrama_test_gradient_fragment", PixelFormat::rgba8Unorm, tests);
    }).join();
    ASSERT_TRUE(target && gradient);

    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    auto encoder = buffer->makeRenderCommandEncoder(pass, "gradient");
    encoder.setRenderPipelineState(gradient);
    const float tint[4] = {0, 0, 0, 0};
    encoder.setBytes(tint, sizeof tint, 1);
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));
    const auto pixels = device->readPixels(*target);
    // Looks at the last pixel, (8, 6) of 9 x 7, at byte (6 * 9 + 8) * 4 = 248. The gradient gives
    // its x and y there, and as the corner farthest from the origin it also shows a flipped or
    // partial draw.
    EXPECT_EQ(pixels[(6 * 9 + 8) * 4 + 0], 8);
    EXPECT_EQ(pixels[(6 * 9 + 8) * 4 + 1], 6);
}

TEST_F(GpuRendering, PassLabelsBecomeDebugGroupsInPassOrder)
{
    // GL takes a plain function pointer, so the lambda below can capture nothing. It reaches the
    // local vector through this static pointer and ignores messages while the pointer is null.
    static std::vector<std::string>* groups = nullptr;
    std::vector<std::string> seen;
    groups = &seen;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes GL call back on the calling thread before the GL call returns, so
    // the groups arrive in order and the vector needs no lock.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(
        [](GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message, const void*) {
            // GL reports the opening of a debug group as a message whose text is the group's
            // label; other driver messages are ignored. A negative length means the text ends with
            // a null.
            if (type == GL_DEBUG_TYPE_PUSH_GROUP && groups)
                groups->emplace_back(message, length < 0 ? std::strlen(message) : size_t(length));
        },
        nullptr);

    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 8, 8, textureUsageRenderTarget | textureUsageShaderRead, "t"));
    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    buffer->makeRenderCommandEncoder(pass, "scene").endEncoding();
    buffer->makeBlitCommandEncoder("mipmaps").endEncoding();
    buffer->makeRenderCommandEncoder(pass, "post-processing").endEncoding();
    // No label is given here, so the pass must appear under the default name "compute pass".
    buffer->makeComputeCommandEncoder().endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));
    glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
    // The pointer is cleared because it is static and would otherwise outlive the vector it points
    // to.
    groups = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"scene", "mipmaps", "post-processing", "compute pass"}));
}

// Bad input must surface as a GpuError from the call that makes the object, before anything is
// encoded or drawn with it.
TEST_F(GpuRendering, ShaderErrorsAndImpossibleResourcesAreReportedNotCrashed)
{
    RenderPipelineDescriptor broken;
    broken.vertexFunction = shipped->makeFunction("vrama_fullscreen_vertex");
    broken.fragmentFunction = tests->makeFunction("vrama_test_broken_fragment");
    broken.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    try {
        device->makeRenderPipelineState(broken);
        ADD_FAILURE() << "a shader that does not compile made a pipeline";
    } catch (const GpuError& e) {
        // The message has to name the failing function, so that whoever reads it can tell which
        // shader to look at.
        EXPECT_NE(std::string(e.what()).find("vrama_test_broken_fragment"), std::string::npos) << e.what();
    }

    RenderPipelineDescriptor swapped = broken;
    swapped.vertexFunction = tests->makeFunction("vrama_test_gradient_fragment");
    EXPECT_THROW(device->makeRenderPipelineState(swapped), GpuError);

    struct Case {
        const char* what;
        TextureDescriptor descriptor;
    };
    auto texture = [](PixelFormat f, uint32_t w, uint32_t h, uint32_t usage = textureUsageShaderRead) {
        return TextureDescriptor::texture2D(f, w, h, usage);
    };
    TextureDescriptor tooManyLevels = texture(PixelFormat::rgba8Unorm, 8, 8);
    // An 8 x 8 texture has four levels, 8, 4, 2 and 1, so five is one too many.
    tooManyLevels.mipmapLevelCount = 5;
    for (const auto& c : {Case{"zero width", texture(PixelFormat::rgba8Unorm, 0, 4)},
                          Case{"beyond the maximum size", texture(PixelFormat::rgba8Unorm, 1u << 20, 4)},
                          Case{"no format", texture(PixelFormat::invalid, 4, 4)},
                          Case{"shader writes to depth", texture(PixelFormat::depth32Float, 4, 4, textureUsageShaderWrite)},
                          Case{"too many levels", tooManyLevels}}) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(device->makeTexture(c.descriptor), GpuError);
    }
    EXPECT_THROW(device->makeBuffer(0, StorageMode::shared), GpuError);
}

// Uses plain TEST instead of the fixture because the device here has to be made for a window.
TEST(GpuWindow, ADeviceForAWindowReportsItsDrawableAndPresentsATexture)
{
    // The last argument of 0 keeps a driver already set in the environment; offscreen is only the
    // default, so that the test can run without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL reads its GL attributes when it creates a window, so they must be set before the call
    // below.
    GlDevice::prepareWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("velorama test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope destroys the buffer, queue, texture and device before the window they
        // depend on is destroyed.
        auto device = GlDevice::createForWindow(window);
        EXPECT_EQ(device->drawableSize().width, 64u);
        EXPECT_EQ(device->drawableSize().height, 48u);
        auto frame = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, 64, 48, textureUsageRenderTarget, "frame"));
        auto queue = device->makeCommandQueue();
        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0] = {frame, 0, 0, LoadAction::clear, StoreAction::store, {1, 0, 0, 1}};
        buffer->makeRenderCommandEncoder(pass, "scene").endEncoding();
        // Presenting is recorded after the scene pass has ended, so the cleared frame is what gets
        // shown. The test checks that the work completes, not what the window displays.
        buffer->present(frame);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(10));
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A draw that stores to a buffer, then a compute pass that reads it after a
// barrier: the barrier must wait for the draw even on a software rasteriser,
// which skips barriers that only follow its (already finished) dispatches. The
// draw covers a large target so its rasterising is still under way when the
// compute pass would start without the wait.
TEST_F(GpuRendering, AComputePassSeesWhatADrawStoredAcrossABarrier)
{
    const uint32_t width = 1280, height = 720;
    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, width, height,
                                                                   textureUsageRenderTarget, "store target"));
    auto store = pipeline("vrama_fullscreen_vertex", "vrama_test_buffer_store_fragment", PixelFormat::rgba8Unorm, tests);
    // Stops here if the pipeline is not known to store from its shader, since the test depends on
    // a draw that does.
    ASSERT_TRUE(store->writesMemory());
    ComputePipelineDescriptor checkDescriptor;
    checkDescriptor.computeFunction = tests->makeFunction("vrama_test_buffer_check_kernel");
    auto check = device->makeComputePipelineState(checkDescriptor);

    // Reading too early is a matter of timing, so three rounds with fresh buffers give it more
    // than one chance to show.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Written over first, so a read too early cannot find the right values.
        const std::vector<float> unset(size_t(width) * height, -1.0f);
        // One float per pixel: 1280 * 720 = 921,600 values, or 3,686,400 bytes.
        auto positions = device->makeBuffer(unset.size() * sizeof(float), StorageMode::shared, unset.data(), "positions");
        const uint32_t zero = 0;
        auto counter = device->makeBuffer(sizeof zero, StorageMode::shared, &zero, "wrong values");
        const uint32_t size[4] = {width, height, 0, 0};

        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto render = buffer->makeRenderCommandEncoder(pass, "store positions");
        render.setRenderPipelineState(store);
        render.setStorageBuffer(positions, 0, positions->length(), 0);
        render.setBytes(size, sizeof size, 1);
        render.drawPrimitives(PrimitiveType::triangle, 0, 3);
        render.endEncoding();
        auto compute = buffer->makeComputeCommandEncoder("check positions");
        // Recorded before the dispatch, so it stands between the draw's stores and the kernel's
        // reads. After the dispatch it would come too late for them.
        compute.memoryBarrier(barrierShaderStorage);
        compute.setComputePipelineState(check);
        compute.setStorageBuffer(positions, 0, positions->length(), 0);
        compute.setStorageBuffer(counter, 0, sizeof zero, 1);
        // The size is at index 2 here and at index 1 in the draw, because the kernel has its
        // counter at 1.
        compute.setBytes(size, sizeof size, 2);
        // Both sides divide evenly by 16, giving 80 x 45 groups with no threads outside the image.
        compute.dispatchThreadsCompatibly({width, height, 1}, {16, 16, 1});
        // Makes the kernel's counter writes visible to the CPU read after the wait.
        compute.memoryBarrier(barrierBufferUpdate);
        compute.endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(20));
        uint32_t wrong = 0;
        std::memcpy(&wrong, counter->contents(), sizeof wrong);
        EXPECT_EQ(wrong, 0u);
    }
}
