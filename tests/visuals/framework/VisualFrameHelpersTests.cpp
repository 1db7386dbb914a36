/*
 * Checks the small helpers that prepare per-frame shader input: an audio gate, aspect metrics of
 * the render target, and two ways of handing arrays to the GPU. The first two compare returned
 * vectors with tables of cases. The upload test reads a shared buffer back directly, then encodes
 * a pass on a RecordingDevice and inspects the bindings it recorded.
 */
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/VisualFrameHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace velorama;

namespace {

TEST(VisualFrameHelpers, AudioResponseGateOpensForAListeningMicrophone)
{
    struct Case {
        AudioInputAnalysisProfile profile;
        AudioActivityState activity;
        float value;
        float gate;
    };
    using P = AudioInputAnalysisProfile;
    using A = AudioActivityState;
    // A microphone that is quiet or active gives gate 1 even at value 0. In the other rows the
    // value decides: 0 gives 0, 0.1 gives 0.3 and 0.5 gives 1.
    const Case cases[] = {
        {P::microphone, A::quiet, 0.0f, 1.0f},  {P::microphone, A::active, 0.1f, 1.0f},
        {P::microphone, A::silent, 0.1f, 0.3f}, {P::direct, A::active, 0.1f, 0.3f},
        {P::direct, A::active, 0.5f, 1.0f},     {P::direct, A::silent, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        AudioFeaturesSnapshot audio;
        audio.inputProfile = c.profile;
        audio.activity = c.activity;
        const Float4 gate = audioResponseGate(audio, c.value);
        EXPECT_NEAR(gate.x, c.gate, 1e-6);
        EXPECT_EQ(gate.x, gate.w);
    }
}

TEST(VisualFrameHelpers, TargetAspectMetricsGrowAsTheTargetNarrows)
{
    gpu::RecordingDevice device;
    struct Case {
        uint32_t width, height;
        Float4 metrics;
    };
    // The rows fit z = (1.12 - aspect) / 0.42 and w = (1.78 - aspect) / 0.58, both held to 0..1.
    // For 1000x1000, z is 0.12 / 0.42, about 0.286, and w is 0.78 / 0.58, cut to 1. For 3840x1080
    // both fall below zero and stay at 0.
    const Case cases[] = {
        {1920, 1080, {16.0f / 9.0f, 9.0f / 16.0f, 0.0f, (1.78f - 16.0f / 9.0f) / 0.58f}},
        {1000, 1000, {1.0f, 1.0f, 0.12f / 0.42f, 1.0f}},
        {1080, 1920, {0.5625f, 1.0f / 0.5625f, 1.0f, 1.0f}},
        {3840, 1080, {3840.0f / 1080.0f, 1080.0f / 3840.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto texture = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, c.width,
                                                                           c.height, gpu::textureUsageShaderRead));
        const Float4 m = targetAspectMetrics(*texture);
        EXPECT_NEAR(m.x, c.metrics.x, 1e-5);
        EXPECT_NEAR(m.y, c.metrics.y, 1e-5);
        EXPECT_NEAR(m.z, c.metrics.z, 1e-5);
        EXPECT_NEAR(m.w, c.metrics.w, 1e-5);
    }
}

TEST(VisualFrameHelpers, ArraysLandInGpuMemory)
{
    gpu::RecordingDevice device;
    auto buffer = device.makeBuffer(16, gpu::StorageMode::shared, nullptr, "floats");
    const std::array<float, 3> values{1.5f, -2.0f, 0.25f};
    uploadFloatArray(values, *buffer);
    EXPECT_EQ(std::memcmp(buffer->contents(), values.data(), sizeof values), 0);
    // Five floats need 20 bytes and the buffer has 16, so the upload must throw rather than write
    // a part.
    const std::array<float, 5> tooMany{};
    EXPECT_THROW(uploadFloatArray(tooMany, *buffer), std::length_error);

    auto queue = device.makeCommandQueue();
    auto commands = queue->makeCommandBuffer();
    auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 4, 4,
                                                                      gpu::textureUsageRenderTarget, "target"));
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    auto encoder = commands->makeRenderCommandEncoder(pass, "vectors");
    const std::array<Float4Pair, 3> table{};
    uploadVectorArray(table, encoder);
    uploadVectorArray({}, encoder);   // nothing to bind
    encoder.endEncoding();
    commands->commit();
    // The recorded passes are read after the encoder has ended, the buffer is committed and the
    // queue is idle.
    queue->waitUntilIdle(1.0);
    const auto passes = device.passes();
    ASSERT_EQ(passes.size(), 1u);
    // One binding, not two: the empty array must not bind anything. The assertion also guards the
    // indexing below.
    ASSERT_EQ(passes[0].bindings.size(), 1u);
    EXPECT_EQ(passes[0].bindings[0].kind, "bytes");
    EXPECT_EQ(passes[0].bindings[0].index, 2u);
    // Three pairs of 32 bytes make 96, which the device records as text.
    EXPECT_EQ(passes[0].bindings[0].resource, "96");
}

} // namespace
