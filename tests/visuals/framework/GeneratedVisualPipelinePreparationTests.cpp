/*
 * Checks how a world's pipelines are prepared before it is shown. A plan is first made from the
 * world's identifier: the keys, procedural descriptors, style functions and world sets its backend
 * will ask for. The preparation then compiles the plan, runs the builder of each planned world set
 * and reports through one completion callback. It advances on the main executor, so the tests must
 * pump that executor until it finishes. The compile step can be replaced by a function, which lets
 * a test hold it open, cancel it or make it fail.
 */
#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/Logger.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "support/PipelineShaderFolder.h"
#include "support/SanitizerSlowdown.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/GeneratedVisualPipelinePreparation.h"
#include "visuals/framework/GeneratedVisualPrewarmPlan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velorama;

namespace {

using Keys = std::vector<std::string>;
using Set = GeneratedVisualPrewarmPlan::WorldSet;

// Appends the flow field's kernels after the world's own, the order the plan is expected to have.
// There are six of them, so a particle world with two kernels ends up with eight.
Keys withFluid(Keys keys)
{
    for (const auto& key : flowFieldComputeKeys()) keys.push_back(key);
    return keys;
}

// The member order matters: the library is built from the device and the shader folder, so both
// must be declared before it. They are then also destroyed after it.
struct Prewarm : ::testing::Test {
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    GeneratedVisualPipelineLibrary library{device, shaders.path()};
    MainExecutor executor;

    // Pumps the main loop until the preparation has finished (at most 5 s).
    void pumpUntil(const GeneratedVisualPipelinePreparation& preparation)
    {
        // The limit is stretched under sanitizers, where the same compile takes longer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(5 * velorama::testing::kSanitizerSlowdown));
        while (!preparation.isFinished() && std::chrono::steady_clock::now() < deadline) {
            executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion leaves only this helper and the calling test carries on, so a test
        // still has to check that its result has arrived.
        ASSERT_TRUE(preparation.isFinished());
    }
};

// The type behind an exception_ptr can only be seen by rethrowing it. A null pointer, which stands
// for success, gives false, and so does an error of another type; classes derived from Error match
// as well.
template <class Error> bool holds(std::exception_ptr error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

TEST_F(Prewarm, CollectsWhatEachWorldsBackendWillAskFor)
{
    // The plan expected for one world. Style is optional because 0 is a real style, the one Glass
    // Tide uses, so "no style" needs a value of its own.
    struct Case {
        VisualSystemID world;
        Keys render;
        Keys compute;
        std::vector<std::string> descriptorLabels;
        std::optional<int> style;
        Keys styleFunctions;
        std::vector<Set> sets;
        bool detailed;
    };
    const Case cases[] = {
        {VisualSystemID::genesisEngine(), {"particleBackground", "particleRender"},
         withFluid({"particleInitialize", "particleUpdate"}), {}, std::nullopt, {}, {}, false},
        {VisualSystemID::moltenOverhang(),
         {"particleBackground", "particleRender", "moltenParticleDensity", "moltenParticleComposite"},
         withFluid({"particleInitialize", "particleUpdate"}), {}, std::nullopt, {}, {Set::augmentation}, false},
        {VisualSystemID::eclipseReservoir(), {}, withFluid({}), {}, std::nullopt, {}, {Set::highFidelity}, false},
        {VisualSystemID::basaltPilgrimage(), {}, withFluid({}), {}, std::nullopt, {}, {Set::highFidelity}, true},
        {VisualSystemID::worldheart(), {}, {}, {}, std::nullopt, {}, {Set::highFidelity}, true},
        {VisualSystemID::electricVeins(), {"plasmaTracerRender"}, withFluid({"plasmaTracerUpdate"}),
         {"Velorama vrama_electric_veins"}, std::nullopt, {}, {Set::augmentation}, false},
        {VisualSystemID::tidalHorizon(), {"tidalCloudVolume", "tidalStarRender"}, withFluid({}),
         {"Velorama vrama_tidal_horizon"}, std::nullopt, {}, {Set::augmentation}, false},
        {ProceduralWorldCatalog::electricBloom(), {}, withFluid({}), {}, 15, {"vrama_volumetric_sky"}, {}, false},
        {ProceduralWorldCatalog::emberOrbit(), {}, withFluid({}), {}, 9,
         {"vrama_hf_surface_initialize", "vrama_hf_surface_update", "vrama_hf_bridge_export", "vrama_hf_bridge_restore"},
         {}, false},
        {ProceduralWorldCatalog::glassTide(), {}, {}, {}, 0, {}, {}, false},
        // A volume style's transport is compiled for the style by the style's own step.
        {ProceduralWorldCatalog::velvetNebula(), {}, {}, {}, 3, {"vrama_hf_bridge_volume_restore"}, {}, false},
        {ProceduralWorldCatalog::rocheRun(), {}, {}, {}, std::nullopt, {}, {Set::rocheRun}, false},
        {VisualSystemID::ridovevGarden(), {}, {}, {}, std::nullopt, {}, {Set::tree}, false},
        {VisualSystemID("local.example.unknown-world"), {}, {}, {}, std::nullopt, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world.rawValue());
        const auto plan = GeneratedVisualPrewarmPlan::make(c.world, library);
        EXPECT_EQ(plan.renderKeys, c.render);
        EXPECT_EQ(plan.computeKeys, c.compute);
        // Descriptors are compared by label, in order, which is enough to tell which procedural
        // fragment each one carries.
        std::vector<std::string> labels;
        for (const auto& d : plan.descriptors) labels.push_back(d.label);
        EXPECT_EQ(labels, c.descriptorLabels);
        EXPECT_EQ(plan.proceduralStyle, c.style);
        EXPECT_EQ(plan.styleComputeFunctions, c.styleFunctions);
        EXPECT_EQ(plan.worldSets, c.sets);
        EXPECT_EQ(plan.highFidelityDetail, c.detailed);
        // Procedural descriptors and keyed ones end up in one list: Tidal Horizon has 1 and 2, so
        // 3. Style functions are not part of the compute count below: Ember Orbit names four of
        // them and still yields just the six flow kernels.
        EXPECT_EQ(plan.renderDescriptors(library).size(), c.descriptorLabels.size() + c.render.size());
        EXPECT_EQ(plan.computeFunctions(library).size(), c.compute.size());
    }

    // A procedural world whose fragment the library lacks cannot be prepared.
    if (!library.library()->locate("vrama_neon_tunnel")) {
        try {
            GeneratedVisualPrewarmPlan::make(VisualSystemID::neonTunnel(), library);
            ADD_FAILURE();
        } catch (const GeneratedVisualBackendError& e) {
            EXPECT_EQ(e.payload(), VisualSystemID::neonTunnel().rawValue());
        }
    }
}

TEST_F(Prewarm, CompilesThePlanThenBuildsTheWorldSetsAndLogsTheSummary)
{
    // The lock lets the sink be called from any thread while the preparation runs.
    std::mutex mutex;
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        logged.emplace_back(line);
    });
    std::vector<std::string> built;
    GeneratedVisualPipelineSetBuilders builders;
    // The builder must get the same device object and the world being prepared.
    builders.augmentation = [&](gpu::Device& d, const VisualSystemID& world) {
        EXPECT_EQ(&d, &device);
        EXPECT_EQ(world, VisualSystemID::electricVeins());
        built.push_back("augmentation");
    };
    // This builder is supplied but must stay idle, because the plan for this world asks for the
    // augmentation set only.
    builders.highFidelity = [&](gpu::Device&, const VisualSystemID&, bool) { built.push_back("high-fidelity"); };

