/*
 * Drives the GPU layer from encoding to result: the tests record render, blit and compute work
 * into command buffers, commit them and compare the pixels, bytes, times or error texts that come
 * back. Pixels and buffer contents are checked after a wait, because a commit does not promise
 * finished work. Bad arguments throw while a resource is made or a command is encoded, whereas
 * trouble during execution ends up in the buffer's error text and its completed handlers still
 * run. The last tests bring in other threads, for releasing a queue with work outstanding and for
 * compiling pipelines in parallel.
 */
#include "GpuRenderingFixture.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace velorama;
using namespace velorama::gpu;
using velorama::testing::GpuRendering;

using velorama::testing::ColoredVertex;
using velorama::testing::coloredDescriptor;

// Three parts follow: edge coverage after a resolve, the bounds set by a render area, and the
// limits of memoryless textures. The first two share the triangle and the drawing helper.
TEST_F(GpuRendering, AFourTimesMultisampledEdgeResolvesToIntermediateCoverageInsideTheRenderArea)
{
    ASSERT_GE(device->limits().maxSampleCount, 4u);
    const uint32_t size = 8;
    // A white triangle under the diagonal from the top-left to the bottom-right
    // corner: pixels on the diagonal are partly covered.
    const ColoredVertex vertices[3] = {{-1, 1, 1, 1, 1, 1}, {1, -1, 1, 1, 1, 1}, {-1, -1, 1, 1, 1, 1}};
    auto triangle = device->makeBuffer(sizeof vertices, StorageMode::private_, vertices, "triangle");
    auto d = coloredDescriptor(tests, PixelFormat::rgba8Unorm);
    // The two pipelines differ in their sample count alone, so a different edge comes from the
    // sampling.
    d.rasterSampleCount = 4;
    auto multisampled = device->makeRenderPipelineState(d);
    d.rasterSampleCount = 1;
    auto singleSampled = device->makeRenderPipelineState(d);
    const auto multisampledTarget = [&](StorageMode storage, const char* label) {
        TextureDescriptor samples = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, size, size, textureUsageRenderTarget, label);
        samples.textureType = TextureType::type2DMultisample;
        samples.sampleCount = 4;
        samples.storageMode = storage;
        return device->makeTexture(samples);
    };
    // The triangle drawn in `pass` (over whatever `before` encodes first) and resolved.
    const auto drawTriangle = [&](const RenderPassDescriptor& pass, const std::shared_ptr<RenderPipelineState>& pipeline,
                                  const std::function<void(CommandBuffer&)>& before) {
        auto buffer = queue->makeCommandBuffer();
        // Work from the callback is encoded ahead of the triangle in the same command buffer, so
        // the triangle's pass finds its results in the target.
        if (before) before(*buffer);
        auto encoder = buffer->makeRenderCommandEncoder(pass, "edge");
        encoder.setRenderPipelineState(pipeline);
        encoder.setVertexBuffer(triangle, 0, 0);
        const float scale[4] = {1, 1, 1, 1};
        encoder.setBytes(scale, sizeof scale, 2);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        // These ASSERTs leave the lambda alone; the caller still goes on to read the pixels.
        ASSERT_TRUE(commitAndWait(buffer));
        ASSERT_TRUE(buffer->error().empty()) << buffer->error();
    };

    // Memoryless samples have nowhere to live after the pass, so those cases resolve without
    // storing, while the private texture does both. The last case draws with a one-sample pipeline
    // into the same four-sample target, which gives all samples of a pixel the same answer.
    struct Case {
        const char* name;
        StorageMode storage;
        StoreAction store;
        uint32_t rasterSamples;
    };
    for (const Case c : {Case{"memoryless samples", StorageMode::memoryless, StoreAction::multisampleResolve, 4},
                         Case{"kept samples", StorageMode::private_, StoreAction::storeAndMultisampleResolve, 4},
                         Case{"a single-sample pipeline", StorageMode::memoryless, StoreAction::multisampleResolve, 1}}) {
        SCOPED_TRACE(c.name);
        auto samples = multisampledTarget(c.storage, c.name);
        auto resolved = target(PixelFormat::rgba8Unorm, size, size, "resolved");
        RenderPassDescriptor pass = clearing(samples);
        pass.colorAttachments[0].storeAction = c.store;
        pass.colorAttachments[0].resolveTexture = resolved;
        drawTriangle(pass, c.rasterSamples > 1 ? multisampled : singleSampled, {});

        const auto pixels = device->readPixels(*resolved);
        // Column 0 of the last row is the bottom-left corner, well inside the triangle, and the
        // last column of row 0 is the opposite corner. Together they also pin down that row 0 is
        // the top.
        EXPECT_EQ(rgba8(pixels, size, 0, size - 1)[0], 255) << "inside";
        EXPECT_EQ(rgba8(pixels, size, size - 1, 0)[0], 0) << "outside";
        int partial = 0;
        for (uint32_t i = 0; i < size; ++i) {
            const uint8_t red = rgba8(pixels, size, i, i)[0];
            // One, two or three covered samples out of four give a red of about 64, 128 or 191.
            // The limits of 20 and 235 leave room around those and still exclude the uncovered 0
            // and the full 255.
            partial += red > 20 && red < 235;
        }
        if (c.rasterSamples > 1)
            EXPECT_EQ(partial, int(size)) << "every pixel on the edge is partly covered";
        else
            EXPECT_EQ(partial, 0) << "one sample decides for the whole pixel";
    }

    // A render area bounds the clear, the draws and the resolve; the rest of the target keeps its contents.
    struct Area {
        const char* name;
        ScissorRect area;
        ScissorRect inside;   // the area clipped to the target
    };
    // The second area asks for 10 by 10 pixels from 5, 6. In a target of 8 by 8 that leaves 8 - 5
    // = 3 columns and 8 - 6 = 2 rows.
    for (const Area c : {Area{"inside the target", {2, 1, 4, 5}, {2, 1, 4, 5}},
                         Area{"past its corner", {5, 6, 10, 10}, {5, 6, 3, 2}}}) {
        SCOPED_TRACE(c.name);
        auto resolved = target(PixelFormat::rgba8Unorm, size, size, "resolved");
        RenderPassDescriptor pass = clearing(multisampledTarget(StorageMode::memoryless, c.name), {0, 0, 1, 1});
        pass.colorAttachments[0].storeAction = StoreAction::multisampleResolve;
        pass.colorAttachments[0].resolveTexture = resolved;
        pass.renderArea = c.area;
        // The red clear writes to the resolve texture itself, so the later resolve has earlier
        // contents to preserve outside the area.
        drawTriangle(pass, multisampled, [&](CommandBuffer& buffer) {
            buffer.makeRenderCommandEncoder(clearing(resolved, {1, 0, 0, 1}), "red").endEncoding();
        });
        // Outside the area the earlier red stays; inside, the blue clear or the white triangle.
        const auto pixels = device->readPixels(*resolved);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const uint8_t* p = rgba8(pixels, size, x, y);
                // The far edges are exclusive: an area at 2 with width 4 covers columns 2 to 5.
                const bool inside = x >= c.inside.x && x < c.inside.x + c.inside.width && y >= c.inside.y
                                 && y < c.inside.y + c.inside.height;
                // Blue is 255 in both the clear and the white triangle, and so in a blend of the
                // two along the edge, while the red pixels have none. That one channel is enough
                // to recognise the inside.
                if (!inside) EXPECT_TRUE(p[0] == 255 && p[2] == 0) << x << "," << y;
                else EXPECT_EQ(p[2], 255) << x << "," << y;
            }
    }

    // A clear outside the area is only allowed where nothing outlives the pass:
    // a target with memory keeps its earlier pixels there.
    {
        auto kept = target(PixelFormat::rgba8Unorm, size, size, "kept");
        auto buffer = queue->makeCommandBuffer();
        buffer->makeRenderCommandEncoder(clearing(kept, {1, 0, 0, 1}), "red").endEncoding();
        // The second pass clears the same texture to another colour, this time without a
        // multisampled texture or a resolve in between.
        RenderPassDescriptor pass = clearing(kept, {0, 0, 1, 1});
        pass.renderArea = ScissorRect{2, 1, 4, 5};
        buffer->makeRenderCommandEncoder(pass, "blue inside").endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        const auto pixels = device->readPixels(*kept);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 6;
                // The index picks the channel to test: blue, byte 2, inside the area and red, byte
                // 0, outside it.
                EXPECT_EQ(rgba8(pixels, size, x, y)[inside ? 2 : 0], 255) << x << "," << y;
            }
    }

    // Memoryless targets live only inside passes.
    TextureDescriptor memoryless = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, size, size, textureUsageRenderTarget);
    memoryless.storageMode = StorageMode::memoryless;
    auto transient = device->makeTexture(memoryless);
    EXPECT_THROW(device->readPixels(*transient), GpuError);
    auto buffer = queue->makeCommandBuffer();
    auto blit = buffer->makeBlitCommandEncoder();
    // The encoder reports the misuse as std::invalid_argument, while the device's own refusals
    // above and below are GpuError.
    EXPECT_THROW(blit.generateMipmaps(transient), std::invalid_argument);
    blit.endEncoding();
    // Shader reads would need contents that outlast the pass, so the two usages together are
    // refused when the texture is made.
    memoryless.usage = textureUsageRenderTarget | textureUsageShaderRead;
    EXPECT_THROW(device->makeTexture(memoryless), GpuError);
}

