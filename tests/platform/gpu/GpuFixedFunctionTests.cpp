/*
 * Draws small shapes into targets a few pixels wide, reads the bytes back and compares them with
 * exact or near-exact expected values, covering culling, viewport and scissor, mipmaps, texture
 * layers, instance stepping and sRGB encoding. A draw follows one path: open an encoder on a pass,
 * set the pipeline and its inputs, draw, end encoding, commit and wait, then read the pixels. The
 * wait comes before the readback so that the pixels are those of the finished work. Several tests
 * run their cases in a row on one target, so state left behind by an earlier pass would show up as
 * a wrong pixel in a later one.
 */
#include "GpuRenderingFixture.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;
using velorama::testing::GpuRendering;

namespace {

using velorama::testing::ColoredVertex;

// Adds to the shared fixture a pipeline builder for coloured vertices, the constant those
// pipelines are given before a draw, and a check for a lit rectangle.
class GpuFixedFunction : public GpuRendering {
protected:
    // Starts from the shared coloured descriptor and replaces just what a test asks for: the
    // vertex function, the vertex layout if one is given, and the blending if additive is set.
    // Without a layout the one from the shared descriptor stays in force.
    std::shared_ptr<RenderPipelineState> colored(std::optional<VertexDescriptor> layout = std::nullopt,
                                                 const char* vertexFunction = "vrama_test_colored_vertex", bool additive = false)
    {
        RenderPipelineDescriptor d = velorama::testing::coloredDescriptor(tests, PixelFormat::rgba8Unorm);
        d.vertexFunction = tests->makeFunction(vertexFunction);
        if (layout) d.vertexDescriptor = layout;
        if (additive) {
            auto& attachment = d.colorAttachments[0];
            attachment.blendingEnabled = true;
            // With both factors at one the result is source plus destination, so overlapping draws
            // add up and their order does not matter.
            attachment.sourceRGBBlendFactor = attachment.sourceAlphaBlendFactor = BlendFactor::one;
            attachment.destinationRGBBlendFactor = attachment.destinationAlphaBlendFactor = BlendFactor::one;
        }
        return device->makeRenderPipelineState(d);
    }

    // Puts four ones at index 2, so that whatever the vertex function scales by them keeps its
    // size. The tests here call it before each draw that uses a coloured pipeline.
    static void unitScale(RenderCommandEncoder& encoder)
    {
        const float scale[4] = {1, 1, 1, 1};
        encoder.setBytes(scale, sizeof scale, 2);
    }