    // Three states are told apart: an empty optional means the completion has not run, a null
    // pointer means success, and anything else is the error.
    std::optional<std::exception_ptr> result;
    GeneratedVisualPipelinePreparation preparation(executor, VisualSystemID::electricVeins(), library, builders,
                                                   [&](std::exception_ptr e) { result = e; });
    pumpUntil(preparation);
    // The sink refers to locals of this test, so it is removed before they go away. After that the
    // lines can be read without the lock.
    setLogSink(nullptr);

    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(built, std::vector<std::string>{"augmentation"});
    // The record lists compute pipelines by function name and render pipelines by label, hence the
    // two styles of name below.
    const auto made = device.madePipelines();
    for (const char* label : {"vrama_plasma_tracers_update", "vrama_fluid_pressure", "Velorama vrama_electric_veins",
                              "Velorama Plasma Tracers"})
        EXPECT_NE(std::find(made.begin(), made.end(), label), made.end()) << label;
    // Compute pipelines are handed out before render pipelines (several
    // compile at once, so the first made is one of the kernels).
    EXPECT_EQ(made.front().rfind("vrama_", 0), 0u) << made.front();
    bool summary = false;
    for (const auto& line : logged)
        summary = summary || line.find("Shader preparation " + VisualSystemID::electricVeins().rawValue()) != std::string::npos;
    EXPECT_TRUE(summary);

