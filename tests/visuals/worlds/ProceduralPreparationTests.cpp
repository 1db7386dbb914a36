// A full-screen procedural world prepared for the tier it will be built at:
// the preparation compiles the world's own pipelines as that tier's backend
// asks for them (at the economy tier its lighter copies and the copies above
// and below its band, not the plain one only the higher tiers draw), so the
// backend built afterwards compiles none of them again.

#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/SanitizerSlowdown.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/GeneratedVisualPipelinePreparation.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace velorama;

namespace {

struct Case {
    const VisualSystemID& (*world)();
    VisualQualityTier tier;
    size_t ownPipelines;   // the world's own pipelines that tier draws with
};

class ProceduralPreparation : public ::testing::TestWithParam<Case> {
protected:
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library =
        std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    MainExecutor executor;
    ManualClock clock{50.0};
};

TEST_P(ProceduralPreparation, TheBackendFindsItsOwnPipelinesCompiled)
{
    const VisualSystemID& world = GetParam().world();
    const VisualQualityTier tier = GetParam().tier;
    GeneratedVisualPipelineSetBuilders builders;
    builders.proceduralWorldDescriptors = ProceduralVisualBackend::ownPipelineDescriptors;
    std::optional<std::exception_ptr> result;
    GeneratedVisualPipelinePreparation preparation(executor, world, *library, builders,
                                                   [&](std::exception_ptr error) { result = error; }, {}, tier);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(10.0 * velorama::testing::kSanitizerSlowdown);
    while (!preparation.isFinished() && std::chrono::steady_clock::now() < deadline) {
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(*result, nullptr);

    // Every copy keeps the world's label, so the label counts them.
    const std::string own = library->proceduralPipelineDescriptor(world).label;
    const auto prepared = device.madePipelines();
    EXPECT_EQ(size_t(std::count(prepared.begin(), prepared.end(), own)), GetParam().ownPipelines)
        << "the preparation compiled copies this tier never draws, or missed one";

    ProceduralVisualBackend backend(device, world, tier, FluidFieldDetail::low, library, RenderSceneSettings{}, 320,
                                    180, clock);
    const auto made = device.madePipelines();
    EXPECT_EQ(std::count(made.begin() + std::ptrdiff_t(prepared.size()), made.end(), own), 0)
        << "the backend compiled its own pipeline again";
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, ProceduralPreparation,
    ::testing::Values(Case{VisualSystemID::tidalHorizon, VisualQualityTier::economy, 3},      // flow field, two-sided band
                      Case{VisualSystemID::analogNightmare, VisualQualityTier::economy, 2},   // one-sided band
                      Case{VisualSystemID::geometry, VisualQualityTier::economy, 1},
                      Case{VisualSystemID::tidalHorizon, VisualQualityTier::standard, 1}));

} // namespace
