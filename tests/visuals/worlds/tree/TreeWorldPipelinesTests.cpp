// The tree world's pipelines: the table, failures on a missing library or
// function (recording device), and on llvmpipe every pipeline compiling and a
// generated forest drawn with them through a sun shadow pass, the sky and the
// solid world. Set VELORAMA_SCENE_FRAMES to a folder to keep the pictures.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/PictureStatistics.h"
#include "support/PngWriter.h"
#include "visuals/framework/Float3Math.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "visuals/worlds/tree/TreeWorldFrameUniforms.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"
#include "visuals/worlds/tree/TreeWorldPipelines.h"
#include "visuals/worlds/tree/TreeWorldSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velorama {
namespace {

TEST(TreeWorldPipelines, TheTableNamesElevenPipelinesAndOnlySeedsBlend)
{
    const auto& table = TreeWorldPipelines::table();
    ASSERT_EQ(table.size(), 11u);
    EXPECT_STREQ(table[0].label, "Tree World Atmosphere");
    EXPECT_FALSE(table[0].depth);
    // The next test depends on this row: with the leaf fragment missing, rows 0 to 2 are still
    // built and row 3 is the first to fail.
    EXPECT_STREQ(table[3].fragmentFunction, "vrama_tree_leaf_fragment");
    EXPECT_STREQ(table[8].fragmentFunction, "vrama_tree_leaf_fragment");
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].blended, i == 10) << table[i].label;
        EXPECT_EQ(table[i].depth, i != 0) << table[i].label;
        // These four write depth alone and so carry no fragment function. The check runs both
        // ways: a shadow row with a fragment fails, and so does a colour row without one.
        const bool shadow = i == 5 || i == 6 || i == 7 || i == 9;
        EXPECT_EQ(table[i].fragmentFunction == nullptr, shadow) << table[i].label;
    }
}

TEST(TreeWorldPipelines, AMissingFunctionFailsItsPipelineInTableOrder)
{
    gpu::RecordingDevice device;
    VramaShaderCache shaders;
    testing::PipelineShaderFolder folder({"vrama_tree_leaf_fragment"});
    try {
        TreeWorldPipelines pipelines(device, shaders, folder.path());
        // Reached only if the constructor did not throw. FAIL returns from the test instead of
        // throwing, so the catch below cannot swallow it.
        FAIL() << "built without the leaf fragment";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::missingShader);
        EXPECT_EQ(error.payload(), "vrama_tree_leaf_fragment");
    }
    // The canopy pipeline fails before the leaf pipeline is tried.
    EXPECT_EQ(device.madePipelines(), (std::vector<std::string>{"Tree World Atmosphere", "Tree World Terrain",
                                                                 "Tree World Solid Branches"}));

    try {
        TreeWorldPipelines pipelines(device, shaders, std::filesystem::path("/nonexistent/tree-shaders"));
        FAIL() << "built without a library";
    } catch (const GeneratedVisualBackendError& error) {
        // Without a library the payload names the library, not a function, which lets a reader of
        // the error tell the two failures apart.
        EXPECT_EQ(error.payload(), "TreeWorldVisuals");
    }

    GeneratedVisualPipelineSetBuilders builders;
    registerTreeWorldPipelineSet(builders);
    // Registration just fills the slot; the builder is not called here, so no device is needed.
    ASSERT_TRUE(builders.tree);
}