TEST_F(GpuRendering, TextureDescriptorsAreCheckedForSamplesAndMipLevels)
{
    struct Case {
        const char* name;
        TextureType type;
        uint32_t width, height, depth, levels, samples;
        bool valid;
    };
    // The longest side sets the number of levels. A volume of 4 by 4 by 16 halves through 16, 8,
    // 4, 2 and 1, which allows five, while a flat 4 by 4 texture has 4, 2 and 1. Several samples
    // need the multisample type, and that type takes a single level.
    for (const Case c : {Case{"3-D: depth counts", TextureType::type3D, 4, 4, 16, 5, 1, true},
                         Case{"3-D: one level too many", TextureType::type3D, 4, 4, 16, 6, 1, false},
                         Case{"2-D: depth ignored", TextureType::type2D, 4, 4, 1, 3, 1, true},
                         Case{"multisampled", TextureType::type2DMultisample, 8, 8, 1, 1, 4, true},
                         Case{"samples on a plain texture", TextureType::type2D, 8, 8, 1, 1, 4, false},
                         Case{"three samples", TextureType::type2DMultisample, 8, 8, 1, 1, 3, false},
                         Case{"multisampled mipmaps", TextureType::type2DMultisample, 8, 8, 1, 2, 4, false}}) {
        SCOPED_TRACE(c.name);
        TextureDescriptor d;
        d.textureType = c.type;
        d.width = c.width;
        d.height = c.height;
        d.depth = c.depth;
        d.mipmapLevelCount = c.levels;
        d.sampleCount = c.samples;
        d.usage = c.samples > 1 ? textureUsageRenderTarget : textureUsageShaderRead;
        if (c.valid) {
            auto texture = device->makeTexture(d);
            EXPECT_EQ(texture->mipmapLevelCount(), c.levels);
        } else {
            EXPECT_THROW(device->makeTexture(d), GpuError);
        }
    }
}

