// The high-fidelity worlds' matter drawn by its shipped shaders: a field of
// grains seen by the world camera, in silence and on a hard kick with every
// band up. The music must light the grains more than it swells them: grains
// that grew two or three times wider on each kick covered five to ten times
// the screen and buried each world's subject under round blots.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorama {
namespace {

constexpr int width = 320, height = 180;
constexpr uint32_t columns = 12, rows = 7;

struct Coverage {
    size_t covered = 0;   // pixels the grains reach at all
    float brightest = 0;  // the brightest pixel's green
};

// The grains in a grid four units ahead of the eye, each at rest and in mid-life.
std::vector<Float4> grainField()
{
    std::vector<Float4> grains;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column) {
            const float x = (float(column) - float(columns - 1) * 0.5f) * 0.45f;
            const float y = (float(row) - float(rows - 1) * 0.5f) * 0.45f;
            grains.push_back({x, y, -4.0f, 1.0f});         // position, life
            grains.push_back({0.0f, 0.0f, 0.0f, 0.08f});   // velocity, size
            grains.push_back({0.6f, 0.8f, 0.7f, 0.5f});    // colour, seed
        }
    return grains;
}

class HighFidelityMatterGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = testing::makeHeadlessDevice();
        ASSERT_TRUE(device_);
        gpu::ShaderLibrary library(device_->registryID(), std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library.makeFunction("vrama_hf_particle_vertex");
        descriptor.fragmentFunction = library.makeFunction("vrama_hf_particle_fragment");
        ASSERT_TRUE(descriptor.vertexFunction && descriptor.fragmentFunction);
        auto& colour = descriptor.colorAttachments[0];
        colour.pixelFormat = gpu::PixelFormat::rgba16Float;
        colour.blendingEnabled = true;   // added onto the scene, as the worlds draw it
        colour.sourceRGBBlendFactor = gpu::BlendFactor::sourceAlpha;
        colour.destinationRGBBlendFactor = gpu::BlendFactor::one;
        colour.sourceAlphaBlendFactor = gpu::BlendFactor::one;
        colour.destinationAlphaBlendFactor = gpu::BlendFactor::one;
        pipeline_ = device_->makeRenderPipelineState(descriptor);
        ASSERT_TRUE(pipeline_);
        const auto grains = grainField();
        grains_ = device_->makeBuffer(grains.size() * sizeof(Float4), gpu::StorageMode::shared, grains.data(), "grains");
        queue_ = device_->makeCommandQueue("hf matter");
    }

    // The grains drawn for `world` (its index, 0 aurora-loom … 6 umbra-membrane) with these bands and pulses.
    Coverage draw(float world, Float4 bands, Float4 pulses)
    {
        HighFidelityUniforms u;
        u.time = {10.0f, 1.0f / 60.0f, 0.0f, world};
        u.bands = bands;
        u.pulses = pulses;
        u.view = {float(width) / float(height), float(height) / float(width), 8.0f, 1.0f};
        u.cameraPosition = {0.0f, 0.0f, 0.0f, 0.0f};
        u.cameraTarget = {0.0f, 0.0f, -1.0f, 0.0f};
        u.eventTiming = {-1.0f, 0.0f, 1.0f, 0.0f};   // every grain drawn
        u.surfaceGrid = {1, 1, 1, columns * rows};

        auto target = device_->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 0.0};
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        auto commands = queue_->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(pass, "matter");
        encoder.setRenderPipelineState(pipeline_);
        encoder.setStorageBuffer(grains_, 0, grains_->length(), 0);
        encoder.setBytes(&u, sizeof u, 1);
        encoder.setBytes(&u, sizeof u, 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6, columns * rows);
        encoder.endEncoding();
        commands->commit();
        EXPECT_TRUE(commands->waitUntilCompleted(20));

        const auto rgb = testing::rgbOfHalfPixels(device_->readPixels(*target), size_t(width) * height);
        Coverage c;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i + 1] > 1e-3f) ++c.covered;
            c.brightest = std::max(c.brightest, rgb[i + 1]);
        }
        return c;
    }

    std::unique_ptr<gpu::GlDevice> device_;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<gpu::Buffer> grains_;
    std::shared_ptr<gpu::CommandQueue> queue_;
};

TEST_F(HighFidelityMatterGpu, TheMusicLightsTheGrainsMoreThanItSwellsThem)
{
    for (const float world : {0.0f, 1.0f, 3.0f, 6.0f}) {
        SCOPED_TRACE("world " + std::to_string(int(world)));
        const Coverage quiet = draw(world, {0, 0, 0, 0}, {0, 0, 0, 0});
        ASSERT_GT(quiet.covered, columns * rows) << "the grains are not drawn";
        // A hard kick, with every band up.
        const Coverage loud = draw(world, {1, 1, 1, 1}, {1.5f, 1.5f, 1.5f, 1.5f});
        // Seven times the cover when the grains swelled into blots; about twice now.
        EXPECT_LT(double(loud.covered), 3.0 * double(quiet.covered)) << "the grains swell into blots";
        EXPECT_GT(loud.brightest, 1.5f * quiet.brightest) << "the music does not light the grains";
    }
}

} // namespace
} // namespace velorama