    // An unknown world compiles nothing and only logs.
    device.clear();
    // Clearing the record and the result makes sure that what is checked below comes from the
    // second preparation and not from the first.
    result.reset();
    GeneratedVisualPipelinePreparation unknown(executor, VisualSystemID("local.example.unknown-world"), library, builders,
                                               [&](std::exception_ptr e) { result = e; });
    pumpUntil(unknown);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(device.madePipelines().empty());
    EXPECT_EQ(built.size(), 1u);
}

TEST_F(Prewarm, CancellingWhileCompilingEndsWithTheCancellationAndSkipsTheWorldSets)
{
    // The test controls when the compile ends: the future handed out below stays pending until
    // this promise is fulfilled.
    std::promise<void> compiled;
    std::stop_token seen;
    int compiles = 0;
    // Takes the place of the real compile. A promise gives out its future only once, so a second
    // call would throw. The token is kept to see the cancellation arrive.
    auto compile = [&](gpu::Device&, std::vector<gpu::RenderPipelineDescriptor>,
                       std::vector<std::shared_ptr<const gpu::ShaderFunction>> computes, std::stop_token stop) {
        ++compiles;
        EXPECT_EQ(computes.size(), 6u);
        seen = stop;
        return compiled.get_future();
    };
    bool builtHighFidelity = false;
    GeneratedVisualPipelineSetBuilders builders;
    builders.highFidelity = [&](gpu::Device&, const VisualSystemID&, bool) { builtHighFidelity = true; };

    std::optional<std::exception_ptr> result;
    GeneratedVisualPipelinePreparation preparation(executor, VisualSystemID::eclipseReservoir(), library, builders,
                                                   [&](std::exception_ptr e) { result = e; }, compile);
    // The compile is started from the executor, so it takes some pumping to get there. The bound
    // of 20 turns a preparation that never starts into a failed assertion instead of a hang.
    for (int i = 0; i < 20 && compiles == 0; ++i) executor.pump();
    ASSERT_EQ(compiles, 1);

    // The main loop keeps running while the compile is out.
    bool otherWork = false;
    // This task could not run if the preparation blocked the executor's thread while waiting for
    // the future.
    executor.post([&] { otherWork = true; });
    executor.pump();
    EXPECT_TRUE(otherWork);
    EXPECT_FALSE(preparation.isFinished());

    // Cancelling only raises the stop request. The compile's future is still pending, so the
    // preparation finishes later, and it must report the cancellation even though the future then
    // completes without an error.
    preparation.cancel();
    EXPECT_TRUE(seen.stop_requested()) << "the compile is told to stop";
    compiled.set_value();   // it stops between pipelines
    pumpUntil(preparation);
    ASSERT_TRUE(result);
    EXPECT_TRUE(holds<TaskCancelledError>(*result));
    EXPECT_FALSE(builtHighFidelity);
}

TEST_F(Prewarm, AFailedCompileOrBuilderEndsThePreparationWithItsError)
{
    // Worldheart has no keys, descriptors or style functions, only the high-fidelity set, so the
    // builder's exception is what ends this preparation.
    GeneratedVisualPipelineSetBuilders builders;
    builders.highFidelity = [](gpu::Device&, const VisualSystemID&, bool) { throw GeneratedVisualBackendError::missingShader("vrama_hf_sky"); };
    std::optional<std::exception_ptr> result;
    GeneratedVisualPipelinePreparation failing(executor, VisualSystemID::worldheart(), library, builders,
                                               [&](std::exception_ptr e) { result = e; });
    pumpUntil(failing);
    ASSERT_TRUE(result);
    EXPECT_TRUE(holds<GeneratedVisualBackendError>(*result));

    // A world set without a builder is skipped.
    result.reset();
    // The empty braces supply no builders at all. The same world now succeeds, with a null error.
    GeneratedVisualPipelinePreparation skipped(executor, VisualSystemID::worldheart(), library, {},
                                               [&](std::exception_ptr e) { result = e; });
    pumpUntil(skipped);
    EXPECT_FALSE(*result);

    // A compile error reaches the completion unchanged.
    result.reset();
    // A deferred task runs only when its future is waited on or read, and wait_for reports it as
    // deferred, not ready. The exception therefore appears at the moment the result is collected.
    auto broken = [](gpu::Device&, auto, auto, std::stop_token) {
        return std::async(std::launch::deferred, [] { throw gpu::GpuError("link failed"); });
    };
    GeneratedVisualPipelinePreparation compileFails(executor, VisualSystemID::genesisEngine(), library, {},
                                                    [&](std::exception_ptr e) { result = e; }, broken);
    pumpUntil(compileFails);
    EXPECT_TRUE(holds<gpu::GpuError>(*result));
}
