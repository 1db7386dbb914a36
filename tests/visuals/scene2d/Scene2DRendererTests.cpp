// The 2-D scene layer drawn on llvmpipe and read back: placement, draw order,
// blending, strokes with their glow, transforms and scale modes.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "visuals/scene2d/Scene2DRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

class Scene2DDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("scene");
        renderer = std::make_unique<Scene2DRenderer>(*device);
        scene = std::make_shared<Scene2D>(64, 32);
        scene->backgroundColor = {0, 0, 0, 1};
        renderer->setScene(scene);
    }
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // Draws the scene into a fresh 64 × 32 rgba16Float target (cleared to
    // grey, which the background must cover), with a depth-and-stencil surface
    // unless told otherwise.
    void draw(bool withDepth = true, uint32_t w = 64, uint32_t h = 32)
    {
        width = w;
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0.5, 0.5, 0.5, 1};
        if (withDepth) {
            pass.depthAttachment.texture = device->makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::depth32Float_stencil8, w, h, gpu::textureUsageRenderTarget));
            pass.depthAttachment.loadAction = gpu::LoadAction::clear;
        }
        renderer->update(1.0);
        auto buffer = queue->makeCommandBuffer("frame");
        renderer->render({0, 0, double(w), double(h), 0, 1}, *buffer, pass);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
        pixels = device->readPixels(*target);
    }

    // A pixel by scene-style coordinates: x from the left, y from the bottom row.
    Rgb at(uint32_t x, uint32_t yUp) const
    {
        const uint32_t row = target->height() - 1 - yUp;
        float c[3];
        for (int i = 0; i < 3; ++i) {
            uint16_t h;
            std::memcpy(&h, pixels.data() + (size_t(row) * width + x) * 8 + size_t(i) * 2, 2);
            c[i] = velorama::testing::halfToFloat(h);
        }
        return {c[0], c[1], c[2]};
    }

    static std::shared_ptr<ShapeNode> square(ScenePoint centre, double half, SceneColor fill)
    {
        auto node = ShapeNode::path();
        const ScenePoint corners[] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        node->setPath(corners, true);
        node->position = centre;
        node->fillColor = fill;
        node->strokeColor = SceneColor::clear();
        return node;
    }

    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<Scene2DRenderer> renderer;
    std::shared_ptr<Scene2D> scene;
    std::shared_ptr<gpu::Texture> target;
    std::vector<uint8_t> pixels;
    uint32_t width = 64;
};

TEST_F(Scene2DDrawing, OriginIsBottomLeftAndTheBackgroundCoversTheViewport)
{
    scene->backgroundColor = {0, 0, 1, 1};
    auto dot = ShapeNode::circle(4);
    dot->position = {6.5, 6.5};   // the centre of pixel (6, 6)
    dot->fillColor = {1, 0, 0, 1};
    dot->strokeColor = SceneColor::clear();
    scene->addChild(dot);
    draw();

    EXPECT_NEAR(at(6, 6).r, 1.0f, 0.01f);
    EXPECT_NEAR(at(6, 6).b, 0.0f, 0.01f);
    for (auto [x, y] : {std::pair{6u, 25u}, {57u, 6u}, {0u, 31u}, {63u, 31u}, {63u, 0u}}) {
        EXPECT_NEAR(at(x, y).b, 1.0f, 0.01f) << x << "," << y;
        EXPECT_NEAR(at(x, y).r, 0.0f, 0.01f) << x << "," << y;
    }
    // The rim is smoothed: the pixel whose centre lies on it is partly red.
    const float rim = at(10, 6).r;
    EXPECT_GT(rim, 0.15f);
    EXPECT_LT(rim, 0.85f);
}

TEST_F(Scene2DDrawing, NodesDrawInZOrderThenInTheOrderAdded)
{
    auto red = square({32, 16}, 6, {1, 0, 0, 1});
    auto green = square({32, 16}, 6, {0, 1, 0, 1});
    auto blue = square({32, 16}, 6, {0, 0, 1, 1});
    red->zPosition = 1;
    green->zPosition = 0;
    blue->zPosition = 1;
    for (const auto& node : {red, green, blue}) scene->addChild(node);
    draw();
    EXPECT_NEAR(at(32, 16).b, 1.0f, 0.01f);   // green, red, blue: blue is last

    blue->zPosition = 0.5;   // green, blue, red
    draw();
    EXPECT_NEAR(at(32, 16).r, 1.0f, 0.01f);
    EXPECT_NEAR(at(32, 16).b, 0.0f, 0.01f);

    red->zPosition = -1;   // red, green, blue
    draw();
    EXPECT_NEAR(at(32, 16).b, 1.0f, 0.01f);
}