    // Counts pixels whose red is full and checks they all lie in [x0, x1) × [y0, y1).
    static void expectLitRectangle(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t x0,
                                   uint32_t y0, uint32_t x1, uint32_t y1)
    {
        // Two counters are needed: the inside count must equal the full area, which catches holes,
        // and the outside count must be zero, which catches spill.
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (rgba8(pixels, width, x, y)[0] == 255) (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
        EXPECT_EQ(inside, int((x1 - x0) * (y1 - y0)));
        EXPECT_EQ(outside, 0);
    }
};

} // namespace

TEST_F(GpuFixedFunction, CullingKeepsTheTrianglesFacingAsTheWindingSaysOnScreen)
{
    // A 16 × 16 target gives both triangles room for a sample pixel well away from their shared
    // corner and slanted edges.
    const uint32_t size = 16;
    auto out = target(PixelFormat::rgba8Unorm, size, size);
    // Row 0 is the top: A (top-left, top-middle, bottom-left) turns clockwise on
    // screen, B (top-middle, bottom-right, top-right) counter-clockwise.
    const ColoredVertex vertices[6] = {{-1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1}, {-1, -1, 1, 1, 1, 1},
                                       {0, 1, 1, 1, 1, 1},  {1, -1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
    auto triangles = device->makeBuffer(sizeof vertices, StorageMode::private_, vertices, "A and B");
    auto drawing = colored();

    struct Case {
        CullMode cull;
        Winding front;
        bool a, b;
    };
    // The front winding says which triangle is the front one, and the cull mode then removes that
    // one or the other. With clockwise as front, A faces front: culling back leaves A, culling
    // front leaves B. Changing the winding swaps the two results, and with no culling both stay.
    for (const Case c : {Case{CullMode::none, Winding::clockwise, true, true},
                         Case{CullMode::back, Winding::clockwise, true, false},
                         Case{CullMode::back, Winding::counterClockwise, false, true},
                         Case{CullMode::front, Winding::clockwise, false, true},
                         Case{CullMode::front, Winding::counterClockwise, true, false}}) {
        SCOPED_TRACE(std::to_string(int(c.cull)) + " " + std::to_string(int(c.front)));
        auto buffer = queue->makeCommandBuffer();
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
        encoder.setRenderPipelineState(drawing);
        encoder.setVertexBuffer(triangles, 0, 0);
        unitScale(encoder);
        encoder.setFrontFacingWinding(c.front);
        encoder.setCullMode(c.cull);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 6);
        encoder.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        const auto pixels = device->readPixels(*out);
        // Pixel (1, 2) has its centre at x = -0.81, y = 0.69 in NDC. A's slanted edge is at x =
        // -0.16 on that row, so the pixel lies inside A. Pixel (14, 2) is its mirror image and
        // lies inside B.
        EXPECT_EQ(rgba8(pixels, size, 1, 2)[0] == 255, c.a) << "A";
        EXPECT_EQ(rgba8(pixels, size, 14, 2)[0] == 255, c.b) << "B";
    }
}

TEST_F(GpuFixedFunction, ViewportsAndScissorsCountFromTheTopLeftAndEndWithTheirPass)
{
    const uint32_t width = 16, height = 8;
    auto out = target(PixelFormat::rgba8Unorm, width, height);
    auto white = pipeline("vrama_fullscreen_vertex", "vrama_test_white_fragment", PixelFormat::rgba8Unorm, tests);
    // Runs one complete pass in a command buffer of its own. The callback is called after the
    // pipeline is set and before the draw, so what it sets applies to this draw. The check is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    auto draw = [&](auto configure) {
        auto buffer = queue->makeCommandBuffer();
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out));
        encoder.setRenderPipelineState(white);
        configure(encoder);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        EXPECT_TRUE(commitAndWait(buffer));
        return device->readPixels(*out);
    };
    {
        SCOPED_TRACE("viewport");
        // The last two viewport numbers are the depth range. The origin (4, 2) plus the size 8 × 4
        // ends at (12, 6), so 32 pixels must be lit.
        expectLitRectangle(draw([](RenderCommandEncoder& e) { e.setViewport({4, 2, 8, 4, 0, 1}); }), width, height, 4, 2, 12, 6);
    }
    {
        SCOPED_TRACE("scissor");
        // Rows 5 and 6 are lit if y counts from the top; counted from the bottom they would be
        // rows 1 and 2. The columns 1 to 3 also lie outside the viewport of the block before, so
        // if that viewport were still set nothing would be lit here.
        expectLitRectangle(draw([](RenderCommandEncoder& e) { e.setScissorRect({1, 5, 3, 2}); }), width, height, 1, 5, 4, 7);
    }
    {
        SCOPED_TRACE("the next pass starts with the whole target");
        // Must run after the scissor block: it sets nothing itself and expects all 128 pixels,
        // which a scissor kept from that pass would cut down to 6.
        expectLitRectangle(draw([](RenderCommandEncoder&) {}), width, height, 0, 0, width, height);
    }
}

TEST_F(GpuFixedFunction, GeneratedMipmapsAverageAndKeepTheTopRowOnTop)
{
    TextureDescriptor d = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4, textureUsageShaderRead, "mipmapped");
    // The full chain for a 4 × 4 texture: 4, 2 and 1 pixels wide.
    d.mipmapLevelCount = 3;
    auto texture = device->makeTexture(d);
    std::vector<uint8_t> level0(4 * 4 * 4, 0);
    for (uint32_t y = 0; y < 2; ++y)   // the top half red 200, the bottom half black
        for (uint32_t x = 0; x < 4; ++x) level0[(y * 4 + x) * 4] = 200;
    // Fills level 0 alone, with 16 bytes to a row of four pixels. Levels 1 and 2 get their
    // contents from the blit below.
    device->replaceRegion(*texture, Region{{}, {4, 4, 1}}, 0, level0.data(), 16);
    auto buffer = queue->makeCommandBuffer();
    auto blit = buffer->makeBlitCommandEncoder();
    blit.generateMipmaps(texture);
    blit.endEncoding();
    ASSERT_TRUE(commitAndWait(buffer));

    const auto level1 = device->readPixels(*texture, 1);
    ASSERT_EQ(level1.size(), 2u * 2 * 4);
    // The first texel averages four pixels of 200 from the top half. The one checked next, at row
    // 1 and column 1, averages four black ones. If the rows were flipped on the way, the two
    // values would be exchanged.
    EXPECT_EQ(level1[0], 200);
    EXPECT_EQ(level1[(2 + 1) * 4], 0);
    const auto level2 = device->readPixels(*texture, 2);
    ASSERT_EQ(level2.size(), 4u);
    // The single texel of the last level averages two texels of 200 and two of 0, which gives 100.
    // The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(level2[0], 100, 1);
}