TEST_F(GpuRendering, ABlitFillsABufferRangeWithOneByte)
{
    std::vector<uint8_t> initial(64, 0x11);
    for (StorageMode mode : {StorageMode::shared, StorageMode::private_}) {
        auto filled = device->makeBuffer(initial.size(), mode, initial.data(), "filled");
        auto readable = device->makeBuffer(initial.size(), StorageMode::shared, nullptr, "readable");
        auto buffer = queue->makeCommandBuffer();
        auto blit = buffer->makeBlitCommandEncoder();
        // Neither the offset 7 nor the length 17 is a multiple of four, so whole words cannot
        // cover the range. Bytes 7 to 23 change, and 24 is the first one left alone.
        blit.fillBuffer(filled, 7, 17, 0xab);
        blit.fillBuffer(filled, 64, 0, 0xcd);   // an empty range at the end is no work
        // The range would end at 60 + 5 = 65, one past the 64 bytes. The throw happens while
        // encoding and does not spoil the commands around it, as the checks below still find the
        // first fill.
        EXPECT_THROW(blit.fillBuffer(filled, 60, 5, 0), std::out_of_range);
        // Reading through a shared copy lets both storage modes use the same check.
        blit.copyBufferToBuffer(filled, 0, readable, 0, initial.size());
        blit.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        const auto* bytes = static_cast<const uint8_t*>(readable->contents());
        for (size_t i = 0; i < initial.size(); ++i) EXPECT_EQ(bytes[i], i >= 7 && i < 24 ? 0xab : 0x11) << i;
    }
}