TEST_F(Scene2DDrawing, BlendModesAndNodeAlpha)
{
    struct Case {
        SceneBlendMode mode;
        float fillAlpha;
        double nodeAlpha;
        Rgb expected;   // red square over a blue background
    };
    const Case cases[] = {
        {SceneBlendMode::alpha, 1.0f, 1.0, {1, 0, 0}},
        {SceneBlendMode::alpha, 0.5f, 1.0, {0.5f, 0, 0.5f}},
        {SceneBlendMode::alpha, 1.0f, 0.5, {0.5f, 0, 0.5f}},
        {SceneBlendMode::add, 1.0f, 1.0, {1, 0, 1}},
        {SceneBlendMode::add, 0.5f, 0.5, {0.25f, 0, 1}},
        {SceneBlendMode::add, 1.0f, 0.0, {0, 0, 1}},
    };
    scene->backgroundColor = {0, 0, 1, 1};
    auto node = square({32, 16}, 8, {1, 0, 0, 1});
    scene->addChild(node);
    for (const auto& c : cases) {
        node->blendMode = c.mode;
        node->fillColor = {1, 0, 0, c.fillAlpha};
        node->alpha = c.nodeAlpha;
        draw();
        const Rgb p = at(32, 16);
        EXPECT_NEAR(p.r, c.expected.r, 0.01f) << int(c.mode) << " " << c.fillAlpha << " " << c.nodeAlpha;
        EXPECT_NEAR(p.b, c.expected.b, 0.01f) << int(c.mode) << " " << c.fillAlpha << " " << c.nodeAlpha;
    }
}

TEST_F(Scene2DDrawing, StrokeWithAGlowThatFadesToNothing)
{
    auto line = ShapeNode::path();
    const ScenePoint ends[] = {{16.5, 0}, {60, 0}};
    line->setPath(ends, false);
    line->position = {0, 15.5};   // the line runs through the middle of row 15
    line->lineWidth = 4;
    line->glowWidth = 8;
    line->strokeColor = {1, 1, 1, 1};
    line->blendMode = SceneBlendMode::add;
    scene->addChild(line);
    draw();

    // Solid across the stroke's width, then a halo growing fainter, then nothing.
    EXPECT_GT(at(32, 15).r, 0.99f);
    EXPECT_GT(at(32, 16).r, 0.99f);
    const float near = at(32, 19).r, far = at(32, 22).r;
    EXPECT_GT(near, 0.02f);
    EXPECT_LT(near, 0.6f);
    EXPECT_GT(far, 0.0f);
    EXPECT_LT(far, near);
    EXPECT_EQ(at(32, 27).r, 0.0f);
    EXPECT_EQ(at(32, 4).r, 0.0f);
    // The stroke ends square where its path does; the glow fades round the
    // end as it does beside the line: 4 units beyond the end as 4 units above.
    EXPECT_NEAR(at(12, 15).r, near, 0.02f);
    EXPECT_LT(at(14, 15).r, 0.5f);
    EXPECT_EQ(at(4, 15).r, 0.0f);

    // No glow: nothing beyond the stroke's smoothed edge.
    line->glowWidth = 0;
    draw();
    EXPECT_EQ(at(32, 19).r, 0.0f);
}

TEST_F(Scene2DDrawing, AnOutlineCoversItsPixelsOnceButNodesAddUp)
{
    // A closed square traced twice over, drawn at half strength and added: one
    // shape, so its pixels take half, not all, of the light.
    auto twice = ShapeNode::path();
    const ScenePoint loop[] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}, {-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    twice->setPath(loop, true);
    twice->position = {32, 16};
    twice->lineWidth = 3;
    twice->strokeColor = {1, 1, 1, 0.5f};
    twice->blendMode = SceneBlendMode::add;
    scene->addChild(twice);
    draw();
    EXPECT_NEAR(at(32, 8).r, 0.5f, 0.02f);

    // A second node over the same outline is a second shape: it adds.
    auto again = ShapeNode::path();
    again->setPath(loop, true);
    again->position = {32, 16};
    again->lineWidth = 3;
    again->strokeColor = {1, 1, 1, 0.5f};
    again->blendMode = SceneBlendMode::add;
    scene->addChild(again);
    draw();
    EXPECT_NEAR(at(32, 8).r, 1.0f, 0.02f);
}

