// The economy tier's volume upsample on Mesa's software rasteriser: a reduced
// march whose pixels stopped at a rock or ran on past it, brought to full size
// over a scene whose rock edge falls inside a reduced pixel or between two.
// The rock's pixels must take only the marches that stopped at the rock and
// the open pixels only those that ran on: a plain filter would bleed each
// side's light over the edge.

#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/Float4.h"

#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace velorama;
using velorama::testing::floatToHalf;
using velorama::testing::halfToFloat;

namespace {

constexpr uint32_t width = 16, height = 4, reduction = 2;
constexpr uint32_t reducedWidth = width / reduction, reducedHeight = height / reduction;
constexpr float nearPlane = 0.15f, farPlane = 240.0f, rockDistance = 10.0f;

std::shared_ptr<gpu::Texture> texture(gpu::GlDevice& device, gpu::PixelFormat format, uint32_t w, uint32_t h,
                                      uint32_t usage)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, w, h, usage, "upsample test");
    descriptor.storageMode = gpu::StorageMode::shared;
    return device.makeTexture(descriptor);
}

// Premultiplied: the rock's short march a dim red, the open marches blue,
// brighter to the right so the filtered ones can be told apart.
std::array<float, 4> rockMarch() { return {0.1f, 0.0f, 0.0f, 0.2f}; }
std::array<float, 4> openMarch(uint32_t column) { return {0.0f, 0.0f, 0.3f + 0.05f * float(column), 0.8f}; }

} // namespace

TEST(ProceduralVolumeUpsample, EachSideOfARockEdgeTakesOnlyTheMarchesThatStoppedAtItsDepth)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    velorama::testing::PipelineShaderFolder shaders;
    const auto set = ProceduralPipelines::shared(*device, 3, shaders.path());
    ASSERT_TRUE(set->volumeUpsample);
    auto queue = device->makeCommandQueue("upsample");

    std::array<Float4, 15> view{};
    view[0].w = nearPlane;
    view[3].w = farPlane;
    const float rockDepth = (farPlane - nearPlane * farPlane / rockDistance) / (farPlane - nearPlane);

    // The rock covers the columns left of `edge`: inside reduced pixel 3 (7),
    // whose march ran past it from column 7, and between two (8).
    for (const uint32_t edge : {7u, 8u}) {
        SCOPED_TRACE(edge);
        std::vector<float> depth(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) depth[y * width + x] = x < edge ? rockDepth : 1.0f;
        // Each reduced pixel marched the ray through scene column 2i + 1.
        std::vector<uint16_t> marches(size_t(reducedWidth) * reducedHeight * 4), stops(size_t(reducedWidth) * reducedHeight);
        for (uint32_t y = 0; y < reducedHeight; ++y)
            for (uint32_t i = 0; i < reducedWidth; ++i) {
                const bool rock = i * reduction + 1 < edge;
                const auto march = rock ? rockMarch() : openMarch(i);
                for (size_t k = 0; k < 4; ++k) marches[(y * reducedWidth + i) * 4 + k] = floatToHalf(march[k]);
                stops[y * reducedWidth + i] = floatToHalf(rock ? rockDistance : 2.0f * farPlane);
            }
        const uint32_t read = gpu::textureUsageShaderRead;
        auto sceneDepth = texture(*device, gpu::PixelFormat::depth32Float, width, height, read | gpu::textureUsageRenderTarget);
        auto reducedVolume = texture(*device, gpu::PixelFormat::rgba16Float, reducedWidth, reducedHeight, read);
        auto reducedStop = texture(*device, gpu::PixelFormat::r16Float, reducedWidth, reducedHeight, read);
        auto target = texture(*device, gpu::PixelFormat::rgba16Float, width, height, read | gpu::textureUsageRenderTarget);
        device->replaceRegion(*sceneDepth, {{0, 0, 0}, {width, height, 1}}, 0, depth.data(), width * 4);
        device->replaceRegion(*reducedVolume, {{0, 0, 0}, {reducedWidth, reducedHeight, 1}}, 0, marches.data(),
                              reducedWidth * 8);
        device->replaceRegion(*reducedStop, {{0, 0, 0}, {reducedWidth, reducedHeight, 1}}, 0, stops.data(),
                              reducedWidth * 2);

        auto buffer = queue->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        auto encoder = buffer->makeRenderCommandEncoder(pass, "upsample");
        encoder.setRenderPipelineState(set->volumeUpsample);
        encoder.setBytes(view.data(), sizeof view, gpu::fragmentBinding(2));
        encoder.setTexture(reducedVolume, gpu::fragmentBinding(0));
        encoder.setTexture(reducedStop, gpu::fragmentBinding(1));
        encoder.setTexture(sceneDepth, gpu::fragmentBinding(5));
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(60));

        const auto bytes = device->readPixels(*target);
        ASSERT_EQ(bytes.size(), size_t(width) * height * 8);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                std::array<float, 4> got{};
                for (size_t k = 0; k < 4; ++k) {
                    uint16_t half;
                    std::memcpy(&half, bytes.data() + (size_t(y) * width + x) * 8 + k * 2, 2);
                    got[k] = halfToFloat(half);
                }
                if (x < edge) {
                    // The rock's own march, no blue from beyond it.
                    EXPECT_NEAR(got[0], rockMarch()[0], 1e-3f);
                    EXPECT_NEAR(got[2], 0.0f, 2e-3f);
                    EXPECT_NEAR(got[3], rockMarch()[3], 1e-3f);
                } else {
                    // The open marches about it, filtered, no red from the rock.
                    EXPECT_NEAR(got[0], 0.0f, 2e-3f);
                    EXPECT_NEAR(got[3], 0.8f, 1e-3f);
                    const float column = (float(x) + 0.5f) / float(reduction) - 0.5f;
                    EXPECT_GE(got[2], openMarch(0)[2] - 1e-3f);
                    EXPECT_LE(got[2], openMarch(reducedWidth - 1)[2] + 1e-3f);
                    // Away from the edge, the bilinear filter's value.
                    if (float(x) >= float(edge) + 2.0f && x + 1 < width) {
                        EXPECT_NEAR(got[2], 0.3f + 0.05f * column, 2e-3f);
                    }
                }
            }
    }
}
