// The procedural row's maker and asset step: the step builds the style's set
// and mesh and the backend's own textures off the main thread, the maker
// takes them, and a stopped preparation ends as cancelled.

#include "output/ProceduralWorldBackendMaker.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/Clock.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace velorama;

// Follows one set of prepared assets from the worker through the factory into the backend, then
// builds a second backend without them to compare.
TEST(ProceduralWorldBackendMaker, PreparedAssetsReachTheBackend)
{
    gpu::RecordingDevice device;
    const velorama::testing::PipelineShaderFolder shaders;
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    VisualBackendFactory factory;
    factory.install(VisualBackendKind::procedural, proceduralWorldBackendMaker(), proceduralWorldAssetStep(shaders.path()));
    ManualClock clock(10.0);
    RenderSceneSettings settings;
    settings.geometry = RenderDetail::high;

    // The style number is also the index into the catalogue, which is why the backend's style can
    // be compared with it below.
    for (const int style : {2, 19}) {
        const VisualSystemID& world = ProceduralWorldCatalog::worlds()[size_t(style)].id;
        SCOPED_TRACE(world.rawValue());
        ASSERT_EQ(VisualBackendFactory::kindOf(world), VisualBackendKind::procedural);
        const auto* step = factory.assetStep(world);
        ASSERT_NE(step, nullptr);
        const VisualBackendAssetRequest assetRequest{device, world, VisualQualityTier::standard, settings,
                                                     FluidFieldDetail::low};
        // The step runs on a worker, as the preparation runs it.
        auto running = std::async(std::launch::async, [&] { return (*step)(assetRequest, {}); });
        // If this fails the test returns, but the future from std::async still waits in its
        // destructor until the step has ended, so the locals it refers to stay valid.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        // An exception thrown by the step on the worker is rethrown here.
        const auto prepared = running.get();
        // This cast checks nothing at run time; it relies on the step having come from the
        // procedural row. The pointer is good for as long as the prepared result is held.
        const auto* assets = static_cast<const ProceduralWorldBackend::PreparedAssets*>(prepared.get());
        ASSERT_NE(assets, nullptr);
        EXPECT_FALSE(assets->resourcesTaken());

        const VisualBackendRequest request{device,    world, VisualQualityTier::standard, settings, FluidFieldDetail::low,
                                           pipelines, 64,    36,                          clock,    prepared};
        auto made = factory.make(request);
        const auto* backend = dynamic_cast<const ProceduralWorldBackend*>(made.get());
        ASSERT_NE(backend, nullptr);
        // Equality here means the backend uses the prepared mesh itself and did not build another.
        EXPECT_EQ(backend->sceneMesh(), assets->sceneMesh);
        EXPECT_EQ(backend->pipelines(), assets->pipelines);
        EXPECT_EQ(backend->style(), style);
        EXPECT_TRUE(assets->resourcesTaken()) << "the backend made its own textures on the main thread";

        // Without preparation the maker builds the same shared objects inline.
        const VisualBackendRequest inlineRequest{device,    world, VisualQualityTier::standard, settings,
                                                 FluidFieldDetail::low, pipelines, 64, 36, clock, nullptr};
        auto inlineMade = factory.make(inlineRequest);
        // Casting to a reference throws on a wrong type, where the pointer cast above would give
        // null. The equal mesh shows that both routes share one object.
        EXPECT_EQ(dynamic_cast<const ProceduralWorldBackend&>(*inlineMade).sceneMesh(), assets->sceneMesh);
    }
}

// The stop is requested before the step is called, so the outcome does not depend on timing, and
// the step runs directly on the test thread.
TEST(ProceduralWorldBackendMaker, AStoppedPreparationIsCancelled)
{
    gpu::RecordingDevice device;
    const auto step = proceduralWorldAssetStep();
    std::stop_source stop;
    stop.request_stop();
    const VisualBackendAssetRequest request{device, ProceduralWorldCatalog::worlds()[3].id, VisualQualityTier::standard,
                                            RenderSceneSettings{}, FluidFieldDetail::low};
    EXPECT_THROW(step(request, stop.get_token()), TaskCancelledError);
    // The stop must be noticed before the first pipeline is made, not merely at the end of the
    // work.
    EXPECT_TRUE(device.madePipelines().empty());
}