TEST_F(GpuRendering, InlineBytesBoundAsAStorageBlockCarryAnArrayOfRecords)
{
    // The layout has to match the shader's byte for byte: 16 for the weights, 4 for the count and
    // 12 of padding. Without the padding a record would take 20 bytes and the second one would be
    // read from the wrong place.
    struct Record {   // std430: vec4 then uint, padded to 32 bytes
        float weight[4];
        uint32_t count;
        uint32_t padding[3];
    };
    const Record records[3] = {{{1.5f, 0, 0, 0}, 2, {}}, {{-2, 0, 0, 0}, 3, {}}, {{0.25f, 0, 0, 0}, 8, {}}};
    // None of the expected products is -1, so a slot that no thread wrote can be recognised.
    const float marker[4] = {-1, -1, -1, -1};
    auto results = device->makeBuffer(sizeof marker, StorageMode::shared, marker, "results");
    ComputePipelineDescriptor d;
    d.computeFunction = tests->makeFunction("vrama_test_records_kernel");
    auto kernel = device->makeComputePipelineState(d);

    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeComputeCommandEncoder("records");
    encoder.setComputePipelineState(kernel);
    const float unrelated[4] = {9, 9, 9, 9};
    encoder.setBytes(unrelated, sizeof unrelated, 3);   // a uniform block first, so the records do not start the arena
    // The size passed is that of the whole array, 3 * 32 = 96 bytes, and sets the extent of the
    // block.
    encoder.setStorageBytes(records, sizeof records, 0);
    encoder.setStorageBuffer(results, 0, 0, 1);
    encoder.dispatchThreadgroups({1, 1, 1});
    encoder.endEncoding();
    ASSERT_TRUE(commitAndWait(buffer));
    const auto* out = static_cast<const float*>(results->contents());
    // Each result is the record's first weight times its count: 1.5 * 2 = 3, then -2 * 3 = -6 and
    // 0.25 * 8 = 2.
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], -6.0f);
    EXPECT_FLOAT_EQ(out[2], 2.0f);
    EXPECT_FLOAT_EQ(out[3], -1.0f) << "the block holds three records, so the fourth thread writes nothing";
}

TEST_F(GpuRendering, AnAsynchronousReadBackHandsTheRegionToItsCompletion)
{
    const uint32_t width = 40, height = 30;
    auto out = target(PixelFormat::rgba8Unorm, width, height);
    auto gradient = pipeline("vrama_fullscreen_vertex", "vrama_test_gradient_fragment", PixelFormat::rgba8Unorm, tests);
    std::vector<uint8_t> received;
    int calls = 0;

    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeRenderCommandEncoder(clearing(out), "gradient");
    encoder.setRenderPipelineState(gradient);
    const float tint[4] = {0, 0, 0, 0};
    encoder.setBytes(tint, sizeof tint, 1);
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    auto blit = buffer->makeBlitCommandEncoder("read back");
    const Region region{{5, 7, 0}, {3, 2, 1}};
    blit.readRegion(out, 0, region, [&](std::span<const uint8_t> bytes) {
        ++calls;
        // A span owns nothing, so the bytes are copied out during the call for the checks further
        // down.
        received.assign(bytes.begin(), bytes.end());
    });
    // Columns 38 to 40 would be needed, but a width of 40 ends at column 39. The refused call must
    // not disturb the read already encoded.
    EXPECT_THROW(blit.readRegion(out, 0, Region{{38, 0, 0}, {3, 1, 1}}, [](auto) {}), std::out_of_range);
    blit.endEncoding();
    buffer->commit();   // runs at once on the render thread; the completion waits for the fence and a poll
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(buffer->waitUntilCompleted(10));
    // The completion has run by the time the wait returns, and it has run once.
    ASSERT_EQ(calls, 1);
    // The rows arrive without padding, 3 pixels by 2 rows at 4 bytes each, 24 in all.
    ASSERT_EQ(received.size(), 3u * 2 * 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // Red and green are expected to hold the pixel's own column and row in the texture, so
            // a wrong origin or flipped rows would show. For x = 2 and y = 1 the pixel starts at
            // byte (1 * 3 + 2) * 4 = 20 and holds 7 and 8.
            EXPECT_EQ(received[(y * 3 + x) * 4 + 0], 5 + x);
            EXPECT_EQ(received[(y * 3 + x) * 4 + 1], 7 + y);
        }
}

