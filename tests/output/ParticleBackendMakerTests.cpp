#include "output/ParticleBackendMaker.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/worlds/ParticleVisualBackend.h"

#include <gtest/gtest.h>

using namespace velorama;

// The particle row of the factory builds the particle backend over the factory's
// own library for its worlds, with the request's tier and size.
TEST(ParticleBackendMaker, BuildsParticleWorldsThroughTheFactory)
{
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    auto library = std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    ManualClock clock{10.0};
    RenderSceneSettings settings;
    VisualBackendFactory factory;
    factory.install(VisualBackendKind::particle, particleBackendMaker());

    auto backend = factory.make(VisualBackendRequest{device, VisualSystemID::hyperdrive(), VisualQualityTier::standard,
                                                     settings, FluidFieldDetail::low, library, 3840, 1600, clock, nullptr});
    auto* particles = dynamic_cast<ParticleVisualBackend*>(backend.get());
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->activeCount(), 49152);
    EXPECT_EQ(particles->quality(), VisualQualityTier::standard);

    // Molten overhang is built as well (the factory may wrap it in its scene augmentation).
    const VisualSystemID molten("local.tolvik.velorama.visual.molten-overhang");
    auto lava = factory.make(VisualBackendRequest{device, molten, VisualQualityTier::economy, settings,
                                                  FluidFieldDetail::low, library, 3840, 1600, clock, nullptr});
    ASSERT_NE(lava, nullptr);
    EXPECT_EQ(lava->systemID(), molten);
}
