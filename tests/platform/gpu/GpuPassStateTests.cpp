/*
 * Checks what a pass sees of the bindings and shader outputs that belong to it: textures and
 * samplers do not carry over between passes or command buffers, a point gets its size from the
 * vertex function, and equal slot numbers of the two stages stay apart. The tests draw with small
 * shaders that turn the state in question into a colour, then read the pixels after the command
 * buffer has finished. The binding test depends on the order of its passes, since each one follows
 * another that bound something different.
 */
#include "GpuRenderingFixture.h"

#include "platform/gpu/SamplerState.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

namespace {

class GpuPassState : public velorama::testing::GpuRendering {
protected:
    // A 1 × 1 r32Uint texture holding 200, the value the fetch shader writes as red.
    std::shared_ptr<Texture> integerTexture()
    {
        // An integer format keeps the value as a whole number, and such textures cannot be
        // filtered linearly, which is why the sampler in force matters to the test below.
        auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::r32Uint, 1, 1, textureUsageShaderRead, "ids"));
        const uint32_t value = 200;
        device->replaceRegion(*texture, Region{{}, {1, 1, 1}}, 0, &value, 4);
        return texture;
    }
};

} // namespace

TEST_F(GpuPassState, IntegerTexturesReadTheSameWhateverEarlierBuffersAndPassesBound)
{
    auto ids = integerTexture();
    auto fetch = pipeline("vrama_fullscreen_vertex", "vrama_test_integer_fetch_fragment", PixelFormat::rgba8Unorm, tests);
    SamplerDescriptor nearestDescriptor;
    nearestDescriptor.label = "nearest";
    auto nearest = device->makeSamplerState(nearestDescriptor);
    auto out = target(PixelFormat::rgba8Unorm, 2, 2);

    // Three identical command buffers except that the middle one binds a nearest
    // sampler: each must read 200, the first one too (its texture is sampled
    // with its own parameters) and the last one too (the sampler is gone).
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto buffer = queue->makeCommandBuffer();
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
        encoder.setRenderPipelineState(fetch);
        encoder.setTexture(ids, 0);
        // The sampler is bound in the middle round, so the third round runs after a buffer that
        // used one and shows whether it was left behind.
        if (i == 1) encoder.setSamplerState(nearest, 0);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        EXPECT_EQ(device->readPixels(*out)[0], 200);
    }

    // Within one buffer: a pass that binds nothing reads nothing, not the texture the pass before bound.
    auto second = target(PixelFormat::rgba8Unorm, 2, 2, "second");
    auto buffer = queue->makeCommandBuffer();
    auto first = buffer->makeRenderCommandEncoder(clearing(out), "binds");
    first.setRenderPipelineState(fetch);
    first.setTexture(ids, 0);
    first.drawPrimitives(PrimitiveType::triangle, 0, 3);
    first.endEncoding();
    // The grey clear makes the result clear-cut: a red of 0 shows that the draw ran and fetched
    // nothing, while a skipped draw would leave about 128 and a leftover texture would give 200.
    auto bare = buffer->makeRenderCommandEncoder(clearing(second, {0.5, 0.5, 0.5, 1}), "binds nothing");
    bare.setRenderPipelineState(fetch);
    bare.drawPrimitives(PrimitiveType::triangle, 0, 3);
    bare.endEncoding();
    ASSERT_TRUE(commitAndWait(buffer));
    EXPECT_EQ(device->readPixels(*out)[0], 200);
    EXPECT_EQ(device->readPixels(*second)[0], 0);
    // Drawing with the texture slot empty must not be reported as an error of the buffer.
    EXPECT_TRUE(buffer->error().empty()) << buffer->error();
}

TEST_F(GpuPassState, APointTakesItsSizeFromTheVertexFunction)
{
    // An odd size is needed: (7 + 0.5) / 15 × 2 - 1 = 0. With an even size NDC 0 would fall on the
    // corner between four pixels.
    const uint32_t size = 15;   // NDC 0 is the centre of pixel 7
    auto out = target(PixelFormat::rgba8Unorm, size, size);
    auto points = pipeline("vrama_test_point_vertex", "vrama_test_white_fragment", PixelFormat::rgba8Unorm, tests);
    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
    encoder.setRenderPipelineState(points);
    encoder.drawPrimitives(PrimitiveType::point, 0, 1);
    encoder.endEncoding();
    ASSERT_TRUE(commitAndWait(buffer));

    const auto pixels = device->readPixels(*out);
    int lit = 0, litInSquare = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            if (rgba8(pixels, size, x, y)[0] == 255) {
                ++lit;
                // Adds 1 for a lit pixel within the 5 × 5 square around pixel 7, that is 7.5 ±
                // 2.5, which covers columns and rows 5 to 9.
                litInSquare += x >= 5 && x <= 9 && y >= 5 && y <= 9;
            }
    // The two counts together prove the shape: 25 pixels are lit, and the 25 places in the square
    // account for them.
    EXPECT_EQ(lit, 25);
    EXPECT_EQ(litInSquare, 25);
}

TEST_F(GpuPassState, VertexAndFragmentSlotsOfOneNumberReachTheirOwnStage)
{
    RenderPipelineDescriptor d;
    d.label = "stage slots";
    d.vertexFunction = tests->makeFunction("vrama_test_stage_slots_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_stage_slots_fragment");
    d.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    auto slots = device->makeRenderPipelineState(d);
    auto blue = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, textureUsageShaderRead, "blue"));
    const uint8_t bluePixel[4] = {0, 0, 60, 255};
    device->replaceRegion(*blue, Region{{}, {1, 1, 1}}, 0, bluePixel, 4);
    auto out = target(PixelFormat::rgba8Unorm, 4, 4);

    auto buffer = queue->makeCommandBuffer();
    auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
    encoder.setRenderPipelineState(slots);
    // Slot 0 of each stage: different values under the same slot number.
    const float vertexValue[4] = {100.0f / 255.0f, 0, 0, 0};
    const float fragmentValue[4] = {0, 150.0f / 255.0f, 0, 0};
    // Both calls use slot 0 and differ in the stage helper that maps it to a binding. If the two
    // shared a binding, the second would replace the first.
    encoder.setBytes(vertexValue, sizeof vertexValue, vertexBinding(0));
    encoder.setBytes(fragmentValue, sizeof fragmentValue, fragmentBinding(0));
    // Shares the fragment slot number with the bytes above, so buffers and textures must also be
    // counted separately.
    encoder.setTexture(blue, fragmentBinding(0));
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
    ASSERT_TRUE(commitAndWait(buffer));
    const auto pixel = device->readPixels(*out);
    // Each channel has its own source: red the vertex bytes, green the fragment bytes, blue the
    // texture.
    EXPECT_EQ(pixel[0], 100);
    EXPECT_EQ(pixel[1], 150);
    EXPECT_EQ(pixel[2], 60);
    EXPECT_TRUE(buffer->error().empty()) << buffer->error();
}
