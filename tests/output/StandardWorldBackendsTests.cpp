// The process's standard factory builds the worlds this build ships through
// their own backends, and draws them: both run worlds, a point world, a fragment world, an
// augmented world built on the fragment backend and a spatial procedural world come out of it as working
// backends whose first frames are not blank.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "output/StandardWorldBackends.h"
#include "output/VisualBackendFactory.h"
#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace velorama;

// Runs each world through the same path: table lookup, factory build, seeding, four encoded
// frames, then a read-back of the last picture. An ASSERT ends the whole test at the first world
// that breaks, while the brightness EXPECT lets the remaining worlds run.
TEST(StandardWorldBackends, PointAndProceduralWorldsBuildThroughTheirOwnKindsAndDraw)
{
    // Declared first, so it is destroyed last, after the pipelines, queue, backends and textures
    // made from it.
    auto device = velorama::testing::makeHeadlessDevice();
    const velorama::testing::PipelineShaderFolder shaders;
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(*device, shaders.path());
    // This clock moves only when told to, so the timing of the frames does not depend on how fast
    // the machine renders.
    ManualClock clock(100.0);
    const RenderSceneSettings settings;
    // Paired by index with kinds below: a world added or moved here needs the same change there.
    const VisualSystemID worlds[] = {ProceduralWorldCatalog::rocheRun(),        ProceduralWorldCatalog::summitfall(),
                                     ProceduralWorldCatalog::fiberNebula(),
                                     VisualSystemID("local.tolvik.velorama.visual.black-mercury"),
                                     VisualSystemID::tidalHorizon(), ProceduralWorldCatalog::worlds()[0].id,
                                     VisualSystemID::mirrorMonsoon(), VisualSystemID::ridovevGarden()};
    const VisualBackendKind kinds[] = {VisualBackendKind::rocheRun, VisualBackendKind::summitfall,
                                       VisualBackendKind::musicalPoint, VisualBackendKind::fragment,
                                       VisualBackendKind::sceneAugmented, VisualBackendKind::procedural,
                                       VisualBackendKind::highFidelity, VisualBackendKind::tree};
    auto queue = device->makeCommandQueue("standard worlds");
    for (size_t i = 0; i < std::size(worlds); ++i) {
        const VisualSystemID& world = worlds[i];
        SCOPED_TRACE(world.rawValue());
        ASSERT_EQ(VisualBackendFactory::kindOf(world), kinds[i]);
        // The augmented kind is exempt from the installed check because it is built on another
        // kind's backend. The make call below must still succeed for it.
        if (kinds[i] != VisualBackendKind::sceneAugmented) {
            ASSERT_TRUE(VisualBackendFactory::standard().isInstalled(kinds[i]));
        }
        // The fields are filled by position. The 96 and 54 match the size of the target texture
        // below, so change them together.
        const VisualBackendRequest request{*device,  world, VisualQualityTier::economy, settings, FluidFieldDetail::low,
                                           pipelines, 96,    54,                         clock,    nullptr};
        auto backend = VisualBackendFactory::standard().make(request);
        ASSERT_TRUE(backend);
        // The seed is computed from the world's id alone and set before the first frame, so every
        // run starts a world from the same seed.
        backend->reset(visualWorldSeed(world));

        // A new target for each world keeps the previous world's pixels from satisfying the
        // brightness check.
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 96, 54, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        VisualFrameInput input;
        input.audio.activity = AudioActivityState::active;
        input.audio.energy = 0.7f;
        input.audio.bass = 0.8f;
        double time = 0.0;
        for (int frame = 0; frame < 4; ++frame) {
            // The clock and the frame time advance by the same step, so after four frames both
            // have moved by 4/60, about 0.067 s.
            clock.advance(1.0 / 60.0);
            time += 1.0 / 60.0;
            auto buffer = queue->makeCommandBuffer("frame");
            backend->encodeFixedStepFrame(input, target, *buffer, time, 1.0 / 60.0);
            buffer->commit();
            // Waiting inside the loop finishes each frame before the next is encoded, and the last
            // one before the read-back. A GPU that hangs fails here after 30 s.
            ASSERT_TRUE(buffer->waitUntilCompleted(30.0));
        }
        const auto bytes = device->readPixels(*target);
        float brightest = 0.0f;
        // One pixel is four 16-bit halves, 8 bytes, so 96 × 54 pixels take 41472 bytes. The bound
        // stops before an incomplete pixel.
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            // Alpha is left out, since an opaque black picture would otherwise count as bright.
            for (size_t channel = 0; channel < 3; ++channel) {
                uint16_t half;
                // Copying the two bytes avoids reading a uint16_t through a pointer to byte data.
                std::memcpy(&half, bytes.data() + at + channel * 2, 2);
                brightest = std::max(brightest, velorama::testing::halfToFloat(half));
            }
        }
        EXPECT_GT(brightest, 0.02f) << "the world drew nothing";
    }
}

// The tree world's tier is the scene's geometry detail, whatever the tier the
// request carries (the simulation detail's); without forest settings it keeps
// its own materials and still sets out its props.
TEST(StandardWorldBackends, TheTreeWorldTakesItsTierFromTheGeometryDetail)
{
    // Only the geometry detail changes between the cases. Simulation stays low and the request
    // stays at economy, so the full case can reach ultra through geometry alone.
    auto device = velorama::testing::makeHeadlessDevice();
    const velorama::testing::PipelineShaderFolder shaders;
    auto pipelines = std::make_shared<GeneratedVisualPipelineLibrary>(*device, shaders.path());
    ManualClock clock(100.0);
    const std::pair<RenderDetail, VisualQualityTier> cases[] = {{RenderDetail::low, VisualQualityTier::economy},
                                                                {RenderDetail::medium, VisualQualityTier::standard},
                                                                {RenderDetail::high, VisualQualityTier::high},
                                                                {RenderDetail::full, VisualQualityTier::ultra}};
    for (const auto& [geometry, tier] : cases) {
        SCOPED_TRACE(rawValue(geometry));
        RenderSceneSettings settings;
        settings.geometry = geometry;
        settings.simulation = RenderDetail::low;
        settings.sourcedForest.reset();
        const VisualBackendRequest request{*device,  VisualSystemID::ridovevGarden(), VisualQualityTier::economy,
                                           settings, FluidFieldDetail::low, pipelines, 96, 54, clock, nullptr};
        auto backend = VisualBackendFactory::standard().make(request);
        // The cast gives null for any other backend type, and the ASSERT stops before it is used.
        // The pointer is borrowed from backend and valid only within this pass.
        const auto* tree = dynamic_cast<const TreeWorldVisualBackend*>(backend.get());
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->quality(), tier);
        EXPECT_FALSE(tree->sourceMaterialsEnabled());
        EXPECT_TRUE(tree->completeTrees().empty());
        EXPECT_FALSE(tree->supportingProps().empty());
    }
}