TEST_F(GpuFixedFunction, OneSliceOfArrayAnd3DTexturesIsDrawnAndUploaded)
{
    const uint32_t width = 6, height = 5;
    auto white = pipeline("vrama_fullscreen_vertex", "vrama_test_white_fragment", PixelFormat::rgba8Unorm, tests);
    struct Case {
        TextureType type;
        uint32_t layers, drawn, uploaded;
    };
    // The drawn and the uploaded layer differ in both cases, and at least one layer is left with
    // its first fill, so a write that reaches the wrong layer is noticed. The array keeps layer 0;
    // the 3D texture keeps layers 1 and 3.
    for (const Case c : {Case{TextureType::type2DArray, 3, 1, 2}, Case{TextureType::type3D, 4, 2, 0}}) {
        SCOPED_TRACE(int(c.type));
        TextureDescriptor d = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, width, height,
                                                           textureUsageRenderTarget | textureUsageShaderRead, "layered");
        d.textureType = c.type;
        (c.type == TextureType::type3D ? d.depth : d.arrayLength) = c.layers;
        auto texture = device->makeTexture(d);
        // Every layer starts at 10; one layer then gets 77 by upload, one is drawn white.
        std::vector<uint8_t> fill(size_t(width) * height * c.layers * 4, 10);
        // The depth of the region covers the layers of either texture type, and the source holds
        // them back to back: 6 × 5 × 4 = 120 bytes each, so 360 bytes for the array and 480 for
        // the 3D texture.
        device->replaceRegion(*texture, Region{{}, {width, height, c.layers}}, 0, fill.data(), width * 4);
        std::vector<uint8_t> slice(size_t(width) * height * 4, 77);
        // The z of the origin picks the layer, for the array as well as for the 3D texture.
        device->replaceRegion(*texture, Region{{0, 0, c.uploaded}, {width, height, 1}}, 0, slice.data(), width * 4);

        auto buffer = queue->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        // The same field selects an array layer or a depth plane, depending on the type of the
        // texture.
        pass.colorAttachments[0].slice = c.drawn;
        pass.colorAttachments[0].loadAction = LoadAction::load;
        auto encoder = buffer->makeRenderCommandEncoder(pass);
        encoder.setRenderPipelineState(white);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));

        const auto pixels = device->readPixels(*texture);
        ASSERT_EQ(pixels.size(), fill.size());
        const size_t layerBytes = size_t(width) * height * 4;
        for (uint32_t layer = 0; layer < c.layers; ++layer) {
            // The byte expected in each channel, alpha included.
            const uint8_t expected = layer == c.drawn ? 255 : layer == c.uploaded ? 77 : 10;
            int wrong = 0;
            // Counts wrong bytes instead of checking them one by one, so a bad layer gives one
            // failure with a number and not up to 120 failures.
            for (size_t i = 0; i < layerBytes; ++i) wrong += pixels[layer * layerBytes + i] != expected;
            EXPECT_EQ(wrong, 0) << "layer " << layer;
        }
    }
}

TEST_F(GpuFixedFunction, PerInstanceAttributesStepOncePerInstanceFromTheBaseInstance)
{
    auto out = target(PixelFormat::rgba8Unorm, 4, 4);
    const float colors[3][4] = {{0.25f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.75f, 0}};
    auto instanceColors = device->makeBuffer(sizeof colors, StorageMode::private_, colors, "instance colours");
    VertexDescriptor layout;
    // Attribute 1 is read from offset 0 of buffer 1, which is why the layout below and the buffer
    // bound for the draw both use index 1.
    layout.attributes[1] = {VertexFormat::float4, 0, 1};
    layout.layouts[1].stride = sizeof colors[0];
    // Makes the attribute advance by one 16-byte colour per instance; stepping per vertex would
    // mix the colours within a triangle.
    layout.layouts[1].stepFunction = VertexStepFunction::perInstance;
    auto instanced = colored(layout, "vrama_test_instanced_vertex", true);

    struct Case {
        uint32_t instances, baseInstance;
        uint8_t red, green, blue;
    };
    // Instance i reads colour i plus the base, and blending sums them. Two instances from base 1
    // read colours 1 and 2, giving green 0.5 × 255 ≈ 128 and blue 0.75 × 255 ≈ 191 with no red. If
    // the base were ignored, the result would be that of the first case.
    for (const Case c : {Case{2, 0, 64, 128, 0}, Case{2, 1, 0, 128, 191}, Case{3, 0, 64, 128, 191}}) {
        SCOPED_TRACE(std::to_string(c.instances) + " from " + std::to_string(c.baseInstance));
        auto buffer = queue->makeCommandBuffer();
        // The sums have to start from zero in each channel, since blending adds to what the clear
        // left.
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out, {0, 0, 0, 0}));
        encoder.setRenderPipelineState(instanced);
        encoder.setVertexBuffer(instanceColors, 0, 1);
        unitScale(encoder);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3, c.instances, c.baseInstance);
        encoder.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        const auto pixels = device->readPixels(*out);
        // Opposite corners of the 4 × 4 target, to see that the instances cover it.
        for (uint32_t i : {0u, 15u}) {
            EXPECT_NEAR(pixels[i * 4 + 0], c.red, 1);
            EXPECT_NEAR(pixels[i * 4 + 1], c.green, 1);
            EXPECT_NEAR(pixels[i * 4 + 2], c.blue, 1);
        }
    }
}

