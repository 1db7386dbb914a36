/*
 * Renders one point with a headless device, reads the target back and measures how many pixels the
 * point covered. The clear leaves alpha at 0 and the scan looks for alpha 255, so coverage is told
 * by alpha alone and the colour of the point does not matter.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

// Point worlds size their points in the vertex shader; without program point
// size GL would draw every point one pixel wide.
TEST(GpuPointSize, APointTakesItsSizeFromTheVertexShader)
{
    auto device = velorama::testing::makeHeadlessDevice();
    auto queue = device->makeCommandQueue("points");
    auto tests = device->makeLibrary(velorama::testing::testShadersDirectory());

    RenderPipelineDescriptor d;
    d.label = "five-pixel point";
    d.vertexFunction = tests->makeFunction("vrama_test_point_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_gradient_fragment");
    d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    auto pipeline = device->makeRenderPipelineState(d);

    const uint32_t size = 16;
    auto target = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, size, size,
                                                                   textureUsageRenderTarget, "point target"));
    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachments[0] = {target, 0, 0, LoadAction::clear, StoreAction::store, {0, 0, 0, 0}};
    auto encoder = buffer->makeRenderCommandEncoder(pass, "point");
    encoder.setRenderPipelineState(pipeline);
    const float tint[4] = {0, 0, 1, 0};
    encoder.setBytes(tint, sizeof tint, 1);
    encoder.drawPrimitives(PrimitiveType::point, 0, 1);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10));

    const auto pixels = device->readPixels(*target);
    // The bounds start outside the image, so the first lit pixel replaces both. If nothing is lit,
    // the difference is -1 - 16 = -17 and the width check fails along with the count.
    int lit = 0, minX = size, maxX = -1;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            if (pixels[(y * size + x) * 4 + 3] == 255) {
                ++lit;
                minX = std::min(minX, int(x));
                maxX = std::max(maxX, int(x));
            }
    EXPECT_EQ(lit, 25);
    // A count of 25 fits many shapes. First and last lit columns 4 apart make the point five
    // columns wide, which leaves an average of five pixels for each column.
    EXPECT_EQ(maxX - minX, 4);
}
