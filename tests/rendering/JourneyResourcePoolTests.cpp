#include "rendering/JourneyResourcePool.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/JourneyInstanceBufferPool.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace velorama {
namespace {

std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device)
{
    return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4, gpu::textureUsageShaderRead));
}

// Each case runs on its own pool, so counts and prunes are its own.
TEST(JourneyResourcePool, GetOrCreateSharesLiveObjectsPerDeviceAndKind)
{
    gpu::RecordingDevice first, second;
    JourneyResourcePool pool;
    int made = 0;
    auto make = [&](gpu::Device& device) {
        return [&made, &device] {
            ++made;
            return makeTexture(device);
        };
    };

    auto held = pool.texture(first, "png:/a.png:", make(first));
    EXPECT_EQ(pool.texture(first, "png:/a.png:", make(first)), held) << "a live texture is handed out again";
    EXPECT_EQ(made, 1);
    auto other = pool.texture(second, "png:/a.png:", make(second));
    EXPECT_NE(other, held) << "another device is another entry";
    EXPECT_EQ(made, 2);

    held.reset();
    auto again = pool.texture(first, "png:/a.png:", make(first));
    EXPECT_EQ(made, 3) << "a released texture is made anew";

    // A live model under the key is the wrong kind for a texture: replaced.
    auto model = std::make_shared<journey::Model>();
    pool.store(model, first, "bundle-model:x");
    EXPECT_EQ(pool.cachedModel(first, "bundle-model:x"), model);
    EXPECT_EQ(pool.cachedBuffer(first, "bundle-model:x"), nullptr);
    auto texture = pool.texture(first, "bundle-model:x", make(first));
    EXPECT_EQ(made, 4);
    EXPECT_EQ(pool.cachedModel(first, "bundle-model:x"), nullptr);
    EXPECT_EQ(pool.cached<gpu::Texture>(first, "bundle-model:x"), texture);
    EXPECT_EQ(pool.model(first, "m", [&] { return model; }), model);
    EXPECT_EQ(pool.model(first, "m", [&]() -> std::shared_ptr<journey::Model> { throw std::logic_error("unused"); }),
              model);
}

TEST(JourneyResourcePool, ClosuresThatThrowStoreNothingAndMayCallThePoolAgain)
{
    gpu::RecordingDevice device;
    JourneyResourcePool pool;
    EXPECT_THROW(pool.texture(device, "k", []() -> std::shared_ptr<gpu::Texture> { throw std::runtime_error("load"); }),
                 std::runtime_error);
    EXPECT_EQ(pool.entryCount(), 0u);

    std::shared_ptr<gpu::Texture> inner;
    auto outer = pool.texture(device, "outer", [&] {
        inner = pool.texture(device, "inner", [&] { return makeTexture(device); });
        return makeTexture(device);
    });
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "inner"), inner);
    EXPECT_EQ(pool.cached<gpu::Texture>(device, "outer"), outer);
}

