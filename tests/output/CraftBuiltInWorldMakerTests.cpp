#include "output/CraftBuiltInWorldMaker.h"
#include "output/VisualBackendFactory.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include <gtest/gtest.h>

using namespace velorama;

// Craft slots get their embedded worlds from the output's factory: the row
// that plays the world, at the slot's tier and size; a row that cannot build
// throws through to the slot.
TEST(CraftBuiltInWorldMaker, BuildsThroughTheOutputsFactory)
{
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    auto library = std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    ManualClock clock{5.0};
    VisualBackendFactory factory;
    RenderSceneSettings settings;
    std::optional<VisualBackendRequest> seen;
    factory.install(VisualBackendKind::musicalPoint, [&](const VisualBackendRequest& request) {
        seen.emplace(request);
        return factory.makeScene(request);
    });
    const auto maker = craftBuiltInWorldMaker(factory, library, clock);

    const VisualSystemID pointCloud("local.tolvik.velorama.visual.depth-point-cloud");
    auto world = maker(CraftBuiltInWorldRequest{device, pointCloud, VisualQualityTier::high, settings,
                                                FluidFieldDetail::low, 64, 36});
    ASSERT_TRUE(world);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->world, pointCloud);
    EXPECT_EQ(seen->tier, VisualQualityTier::high);
    EXPECT_EQ(seen->internalWidth, 64);
    EXPECT_EQ(seen->internalHeight, 36);
    EXPECT_EQ(seen->pipelines, library);
    EXPECT_EQ(&seen->clock, &clock);

    // A kind this factory has no maker for fails like a constructor error.
    EXPECT_ANY_THROW(maker(CraftBuiltInWorldRequest{device, VisualSystemID("local.tolvik.velorama.visual.roche-run"),
                                                    VisualQualityTier::standard, settings, FluidFieldDetail::low, 64, 36}));
}
