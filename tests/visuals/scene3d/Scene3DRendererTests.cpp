// The 3-D scene layer drawn on llvmpipe and read back: instancing with a draw
// count, lighting by face orientation, the sky behind solids, the clear colour.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "visuals/scene3d/Scene3DRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace velorama;

namespace {

struct Rgb {
    float r = 0, g = 0, b = 0;
    float sum() const { return r + g + b; }
};

// A unit square in the XY plane facing +Z.
Scene3DGeometry square(float half)
{
    Scene3DGeometry geometry;
    const Float3 n{0, 0, 1};
    geometry.vertices = {{{-half, -half, 0}, n}, {{half, -half, 0}, n}, {{half, half, 0}, n}, {{-half, half, 0}, n}};
    geometry.indices = {0, 1, 2, 0, 2, 3};
    return geometry;
}

class Scene3DDrawing : public ::testing::Test {
protected:
    static constexpr uint32_t width = 96;
    static constexpr uint32_t height = 48;

    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("scene3d");
        renderer = std::make_unique<Scene3DRenderer>(*device);
        renderer->setSize(width, height);
        renderer->clearColor = {0, 0, 0, 1};
        camera.position = {0, 0, 6};
        camera.lookAt({0, 0, 0}, {0, 1, 0});
        camera.fieldOfViewDegrees = 40;
        camera.aspect = float(width) / float(height);
        scene.environmentIntensity = 0.0f;
    }
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    void draw()
    {
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto buffer = queue->makeCommandBuffer("frame");
        renderer->render(scene, camera, *buffer, pass);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
        pixels = device->readPixels(*target);
    }

    // Pixel (x, y) with y from the top row.
    Rgb at(uint32_t x, uint32_t y) const
    {
        float c[3];
        for (int i = 0; i < 3; ++i) {
            uint16_t h;
            std::memcpy(&h, pixels.data() + (size_t(y) * width + x) * 8 + size_t(i) * 2, 2);
            c[i] = velorama::testing::halfToFloat(h);
        }
        return {c[0], c[1], c[2]};
    }

    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<Scene3DRenderer> renderer;
    Scene3D scene;
    Scene3DCamera camera;
    std::shared_ptr<gpu::Texture> target;
    std::vector<uint8_t> pixels;
};

TEST_F(Scene3DDrawing, ADrawCountOfTwoDrawsTwoOfThreeInstances)
{
    auto material = std::make_shared<Scene3DMaterial>();
    material->color = {1, 1, 1, 1};
    auto squares = std::make_shared<Scene3DMesh>(square(0.35f), material, 3);
    for (size_t i = 0; i < 3; ++i) {
        squares->setInstanceMatrix(i, Matrix4::translation({-1.4f + 1.4f * float(i), 0, 0}));
    }
    scene.meshes.push_back(squares);
    scene.environmentIntensity = 2.0f;  // ambient light alone shows them

    squares->setDrawCount(3);
    draw();
    // 11 pixels to a unit at the squares' distance.
    const uint32_t left = width / 2 - 15, middle = width / 2, right = width / 2 + 15;
    EXPECT_GT(at(left, height / 2).sum(), 0.3f);
    EXPECT_GT(at(middle, height / 2).sum(), 0.3f);
    EXPECT_GT(at(right, height / 2).sum(), 0.3f);

    squares->setDrawCount(2);
    draw();
    EXPECT_GT(at(left, height / 2).sum(), 0.3f);
    EXPECT_GT(at(middle, height / 2).sum(), 0.3f);
    EXPECT_EQ(at(right, height / 2).sum(), 0.0f);

    squares->setDrawCount(7);  // clamped to the instances
    EXPECT_EQ(squares->drawCount(), 3u);
}