TEST_F(GpuRendering, GpuTimesLieBetweenCommitAndCompletion)
{
    auto out = target(PixelFormat::rgba8Unorm, 512, 512);
    auto gradient = pipeline("vrama_fullscreen_vertex", "vrama_test_gradient_fragment", PixelFormat::rgba8Unorm, tests);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto buffer = queue->makeCommandBuffer();
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
        encoder.setRenderPipelineState(gradient);
        const float tint[4] = {0, 0, 0, 0};
        encoder.setBytes(tint, sizeof tint, 1);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        double start = 0, end = 0, handled = 0;
        // The handler reads the GPU times first and the clock last, which makes handled an upper
        // bound for both. Its captured locals stay alive because the wait comes before the end of
        // the loop body.
        buffer->addCompletedHandler([&](CommandBuffer& done) {
            start = done.gpuStartTime();
            end = done.gpuEndTime();
            handled = monotonicNow();
        });
        const double beforeCommit = monotonicNow();
        ASSERT_TRUE(commitAndWait(buffer));
        // The checks form one chain: before the commit, commit time, GPU start, GPU end, handler.
        // It can hold only if the GPU times are given on the same clock as monotonicNow(), in
        // seconds.
        EXPECT_GE(buffer->commitTime(), beforeCommit);
        EXPECT_LE(buffer->commitTime(), start);
        EXPECT_LT(start, end);
        EXPECT_LE(end, handled);
        // The generous bound catches a wrong unit, such as nanoseconds that were not scaled to
        // seconds, and not a slow machine.
        EXPECT_LT(end - start, 5.0);
    }
}

TEST_F(GpuRendering, AFailedBufferStillCompletesAndSaysWhy)
{
    // A real GL error: an sRGB texture has no image format, so binding it as an image fails.
    TextureDescriptor srgb = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm_srgb, 4, 4, textureUsageShaderRead, "srgb");
    auto image = device->makeTexture(srgb);
    ComputePipelineDescriptor d;
    d.computeFunction = tests->makeFunction("vrama_test_records_kernel");
    auto kernel = device->makeComputePipelineState(d);
    auto failing = queue->makeCommandBuffer("bad image");
    auto encoder = failing->makeComputeCommandEncoder();
    encoder.setComputePipelineState(kernel);
    // Binding the image is enough to cause the error, so the encoder ends without a dispatch.
    encoder.setImage(image, 0, ImageAccess::read);
    encoder.endEncoding();
    bool handled = false;
    failing->addCompletedHandler([&](CommandBuffer&) { handled = true; });
    // The wait reports that the buffer completed, not that it succeeded; the outcome is in
    // error().
    ASSERT_TRUE(commitAndWait(failing));
    EXPECT_TRUE(handled);
    EXPECT_NE(failing->error().find("GL_INVALID_VALUE"), std::string::npos) << failing->error();

    // The test hook fails exactly the next buffer; the one after runs clean.
    device->failNextExecution("the GPU was unplugged");
    auto injected = queue->makeCommandBuffer("injected");
    auto clean = queue->makeCommandBuffer("clean");
    ASSERT_TRUE(commitAndWait(injected));
    ASSERT_TRUE(commitAndWait(clean));
    EXPECT_EQ(injected->error(), "the GPU was unplugged");
    EXPECT_EQ(clean->error(), "");
}