TEST_F(Scene2DDrawing, ScaleAndRotationTurnAboutThePosition)
{
    auto arm = ShapeNode::path();
    const ScenePoint points[] = {{0, 0}, {6, 0}};
    arm->setPath(points, false);
    arm->position = {32, 8};
    arm->lineWidth = 2;
    arm->strokeColor = {1, 0, 0, 1};
    arm->scale = 2;
    arm->zRotation = M_PI / 2;   // counter-clockwise: the arm points up
    scene->addChild(arm);

    auto dot = ShapeNode::circle(2);
    dot->position = {10, 16};
    dot->fillColor = {0, 1, 0, 1};
    dot->strokeColor = SceneColor::clear();
    dot->scale = 3;
    scene->addChild(dot);
    draw();

    EXPECT_GT(at(32, 18).r, 0.9f);     // 10 units up the turned arm
    EXPECT_EQ(at(40, 8).r, 0.0f);      // nothing where the unturned arm would lie
    EXPECT_GT(at(32, 9).r, 0.9f);
    EXPECT_LT(at(32, 23).r, 0.05f);    // the arm is 12 long, scaled
    EXPECT_GT(at(14, 16).g, 0.9f);     // radius 6 with the scale
    EXPECT_EQ(at(18, 16).g, 0.0f);
}

TEST_F(Scene2DDrawing, ScaleModes)
{
    scene->setSize(32, 32);
    scene->backgroundColor = {0, 0, 1, 1};
    auto dot = ShapeNode::circle(2);
    dot->position = {16, 16};
    dot->fillColor = {1, 0, 0, 1};
    dot->strokeColor = SceneColor::clear();
    scene->addChild(dot);
    auto low = ShapeNode::circle(2);
    low->position = {16, 4};
    low->fillColor = {0, 1, 0, 1};
    low->strokeColor = SceneColor::clear();
    scene->addChild(low);

    // Aspect-fill: twice the size, centred, the bottom and top cropped; the
    // background still covers the whole viewport.
    scene->scaleMode = SceneScaleMode::aspectFill;
    draw();
    EXPECT_GT(at(32, 16).r, 0.9f);
    EXPECT_GT(at(34, 16).r, 0.9f);   // radius 4 on screen
    EXPECT_EQ(scene->width(), 32.0);
    float green = 0.0f;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) green = std::max(green, at(x, y).g);
    EXPECT_EQ(green, 0.0f);   // the low dot lies 8 pixels below the viewport
    EXPECT_NEAR(at(0, 0).b, 1.0f, 0.01f);

    // Resize-fill: the scene takes the viewport's size; nodes keep their coordinates.
    scene->scaleMode = SceneScaleMode::resizeFill;
    draw();
    EXPECT_EQ(scene->width(), 64.0);
    EXPECT_EQ(scene->height(), 32.0);
    EXPECT_GT(at(16, 16).r, 0.9f);
    EXPECT_EQ(at(19, 16).r, 0.0f);   // radius 2
    EXPECT_GT(at(16, 4).g, 0.9f);
}

TEST_F(Scene2DDrawing, APathNodeDrawsOnlyOnceItHasAPathAndOnlyItsLatest)
{
    scene->backgroundColor = {0, 0, 0, 1};
    auto node = ShapeNode::path();
    node->strokeColor = {1, 1, 1, 1};
    node->lineWidth = 3;
    scene->addChild(node);
    draw();
    float brightest = 0.0f;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) brightest = std::max(brightest, at(x, y).r);
    EXPECT_EQ(brightest, 0.0f);

    const ScenePoint first[] = {{10, 5}, {10, 27}};
    node->setPath(first, false);
    draw();
    EXPECT_GT(at(10, 16).r, 0.9f);

    const ScenePoint second[] = {{50, 5}, {50, 27}};
    node->setPath(second, false);
    draw();
    EXPECT_EQ(at(10, 16).r, 0.0f);
    EXPECT_GT(at(50, 16).r, 0.9f);
}

// Without a depth surface, overlapping pieces of one outline add up; with one
// they do not (the case above). Both must still draw.
TEST_F(Scene2DDrawing, DrawsWithoutADepthSurface)
{
    auto node = square({32, 16}, 6, {0, 1, 0, 1});
    scene->addChild(node);
    draw(false);
    EXPECT_GT(at(32, 16).g, 0.99f);
    EXPECT_EQ(at(2, 2).g, 0.0f);
}

} // namespace