TEST_F(Scene3DDrawing, AFaceTurnedTowardTheLightIsBrighterThanOneTurnedAway)
{
    auto material = std::make_shared<Scene3DMaterial>();
    material->color = {0.8f, 0.8f, 0.8f, 1};
    auto panels = std::make_shared<Scene3DMesh>(square(0.5f), material, 2);
    // Both face the camera; the left one turns towards the light on the right.
    panels->setInstanceMatrix(0, composeInstanceMatrix({-1.1f, 0, 0}, {1, 1, 1},
                                                       Quaternion::fromAxisAngle({0, 1, 0}, 0.7f)));
    panels->setInstanceMatrix(1, composeInstanceMatrix({1.1f, 0, 0}, {1, 1, 1},
                                                       Quaternion::fromAxisAngle({0, 1, 0}, -0.7f)));
    scene.meshes.push_back(panels);
    auto sun = std::make_shared<Scene3DDirectionalLight>();
    sun->aim({20, 0, 0}, {0, 0, 0});
    sun->intensity = 2.0f;
    scene.lights.push_back(sun);
    scene.environmentIntensity = 0.3f;
    draw();
    const Rgb towards = at(width / 2 - 15, height / 2);
    const Rgb away = at(width / 2 + 15, height / 2);
    EXPECT_GT(towards.sum(), away.sum() + 0.5f);
    EXPECT_GT(away.sum(), 0.0f);  // still lit by the ambient term

    // Turning the light off leaves both at the same ambient level.
    sun->intensity = 0.0f;
    draw();
    EXPECT_NEAR(at(width / 2 - 15, height / 2).sum(), at(width / 2 + 15, height / 2).sum(), 0.02f);
}

TEST_F(Scene3DDrawing, TheSkyStaysBehindSolidsAndTheClearColourFillsTheRest)
{
    renderer->clearColor = {0.0f, 0.0f, 0.5f, 1.0f};
    draw();
    EXPECT_NEAR(at(3, 3).b, 0.5f, 0.01f);

    auto skyMaterial = std::make_shared<Scene3DMaterial>();
    skyMaterial->kind = Scene3DMaterial::Kind::sky;
    skyMaterial->color = {0.0f, 1.0f, 0.0f, 1.0f};
    auto solid = std::make_shared<Scene3DMaterial>();
    solid->color = {1, 0, 0, 1};
    scene.environmentIntensity = 3.0f;
    // A solid in front, and a large sky panel placed between it and the camera
    // but added after it: the sky still stays behind.
    scene.meshes.push_back(std::make_shared<Scene3DMesh>(square(0.6f), solid));
    auto sky = std::make_shared<Scene3DMesh>(square(50.0f), skyMaterial);
    sky->setPosition({0, 0, 2});
    scene.meshes.push_back(sky);
    draw();
    const Rgb centre = at(width / 2, height / 2);
    EXPECT_GT(centre.r, 0.2f);
    EXPECT_EQ(centre.g, 0.0f);
    const Rgb corner = at(2, 2);
    EXPECT_GT(corner.g, 0.3f);
    EXPECT_GT(corner.g, corner.r + 0.3f);
}

TEST(Scene3DMath, InstanceMatricesComposeTranslationRotationAndScale)
{
    const Quaternion quarter = Quaternion::fromAxisAngle({0, 1, 0}, std::numbers::pi_v<float> / 2);
    const Matrix4 m = composeInstanceMatrix({1, 2, 3}, {2, 2, 2}, quarter);
    const Float3 p = m.transformPoint({1, 0, 0});
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-5f);  // +X turned to −Z, doubled
    const Matrix4 same = Matrix4::translation({1, 2, 3}) * Matrix4::rotation(quarter) * Matrix4::scaling({2, 2, 2});
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i], same.m[i], 1e-6f);
    }
    // sway * yaw: the yaw acts first.
    const Quaternion yaw = Quaternion::fromAxisAngle({0, 1, 0}, std::numbers::pi_v<float> / 2);
    const Quaternion sway = Quaternion::fromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
    const Float3 q = Matrix4::rotation(sway * yaw).transformPoint({0, 0, 1});
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);  // yaw: +Z → +X; sway: +X → +Y
    EXPECT_NEAR(q.y, 1.0f, 1e-5f);
    EXPECT_EQ(Quaternion::fromAxisAngle({0, 0, 0}, 1.0f), Quaternion{});
}

} // namespace