// A creation runs outside the lock: while one texture is being made, lookups
// and other keys' creations go on at once, and a second caller of the same key
// waits for the first and shares its texture. A failed creation lets the
// waiting caller make its own.
TEST(JourneyResourcePool, LookupsNeverWaitOnACreation)
{
    gpu::RecordingDevice device;
    JourneyResourcePool pool;
    const auto bound = std::chrono::seconds(int(5 * testing::kSanitizerSlowdown));
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "the first creation fails" : "the first creation succeeds");
        const std::string key = firstFails ? "slow-failing" : "slow";
        std::atomic<bool> entered{false}, release{false};
        std::atomic<int> made{0};
        std::shared_ptr<gpu::Texture> fromFirst, fromSecond;
        std::thread first([&] {
            try {
                fromFirst = pool.texture(device, key, [&] {
                    entered = true;
                    const auto deadline = std::chrono::steady_clock::now() + bound;
                    while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
                    ++made;
                    if (firstFails) throw std::runtime_error("load");
                    return makeTexture(device);
                });
            } catch (const std::runtime_error&) {
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(entered);

        std::thread second([&] {
            fromSecond = pool.texture(device, key, [&] {
                ++made;
                return makeTexture(device);
            });
        });
        // All of this while the first closure is still running.
        EXPECT_EQ(pool.cached<gpu::Texture>(device, key), nullptr) << "a key being made is not there yet";
        auto other = pool.texture(device, key + "-other", [&] { return makeTexture(device); });
        EXPECT_NE(other, nullptr);
        EXPECT_EQ(pool.cached<gpu::Texture>(device, key + "-other"), other);
        auto pipeline = pool.renderPipeline(device, "vrama_texture_vertex", "vrama_copy_texture_fragment", firstFails);
        EXPECT_NE(pipeline, nullptr);
        EXPECT_EQ(made, 0) << "the second caller of the key waits for the first";
        EXPECT_FALSE(release);

        release = true;
        first.join();
        second.join();
        ASSERT_NE(fromSecond, nullptr);
        if (firstFails) {
            EXPECT_EQ(fromFirst, nullptr);
            EXPECT_EQ(made, 2) << "the waiting caller made its own";
        } else {
            EXPECT_EQ(fromSecond, fromFirst) << "one texture, made once";
            EXPECT_EQ(made, 1);
        }
        EXPECT_EQ(pool.cached<gpu::Texture>(device, key), fromSecond);
    }
}

TEST(JourneyResourcePool, InsertionPastFiveHundredTwelvePrunesOnlyReleasedEntries)
{
    gpu::RecordingDevice device;
    struct Case {
        bool releaseEveryOther;
        size_t expectedAfter513;
    };
    for (const Case c : {Case{false, 513}, Case{true, 257}}) {
        JourneyResourcePool pool;
        std::vector<std::shared_ptr<gpu::Texture>> held;
        for (int i = 0; i < 512; ++i) {
            auto t = pool.texture(device, "t" + std::to_string(i), [&] { return makeTexture(device); });
            if (!c.releaseEveryOther || i % 2 == 0) held.push_back(t);
        }
        EXPECT_EQ(pool.entryCount(), 512u) << "nothing is swept at 512";
        held.push_back(pool.texture(device, "t512", [&] { return makeTexture(device); }));
        EXPECT_EQ(pool.entryCount(), c.expectedAfter513);
    }

    // store never sweeps; the next get-or-create does.
    JourneyResourcePool pool;
    for (int i = 0; i < 600; ++i) pool.store(makeTexture(device), device, "s" + std::to_string(i));
    EXPECT_EQ(pool.entryCount(), 600u);
    auto kept = pool.texture(device, "last", [&] { return makeTexture(device); });
    EXPECT_EQ(pool.entryCount(), 1u);
}

TEST(JourneyResourcePool, PipelinesAreKeptPerNamesAndBlendingFlag)
{
    gpu::RecordingDevice device;
    JourneyResourcePool pool;
    auto plain = pool.renderPipeline(device, "vrama_texture_vertex", "vrama_copy_texture_fragment", false);
    EXPECT_EQ(pool.renderPipeline(device, "vrama_texture_vertex", "vrama_copy_texture_fragment", false), plain);
    auto blended = pool.renderPipeline(device, "vrama_texture_vertex", "vrama_copy_texture_fragment", true);
    EXPECT_NE(blended, plain);
    EXPECT_EQ(device.madePipelines().size(), 2u);
    const auto& color = blended->descriptor().colorAttachments[0];
    EXPECT_TRUE(color.blendingEnabled);
    EXPECT_EQ(color.destinationRGBBlendFactor, gpu::BlendFactor::oneMinusSourceAlpha);
    EXPECT_EQ(color.pixelFormat, gpu::PixelFormat::rgba16Float);
    EXPECT_FALSE(plain->descriptor().colorAttachments[0].blendingEnabled);
    EXPECT_EQ(plain->descriptor().depthAttachmentPixelFormat, gpu::PixelFormat::depth32Float);
}

std::vector<journey::Instance> instances(size_t count)
{
    std::vector<journey::Instance> list(count);
    for (size_t i = 0; i < count; ++i) list[i].transform[14] = float(i);
    return list;
}

TEST(JourneyInstanceBufferPool, BuffersReturnOnCompletionAndAreTakenFirstFit)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue();
    auto pool = JourneyInstanceBufferPool::make();

    auto commands = queue->makeCommandBuffer();
    EXPECT_EQ(pool->instanceBuffer({}, device, *commands), nullptr);
    auto one = pool->instanceBuffer(instances(1), device, *commands);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->length(), 96u);
    EXPECT_EQ(static_cast<const float*>(one->contents())[14], 0.0f);
    auto ten = pool->instanceBuffer(instances(10), device, *commands);
    auto twenty = pool->instanceBuffer(instances(20), device, *commands);
    EXPECT_TRUE(pool->idleLengths().empty()) << "nothing returns before the GPU is done";
    commands->commit();
    ASSERT_TRUE(commands->waitUntilCompleted(1));
    EXPECT_EQ(pool->idleLengths(), (std::vector<size_t>{96, 960, 1920}));

    // Five records take the 960-byte buffer (first fit), though 1920 is also long enough.
    auto next = queue->makeCommandBuffer();
    auto five = pool->instanceBuffer(instances(5), device, *next);
    EXPECT_EQ(five, ten);
    EXPECT_EQ(static_cast<const float*>(five->contents())[24 * 4 + 14], 4.0f);
    EXPECT_EQ(pool->idleLengths(), (std::vector<size_t>{96, 1920}));
    next->commit();
    ASSERT_TRUE(next->waitUntilCompleted(1));
}

TEST(JourneyInstanceBufferPool, KeepsThirtyTwoIdleBuffers)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue();
    auto pool = JourneyInstanceBufferPool::make();
    std::vector<std::shared_ptr<gpu::CommandBuffer>> inFlight;
    for (int i = 0; i < 33; ++i) {
        inFlight.push_back(queue->makeCommandBuffer());
        ASSERT_NE(pool->instanceBuffer(instances(size_t(i) + 1), device, *inFlight.back()), nullptr);
    }
    for (auto& commands : inFlight) {
        commands->commit();
        ASSERT_TRUE(commands->waitUntilCompleted(1));
    }
    const auto idle = pool->idleLengths();
    ASSERT_EQ(idle.size(), 32u);
    EXPECT_EQ(idle.front(), 96u);
    EXPECT_EQ(idle.back(), 32u * 96u) << "the 33rd to complete is dropped";
}

} // namespace
} // namespace velorama