// A forest drawn with the pipelines at midday or at night, as the frame will.
class TreeWorldDrawing : public ::testing::Test {
protected:
    static constexpr uint32_t width = 160;
    static constexpr uint32_t height = 90;

    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // Fills by hand the lanes that the shaders read, with day running from 0 (night) to 1 (midday)
    // and the counts taken from the model. The lane numbers are a contract with the shaders: a
    // value moved to another lane would compile and still draw the wrong picture.
    TreeWorldFrameUniforms uniforms(float day, const TreeWorldModel& model) const
    {
        using namespace float3;
        TreeWorldFrameUniforms u;
        const Float3 eye{0.0f, 1.6f, 7.6f};
        const Float3 forward = normalized(sub(Float3{0.0f, 2.1f, -1.5f}, eye));
        const Float3 right = normalized(cross(forward, {0, 1, 0}));
        // right and forward are unit vectors at right angles, so their cross product already has
        // length 1 and needs no normalising.
        const Float3 up = cross(right, forward);
        u.lanes[0] = {eye.x, eye.y, eye.z, 3.0f};
        u.lanes[1] = {right.x, right.y, right.z, 0.4663076f};
        u.lanes[2] = {up.x, up.y, up.z, float(width) / float(height)};
        u.lanes[3] = {forward.x, forward.y, forward.z, 0.08f};
        // Before normalising, the height goes from 0.25 at night to 0.85 at midday. The direction
        // stays above the horizon even at day 0, so the shadow pass has a usable view; the night
        // shows in the light's strength, which falls to 0.
        const Float3 sun = normalized({-0.4f, 0.25f + 0.6f * day, 0.3f});
        u.lanes[4] = {sun.x, sun.y, sun.z, 0.76f * day};
        u.lanes[5] = {0.3f, 0.7f, -0.4f, 1.0f - day};
        u.lanes[6] = {1.0f, 0.39f + 0.52f * day, 0.1f + 0.58f * day, 1.02f};
        u.lanes[7] = {0.004f + 0.041f * day, 0.008f + 0.192f * day, 0.025f + 0.395f * day, 1.0f - day};
        u.lanes[8] = {0.2f, 0.12f, 0.08f, 0.214f};
        u.lanes[9] = {0.6f, 0.4f, 0.3f, 0.5f};
        u.lanes[11] = {0.6f, 0.8f, 0.3f, 0.1f};
        u.lanes[13] = {0.72f, 0.64f, 0.68f, 0.58f};
        u.lanes[14] = {0.46f, 0.48f, 0.0f, 1.0f - day};
        // The sun's view: an orthographic box round the forest.
        const Float3 lightForward = scale(sun, -1.0f);
        // The cross product needs a light direction that is not parallel to z. The sun's x of -0.4
        // before normalising ensures that for any day value.
        const Float3 lightRight = normalized(cross(lightForward, {0, 0, 1}));
        const Float3 lightUp = cross(lightRight, lightForward);
        u.lanes[15] = {lightRight.x, lightRight.y, lightRight.z, 7.8f};
        u.lanes[16] = {lightUp.x, lightUp.y, lightUp.z, 6.2f};
        u.lanes[17] = {lightForward.x, lightForward.y, lightForward.z, 16.0f};
        u.lanes[18] = {0.0f, 2.0f, -1.8f, 0.0018f};
        u.counts = {8, uint32_t(model.branches.size()), uint32_t(model.leaves.size()), uint32_t(model.canopies.size())};
        u.motion[0] = {1.0f, 1.0f, 0.2f, 4.0f};
        u.motion[2] = {2.0f, 0.5f, 0.5f, 0.0f};
        return u;
    }