// A draw into an sRGB target is encoded on the way in, unless its pipeline
// names the target's 8-bit linear twin: that pipeline's shader encodes itself
// and its value lands as it is. Only its own draws are left unencoded: a draw
// of another pipeline in the same pass, and a clear in a later pass, are
// encoded again.
TEST_F(GpuFixedFunction, OnlyAPipelineOfTheLinearTwinFormatWritesAnSrgbTargetUnencoded)
{
    auto out = target(PixelFormat::rgba8Unorm_srgb, 4, 4);
    const ColoredVertex grey[6] = {{-1, -1, 0.5f, 0.5f, 0.5f, 1}, {-1, 1, 0.5f, 0.5f, 0.5f, 1}, {1, 1, 0.5f, 0.5f, 0.5f, 1},
                                   {-1, -1, 0.5f, 0.5f, 0.5f, 1}, {1, 1, 0.5f, 0.5f, 0.5f, 1},  {1, -1, 0.5f, 0.5f, 0.5f, 1}};
    auto quad = device->makeBuffer(sizeof grey, StorageMode::private_, grey, "grey");
    // The two pipelines differ in nothing but the colour format they name, so a difference in the
    // result comes from that alone.
    auto encoding = device->makeRenderPipelineState(velorama::testing::coloredDescriptor(tests, PixelFormat::rgba8Unorm_srgb));
    auto raw = device->makeRenderPipelineState(velorama::testing::coloredDescriptor(tests, PixelFormat::rgba8Unorm));
    constexpr int encodedHalf = 188, rawHalf = 128;   // 0.5 in sRGB, and as it is

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<RenderPipelineState>> draws;   // in one pass, cleared to 0.5 grey first
        int expected;
    };
    // The order of the cases matters. The clear without draws follows the pass of the raw
    // pipeline, so it would read 128 if encoding had stayed off. The last two cases switch in both
    // directions within one pass, where the later draw covers the earlier one and decides the
    // value.
    for (const Case& c : {Case{"linear twin", {raw}, rawHalf}, Case{"a clear in the next pass", {}, encodedHalf},
                          Case{"sRGB after the twin", {raw, encoding}, encodedHalf},
                          Case{"the twin after sRGB", {encoding, raw}, rawHalf}}) {
        SCOPED_TRACE(c.name);
        auto buffer = queue->makeCommandBuffer();
        // Clears to the same 0.5 that the quad draws, so encoding is what tells the results apart:
        // a raw draw that did not land would leave 188 behind.
        auto encoder = buffer->makeRenderCommandEncoder(clearing(out, {0.5, 0.5, 0.5, 1}));
        encoder.setVertexBuffer(quad, 0, 0);
        for (const auto& draw : c.draws) {
            encoder.setRenderPipelineState(draw);
            unitScale(encoder);
            encoder.drawPrimitives(PrimitiveType::triangle, 0, 6);
        }
        encoder.endEncoding();
        ASSERT_TRUE(commitAndWait(buffer));
        const auto pixels = device->readPixels(*out);
        // Pixel 0 lies in the first triangle of the quad and pixel 15 in the second, so both
        // halves are checked.
        for (uint32_t i : {0u, 5u, 15u}) EXPECT_NEAR(pixels[i * 4 + 1], c.expected, 1) << "pixel " << i;
    }
}