namespace {

// A w × h texture of quadrants (premultiplied, top row first): red top-left,
// green top-right, blue bottom-left, white bottom-right.
std::shared_ptr<gpu::Texture> quadrantTexture(gpu::Device& device, uint32_t w, uint32_t h)
{
    auto texture = device.makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h, gpu::textureUsageShaderRead));
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
            p[1] = right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, rgba.data(), w * 4);
    return texture;
}

} // namespace

TEST_F(Scene2DDrawing, SpritesDrawTheirTextureUprightThroughTheNodeTree)
{
    scene->backgroundColor = {0, 0, 0, 1};
    auto parent = std::make_shared<SceneNode>();
    parent->position = {32, 16};
    auto sprite = std::make_shared<SpriteNode>();
    sprite->texture = quadrantTexture(*device, 8, 8);
    sprite->width = 16;
    sprite->height = 16;
    sprite->anchorPoint = {0.0, 0.0};   // its bottom-left corner on the parent's position
    parent->addChild(sprite);
    scene->addNode(parent);
    draw();
    // Scene y is up: the texture's top row lands at the top of the sprite.
    EXPECT_GT(at(36, 28).r, 0.9f);   // top-left red
    EXPECT_LT(at(36, 28).g, 0.1f);
    EXPECT_GT(at(44, 28).g, 0.9f);   // top-right green
    EXPECT_GT(at(36, 20).b, 0.9f);   // bottom-left blue
    EXPECT_LT(at(36, 20).r, 0.1f);
    EXPECT_LT(at(28, 20).b + at(28, 20).r, 0.01f);   // nothing left of the sprite

    // A quarter turn anticlockwise of the parent and a halved alpha.
    parent->zRotation = M_PI / 2;
    parent->alpha = 0.5;
    draw();
    // The sprite now spans x 16 … 32, y 16 … 32: red (its top-left) at the
    // bottom-left, green at the top-left, blue at the bottom-right.
    EXPECT_NEAR(at(20, 20).r, 0.5f, 0.05f);
    EXPECT_NEAR(at(20, 20).g, 0.0f, 0.05f);
    EXPECT_NEAR(at(20, 28).g, 0.5f, 0.05f);
    EXPECT_NEAR(at(20, 28).r, 0.0f, 0.05f);
    EXPECT_NEAR(at(28, 20).b, 0.5f, 0.05f);
    EXPECT_NEAR(at(28, 28).r, 0.5f, 0.05f);

    // Hiding the parent hides the sprite; scaling stretches it.
    parent->alpha = 1.0;
    parent->zRotation = 0;
    parent->hidden = true;
    draw();
    EXPECT_LT(at(36, 28).r, 0.01f);
    parent->hidden = false;
    sprite->xScale = 2.0;
    draw();
    EXPECT_GT(at(60, 20).r, 0.9f);   // white reaches x 64 now
    EXPECT_GT(at(60, 20).b, 0.9f);
}

TEST(Scene2DSpriteList, OrdersBySummedZAndDropsSpritesWithoutTexture)
{
    auto device = velorama::testing::makeHeadlessDevice();
    auto texture = quadrantTexture(*device, 2, 2);
    SceneNode root;
    auto high = std::make_shared<SceneNode>();
    high->zPosition = 10;
    auto a = std::make_shared<SpriteNode>();
    a->texture = texture, a->width = a->height = 1, a->zPosition = -5;   // 5 in all
    high->addChild(a);
    auto b = std::make_shared<SpriteNode>();
    b->texture = texture, b->width = b->height = 1, b->zPosition = 6;
    auto bare = std::make_shared<SpriteNode>();
    bare->width = bare->height = 1;
    root.addChild(high);
    root.addChild(b);
    root.addChild(bare);
    Scene2DSpriteList list;
    list.build(&root);
    ASSERT_EQ(list.draws().size(), 2u);
    EXPECT_EQ(list.draws()[0].first, 0u);
    EXPECT_EQ(list.vertices().size(), 12u);
    // `a` (z 5) before `b` (z 6): a sits at the origin, b too, so tell them by
    // reparenting b away.
    b->position = {100, 0};
    list.build(&root);
    EXPECT_LT(list.vertices()[0].x, 50.0f);
    EXPECT_GT(list.vertices()[6].x, 50.0f);
    b->zPosition = 4;
    list.build(&root);
    EXPECT_GT(list.vertices()[0].x, 50.0f);

    // Moving a child to another parent takes it from the first.
    root.addChild(a);
    EXPECT_TRUE(high->children().empty());
    EXPECT_EQ(a->parent(), &root);
}