    // Renders one frame in three passes that build on each other: the shadow map, the sky, then
    // the solid world, which samples the first and draws over the second. Seed and tier are fixed,
    // so two calls differ through day and withTrees alone. Without trees the terrain, sky and
    // seeds remain.
    std::vector<float> draw(float day, bool withTrees)
    {
        const TreeWorldModel model = TreeWorldGenerator::makeModel(3, VisualQualityTier::economy);
        TreeWorldSimulation simulation(model);
        std::vector<TreeWorldBranchGPU> records;
        // Ten steps let the branches move away from their rest pose. Each step replaces the
        // records, so the last pose is the one uploaded.
        for (int i = 0; i < 10; ++i) {
            records = simulation.step(1.0f / 60.0f, float(i) / 60.0f, {0.6f, 0.4f, 0.3f, 0}, {0.5f, 0.2f, 0, 0},
                                      {0.4f, 0, 0, 0}, 0.1f, 0.46f, 0.3f);
        }
        const auto canopies = makeCanopyRecords(model.canopies);
        const auto leaves = makeLeafRecords(model.leaves);
        auto branchBuffer = device->makeBuffer(records.size() * sizeof(TreeWorldBranchGPU), gpu::StorageMode::shared,
                                               records.data(), "branches");
        auto canopyBuffer = device->makeBuffer(canopies.size() * sizeof(TreeWorldCanopyGPU), gpu::StorageMode::shared,
                                               canopies.data(), "canopies");
        auto leafBuffer = device->makeBuffer(leaves.size() * sizeof(TreeWorldLeafGPU), gpu::StorageMode::shared,
                                             leaves.data(), "leaves");
        // Leaves, canopies and grass share this one index buffer, so it is sized for the largest
        // user. A leaf takes 48 indices and a canopy 576, as many as 12 leaves: here max(3200, 12
        // · 320) = 3840 cards. The grass draw's 144 · 512 = 73728 indices also fit, being 1536
        // cards.
        const auto cards = treeExpandedCardIndices(std::max(leaves.size(), 12 * canopies.size()));
        // The 8 sides here must match the draw count in bindTrees, 8 · 12 indices for each record;
        // with 709 branches that is 68064. A larger count there would read past the end of the
        // buffer.
        const auto tubes = treeBranchTubeIndices(records.size(), 8);
        auto tubeBuffer = device->makeBuffer(tubes.size() * sizeof(uint32_t), gpu::StorageMode::shared, tubes.data(),
                                             "branch tubes");
        auto indexBuffer = device->makeBuffer(cards.size() * sizeof(uint32_t), gpu::StorageMode::shared, cards.data(),
                                              "expanded leaf cards");
        const TreeWorldFrameUniforms u = uniforms(day, model);

        // 384 is the economy tier's shadow map size. The texture needs shader read as well,
        // because the solid pass samples it; the depth texture below is never sampled and does
        // without.
        auto shadow = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::depth32Float, 384, 384, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        auto depth = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, width,
                                                                           height, gpu::textureUsageRenderTarget));
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        auto lessDepth = device->makeDepthStencilState({gpu::CompareFunction::less, true, "tree depth"});
        auto buffer = queue->makeCommandBuffer("tree frame");
        // Draws branches, canopies, leaves and grass in the same order for both passes and swaps
        // just the pipelines. The order matters, because later draws reuse buffers bound by
        // earlier ones.
        const auto bindTrees = [&](gpu::RenderCommandEncoder& encoder, bool shadowPass) {
            encoder.setStorageBuffer(branchBuffer, 0, branchBuffer->length(), gpu::vertexBinding(0));
            encoder.setBytes(&u, sizeof(u), gpu::vertexBinding(1));
            encoder.setRenderPipelineState(shadowPass ? pipelines->branchShadowPipeline : pipelines->branchPipeline);
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(8 * 12 * records.size()),
                                          gpu::IndexType::uint32, tubeBuffer, 0);
            // The canopies use other slots than the tubes: their own records take slot 0, the
            // branches move to 1 and the uniforms to 2.
            encoder.setStorageBuffer(canopyBuffer, 0, canopyBuffer->length(), gpu::vertexBinding(0));
            encoder.setStorageBuffer(branchBuffer, 0, branchBuffer->length(), gpu::vertexBinding(1));
            encoder.setBytes(&u, sizeof(u), gpu::vertexBinding(2));
            encoder.setRenderPipelineState(shadowPass ? pipelines->canopyShadowPipeline : pipelines->canopyPipeline);
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(576 * canopies.size()),
                                          gpu::IndexType::uint32, indexBuffer, 0);
            // Only slot 0 changes; branches and uniforms stay bound from the canopy draw, so the
            // leaves cannot be moved ahead of it.
            encoder.setStorageBuffer(leafBuffer, 0, leafBuffer->length(), gpu::vertexBinding(0));
            encoder.setRenderPipelineState(shadowPass ? pipelines->leafShadowPipeline : pipelines->leafPipeline);
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(48 * leaves.size()),
                                          gpu::IndexType::uint32, indexBuffer, 0);
            encoder.setRenderPipelineState(shadowPass ? pipelines->grassShadowPipeline : pipelines->grassPipeline);
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, 144 * 512, gpu::IndexType::uint32, indexBuffer, 0);
        };
        {
            gpu::RenderPassDescriptor pass;
            pass.depthAttachment.texture = shadow;
            pass.depthAttachment.loadAction = gpu::LoadAction::clear;
            // The depth has to outlive this pass, since the solid pass reads it as a texture.
            pass.depthAttachment.storeAction = gpu::StoreAction::store;
            auto encoder = buffer->makeRenderCommandEncoder(pass, "Tree World Sun Shadow");
            encoder.setDepthStencilState(lessDepth);
            // The pass runs even without trees: its clear leaves an empty shadow map, where
            // skipping it would have the ground sample undefined contents.
            if (withTrees) bindTrees(encoder, true);
            encoder.endEncoding();
        }
        {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
            auto encoder = buffer->makeRenderCommandEncoder(pass, "Tree World Atmosphere");
            encoder.setRenderPipelineState(pipelines->skyPipeline);
            encoder.setBytes(&u, sizeof(u), gpu::fragmentBinding(0));
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            encoder.endEncoding();
        }
        {
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0].texture = target;
            // Loading keeps the sky that the previous pass drew; a clear here would wipe it.
            pass.colorAttachments[0].loadAction = gpu::LoadAction::load;
            pass.depthAttachment.texture = depth;
            pass.depthAttachment.loadAction = gpu::LoadAction::clear;
            auto encoder = buffer->makeRenderCommandEncoder(pass, "Tree World Solid");
            encoder.setDepthStencilState(lessDepth);
            encoder.setBytes(&u, sizeof(u), gpu::fragmentBinding(0));
            encoder.setTexture(shadow, gpu::fragmentBinding(0));
            // The ground reads the uniforms from vertex slot 0, which bindTrees then takes over
            // for the branch buffer. The ground therefore has to be drawn first.
            encoder.setBytes(&u, sizeof(u), gpu::vertexBinding(0));
            encoder.setRenderPipelineState(pipelines->groundPipeline);
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6144);
            if (withTrees) bindTrees(encoder, false);
            // The seeds expect the uniforms in vertex slot 1, where bindTrees leaves the branch
            // buffer and where nothing is bound in this pass when there are no trees.
            encoder.setBytes(&u, sizeof(u), gpu::vertexBinding(1));
            encoder.setRenderPipelineState(pipelines->seedPipeline);
            // Two triangles for each of 24 instances. They come last because this pipeline blends,
            // and needs the finished solid world beneath it.
            encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6, 24);
            encoder.endEncoding();
        }
        buffer->commit();
        // An ASSERT is not possible in a function that returns a value, so a timeout is reported
        // and the read still goes ahead.
        EXPECT_TRUE(buffer->waitUntilCompleted(30.0));
        const auto bytes = device->readPixels(*target);
        return testing::rgbOfHalfPixels(bytes, size_t(width) * height);
    }

    static void keep(const std::vector<float>& rgb, const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_SCENE_FRAMES");
        if (!folder || !*folder) return;
        std::vector<uint8_t> bytes;
        // The scene is high dynamic range, so the clamp after the root matters: 4.0 gives 2.0 and
        // is stored as 255 instead of overflowing the byte.
        for (float v : rgb) bytes.push_back(uint8_t(std::clamp(std::sqrt(std::max(v, 0.0f)), 0.0f, 1.0f) * 255.0f));
        testing::writePng(std::filesystem::path(folder) / (name + ".png"), width, height, bytes);
    }

    std::unique_ptr<gpu::GlDevice> device = testing::makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("tree pipelines");
    VramaShaderCache shaders;
    // Built from the device and the shader cache, so it must stay declared after both. A pipeline
    // that cannot be built throws here, before the test body runs.
    std::unique_ptr<TreeWorldPipelines> pipelines = std::make_unique<TreeWorldPipelines>(*device, shaders);
};

TEST_F(TreeWorldDrawing, EveryPipelineCompilesAndDrawsAForest)
{
    for (const auto& description : TreeWorldPipelines::table()) {
        // field is a pointer to the member that a table row fills, so a row whose pipeline was
        // never stored is reported under its label.
        EXPECT_TRUE((*pipelines).*description.field) << description.label;
    }
    // Each comparison changes one thing: bare removes the trees at the same light, night keeps the
    // trees and changes the light. A difference above the threshold can thus be put down to that
    // one change.
    const std::vector<float> forest = draw(1.0f, true);
    const std::vector<float> bare = draw(1.0f, false);
    const std::vector<float> night = draw(0.0f, true);
    keep(forest, "tree-world-midday");
    keep(night, "tree-world-night");
    float lo = INFINITY, hi = -INFINITY;
    for (float v : forest) {
        ASSERT_TRUE(std::isfinite(v));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GT(hi - lo, 0.1f);
    EXPECT_GT(testing::meanAbsoluteDifference(forest, bare), 0.01);
    EXPECT_GT(testing::meanAbsoluteDifference(forest, night), 0.05);
}

} // namespace
} // namespace velorama