TEST_F(GpuRendering, ReleasingAQueueCompletesAndFreesItsBuffers)
{
    auto out = target(PixelFormat::rgba8Unorm, 4, 4);
    std::vector<std::string> errors;
    // The handlers append without a lock. One of them runs on another thread below, and that
    // thread is joined before the vector is read again.
    auto track = [&](CommandBuffer& done) { errors.push_back(done.label() + ": " + done.error()); };
    std::weak_ptr<CommandBuffer> ran, neverRan;
    {
        auto inFlight = queue->makeCommandBuffer("in flight");
        inFlight->makeRenderCommandEncoder(clearing(out)).endEncoding();
        inFlight->addCompletedHandler(track);
        inFlight->commit();   // executed at once, never waited for
        auto pending = queue->makeCommandBuffer("pending");
        pending->addCompletedHandler(track);
        // A commit away from the render thread leaves the buffer waiting instead of executing it,
        // which gives the release a second state to deal with beside the executed one.
        std::thread([&] { pending->commit(); }).join();   // waits for a poll that never comes
        ran = inFlight;
        neverRan = pending;
    }
    // This buffer is never committed while its queue exists, and the test holds it past the
    // release. Its late commit must throw, as there is nothing left to run it.
    auto orphan = queue->makeCommandBuffer("orphan");
    EXPECT_FALSE(ran.expired()) << "the queue holds what it was given";
    // The release finishes both buffers before it returns, in the order of their commits. The
    // executed one completes without an error, and the one that never ran is told why.
    queue.reset();
    EXPECT_TRUE(ran.expired());
    EXPECT_TRUE(neverRan.expired());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "in flight: ");
    EXPECT_EQ(errors[1], "pending: The command queue was released before this command buffer ran");
    EXPECT_THROW(orphan->commit(), std::logic_error);

    // Released on another thread with a buffer in flight: the buffer completes
    // there without GL, and the device still runs what comes next.
    auto elsewhere = device->makeCommandQueue("released elsewhere");
    auto inFlight = elsewhere->makeCommandBuffer("in flight elsewhere");
    inFlight->makeRenderCommandEncoder(clearing(out)).endEncoding();
    inFlight->addCompletedHandler(track);
    inFlight->commit();
    // From here the queue alone keeps the buffer, so the release has to complete it without help
    // from the test.
    inFlight.reset();
    // Moving the pointer into the lambda leaves no reference on this thread, so the queue is
    // destroyed on the new one. A copy would keep it alive until the end of the test.
    std::thread([queue = std::move(elsewhere)]() mutable { queue.reset(); }).join();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], "in flight elsewhere: The command queue was released before the GPU finished this command buffer");
    auto next = device->makeCommandQueue("next");
    auto after = next->makeCommandBuffer();
    after->makeRenderCommandEncoder(clearing(out, {1, 1, 1, 1})).endEncoding();
    ASSERT_TRUE(commitAndWait(after));
    EXPECT_EQ(device->readPixels(*out)[0], 255);
}

TEST_F(GpuRendering, TwoThreadsCompileDifferentPipelinesWhileAThirdIsHeldInAWorkerCall)
{
    std::atomic<bool> holding{false}, release{false};
    std::atomic<int> entered{0};
    device->setWorkerHook([&] {
        // fetch_add returns the count before the addition, so the first caller sees 0 and stays in
        // the hook, and later callers pass straight through.
        if (entered.fetch_add(1) != 0) return;
        holding = true;
        // The limit of ten seconds lets the test fail instead of hanging when the compiles have to
        // wait for the held call.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The async policy forces a thread of its own. A deferred task would not start before get(),
    // and the loop that waits for holding would never end.
    auto held = std::async(std::launch::async, [&] {
        return device->makeBuffer(16, StorageMode::private_, nullptr, "held");
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto compile = [&](const char* fragment) {
        return std::async(std::launch::async, [this, fragment] {
            return pipeline("vrama_fullscreen_vertex", fragment, PixelFormat::rgba8Unorm, tests);
        });
    };
    auto gradient = compile("vrama_test_gradient_fragment");
    auto white = compile("vrama_test_white_fragment");
    // Eight seconds is less than the ten of the hook, so the outcome is taken while the first call
    // is still held. Both waits share this one deadline, which keeps them from adding up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    const bool bothFinished = gradient.wait_until(deadline) == std::future_status::ready &&
                              white.wait_until(deadline) == std::future_status::ready;
    // Sampled before the release, this shows that the compiles finished during the hold and not
    // after it.
    const bool stillHeld = held.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    // The hold ends ahead of the checks, so that get() on the held call does not have to sit out
    // the limit.
    release = true;
    EXPECT_TRUE(bothFinished);
    EXPECT_TRUE(stillHeld);
    // get() rethrows what the compile threw, so a shader or pipeline failure surfaces here and not
    // as a missing result.
    EXPECT_TRUE(gradient.get() && white.get());
    EXPECT_TRUE(held.get());
}
