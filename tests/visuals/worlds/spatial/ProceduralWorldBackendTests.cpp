// The spatial procedural world backend on the recording device: what each
// style builds, what it shares with other backends of its style, and how its
// retained state moves through snapshots, resets and cues.

#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualMotionSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace velorama;

namespace {

// A style number is a position in the catalog's list, so reordering the catalog changes which
// world every case in this file exercises.
const VisualSystemID& worldOf(int style) { return ProceduralWorldCatalog::worlds()[size_t(style)].id; }

// Particles default to full, so a test that varies only the geometry leaves the particle setting
// fixed. The remaining settings keep their own defaults.
RenderSceneSettings settingsWith(RenderDetail geometry, RenderDetail particles = RenderDetail::full)
{
    RenderSceneSettings settings;
    settings.geometry = geometry;
    settings.particles = particles;
    return settings;
}

// Each test gets a new device and shader folder. The backends are locals of the test bodies, so
// they are destroyed before the device they were built on.
class ProceduralWorldBackendTest : public ::testing::Test {
protected:
    // Passes no prepared assets, which leaves the backend to find or build its own mesh, pipelines
    // and textures. Tests of prepared assets call the constructor directly instead.
    std::unique_ptr<ProceduralWorldBackend> make(int style, RenderDetail geometry = RenderDetail::medium,
                                                 VisualQualityTier tier = VisualQualityTier::standard,
                                                 RenderDetail particles = RenderDetail::full)
    {
        return std::make_unique<ProceduralWorldBackend>(device, worldOf(style), tier, settingsWith(geometry, particles),
                                                        FluidFieldDetail::low, nullptr, shaders.path());
    }

    gpu::RecordingDevice device;
    velorama::testing::PipelineShaderFolder shaders;
};

TEST_F(ProceduralWorldBackendTest, AnUnknownWorldFailsBeforeAnyGpuObject)
{
    // A device of its own, so that the pipeline list and the registry ID checked below can only
    // come from this one failed construction.
    gpu::RecordingDevice fresh;
    try {
        ProceduralWorldBackend backend(fresh, VisualSystemID("local.tolvik.velorama.visual.tidal-horizon"),
                                       VisualQualityTier::standard, settingsWith(RenderDetail::full),
                                       FluidFieldDetail::low, nullptr, shaders.path());
        // Reached only if the constructor returned. The failure is not fatal, so the checks after
        // the try block still run. An exception of another type is not caught here and fails the
        // test through the framework.
        ADD_FAILURE() << "built an unknown world";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "unknown procedural world");
    }
    EXPECT_TRUE(fresh.madePipelines().empty());
    // The recency list is static and can hold keys of devices from other tests, so only keys of
    // this device count. The colon ends the ID: without it, ID 1 would also match a key starting
    // with "12:".
    const std::string prefix = std::to_string(fresh.registryID()) + ":";
    for (const auto& key : ProceduralPipelines::sceneMeshRecency()) EXPECT_FALSE(key.starts_with(prefix)) << key;
}

TEST_F(ProceduralWorldBackendTest, EachStyleMakesItsSolverFieldAndShadow)
{
    struct Case {
        int style;
        RenderDetail geometry;
        VisualQualityTier tier;
        // Empty means the style has no flow solver. The iteration count in the same row is then
        // not compared.
        std::optional<FlowFieldProfile> profile;
        int pressureIterations;
        // False means the style still has both field textures, but at 1 by 1 instead of 256 by
        // 144, so fields() must hold two usable entries either way.
        bool fullField;
        uint32_t shadow;
    };
    // The solver rows step through the tiers and expect 4, 6, 8 and 10 iterations. The shadow
    // follows the geometry instead: style 0 pairs the ultra tier with low geometry and still
    // expects 512.
    const Case cases[] = {
        {7, RenderDetail::low, VisualQualityTier::economy, FlowFieldProfile::reservoir, 4, true, 512},
        {9, RenderDetail::medium, VisualQualityTier::standard, FlowFieldProfile::lava, 6, true, 1024},
        {19, RenderDetail::high, VisualQualityTier::high, FlowFieldProfile::monsoonWater, 8, true, 1024},
        {21, RenderDetail::full, VisualQualityTier::ultra, FlowFieldProfile::reservoir, 10, true, 1024},
        {0, RenderDetail::low, VisualQualityTier::ultra, std::nullopt, 0, true, 512},
        {14, RenderDetail::full, VisualQualityTier::ultra, std::nullopt, 0, false, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto backend = make(c.style, c.geometry, c.tier);
        EXPECT_EQ(backend->style(), c.style);
        // Fatal on a mismatch, because the next checks dereference the solver. It ends the whole
        // test, so later rows are not run after it fails.
        ASSERT_EQ(backend->projectedFlow() != nullptr, c.profile.has_value());
        if (c.profile) {
            EXPECT_EQ(backend->projectedFlow()->profile(), *c.profile);
            EXPECT_EQ(backend->projectedFlow()->pressureIterations(), c.pressureIterations);
        }
        EXPECT_EQ(backend->needsField(), c.fullField);
        for (size_t i = 0; i < 2; ++i) {
            const auto& d = backend->fields()[i]->descriptor();
            EXPECT_EQ(d.width, c.fullField ? 256u : 1u);
            EXPECT_EQ(d.height, c.fullField ? 144u : 1u);
            EXPECT_EQ(d.pixelFormat, gpu::PixelFormat::rgba16Float);
            // The label is the world's ID followed by the index, which tells the two textures
            // apart in recorded passes.
            EXPECT_EQ(d.label, worldOf(c.style).rawValue() + ": material field " + std::to_string(i));
        }
        EXPECT_EQ(backend->shadowTexture()->descriptor().width, c.shadow);
        EXPECT_EQ(backend->shadowTexture()->descriptor().pixelFormat, gpu::PixelFormat::depth32Float);
        EXPECT_EQ(backend->detail(), renderDetailScale(c.geometry));
        EXPECT_EQ(backend->skyField().enabled(), c.style == 15);
        EXPECT_TRUE(backend->requiresPresentationYFlip());
        // The scene's depth is made while a frame is encoded, so a backend that has drawn nothing
        // has none to offer.
        EXPECT_EQ(backend->sceneDepthTexture(), nullptr);
        // Before any frame, no flow and no field travel in a snapshot.
        const auto snapshot = backend->motionSnapshot();
        EXPECT_TRUE(snapshot->procedural.has_value());
        EXPECT_FALSE(snapshot->proceduralFlow.has_value());
        EXPECT_FALSE(snapshot->proceduralField.has_value());
    }
}

TEST_F(ProceduralWorldBackendTest, ParticleCountsTruncateBeforeTheirFloors)
{
    // Counts are compared exactly, so rounding where the code should truncate shows up as a
    // difference of one. The share kept at low detail depends on the style: style 7 keeps 3481 of
    // 6144, about 57 percent, while style 12 keeps 2099 of 4096, about 51 percent.
    struct Case {
        int style;
        RenderDetail particles;
        int count;
    };
    const Case cases[] = {
        {17, RenderDetail::low, 9728}, {23, RenderDetail::low, 134}, {7, RenderDetail::full, 6144},
        {7, RenderDetail::low, 3481}, {9, RenderDetail::low, 1433}, {24, RenderDetail::full, 4096},
        {23, RenderDetail::medium, 211}, {0, RenderDetail::full, 4096}, {12, RenderDetail::full, 4096},
        {12, RenderDetail::low, 2099}, {17, RenderDetail::high, 14131},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProceduralWorldBackend::particleCountFor(c.style, c.particles), c.count)
            << c.style << " " << rawValue(c.particles);
    // Geometry is medium and particles are low here. Getting the low row's 9728 shows that the
    // count comes from the particle setting, not from the geometry.
    EXPECT_EQ(make(17, RenderDetail::medium, VisualQualityTier::standard, RenderDetail::low)->particleCount(), 9728);
}

TEST_F(ProceduralWorldBackendTest, BackendsOfOneStyleShareTheSetAndMesh)
{
    // Medium and low geometry resolve to the same mesh for this style, and high to another. All
    // three backends are at the standard tier, so the pipeline set stays the same throughout. The
    // backends stay alive together, which keeps the pointer comparisons meaningful.
    const auto first = make(13, RenderDetail::medium);
    const auto second = make(13, RenderDetail::low);
    EXPECT_EQ(first->pipelines(), second->pipelines());
    EXPECT_EQ(first->sceneMesh(), second->sceneMesh());
    const auto high = make(13, RenderDetail::high);
    EXPECT_EQ(high->pipelines(), first->pipelines());
    EXPECT_NE(high->sceneMesh(), first->sceneMesh());
    EXPECT_EQ(high->geometryQuality(), VisualQualityTier::high);
    // Sharing a mesh with the medium backend does not change the quality reported: low geometry
    // still maps to economy.
    EXPECT_EQ(second->geometryQuality(), VisualQualityTier::economy);
}

TEST_F(ProceduralWorldBackendTest, PreparedAssetsAreTakenOnlyForTheirStyleAndDetail)
{
    const auto prepared =
        ProceduralWorldBackend::prepareAssets(device, worldOf(10), settingsWith(RenderDetail::full), shaders.path());
    // Prepared at full detail but built at high: the mesh is taken because both details use the
    // same one, so the settings need not be identical.
    const ProceduralWorldBackend same(device, worldOf(10), VisualQualityTier::standard, settingsWith(RenderDetail::high),
                                      FluidFieldDetail::low, &prepared, shaders.path());
    EXPECT_EQ(same.sceneMesh(), prepared.sceneMesh);
    EXPECT_EQ(same.pipelines(), prepared.pipelines);
    // A low-detail backend builds its own mesh rather than take the high one.
    const ProceduralWorldBackend lower(device, worldOf(10), VisualQualityTier::standard, settingsWith(RenderDetail::low),
                                       FluidFieldDetail::low, &prepared, shaders.path());
    EXPECT_NE(lower.sceneMesh(), prepared.sceneMesh);
}

// Assets prepared with the set of the tiers above economy are not taken by
// an economy backend of a style whose economy tier has a set of its own.
TEST_F(ProceduralWorldBackendTest, PreparedAssetsAreTakenOnlyWithTheSetOfTheirTier)
{
    const auto prepared =
        ProceduralWorldBackend::prepareAssets(device, worldOf(12), settingsWith(RenderDetail::low), shaders.path());
    const ProceduralWorldBackend standard(device, worldOf(12), VisualQualityTier::standard,
                                          settingsWith(RenderDetail::low), FluidFieldDetail::low, &prepared,
                                          shaders.path());
    EXPECT_EQ(standard.pipelines(), prepared.pipelines);
    // The mesh and the pipeline set are accepted separately. This backend refuses the prepared
    // set, yet the check on its mesh below expects the prepared one.
    const ProceduralWorldBackend economy(device, worldOf(12), VisualQualityTier::economy, settingsWith(RenderDetail::low),
                                         FluidFieldDetail::low, &prepared, shaders.path());
    EXPECT_NE(economy.pipelines(), prepared.pipelines);
    EXPECT_TRUE(economy.pipelines()->vertexSunlight);
    EXPECT_EQ(economy.sceneMesh(), prepared.sceneMesh);
    // This overload is told the tier, so it can pick the economy set. The pointer must equal the
    // one the economy backend already holds, which shows that the set is shared and not built
    // twice.
    const auto forEconomy = ProceduralWorldBackend::prepareAssets(device, worldOf(12), VisualQualityTier::economy,
                                                                  settingsWith(RenderDetail::low), FluidFieldDetail::low,
                                                                  shaders.path());
    EXPECT_EQ(forEconomy.pipelines, economy.pipelines());
}

// The backend's own textures made ahead go to the first backend of their
// tier, fluid detail and shadow size; any other backend makes its own.
TEST_F(ProceduralWorldBackendTest, PreparedResourcesGoToOneMatchingBackend)
{
    const auto prepared = ProceduralWorldBackend::prepareAssets(device, worldOf(15), VisualQualityTier::standard,
                                                                settingsWith(RenderDetail::full), FluidFieldDetail::low,
                                                                shaders.path());
    ASSERT_TRUE(prepared.resources);
    // Each row differs from the prepared request in one respect: the tier, the fluid detail, or
    // the geometry, where low asks for a 512 shadow instead of 1024.
    struct Case {
        VisualQualityTier tier;
        FluidFieldDetail fluid;
        RenderDetail geometry;
    };
    // The mismatches have to come before the match. The textures are handed out once, so after a
    // successful claim these rows could no longer show that a refusal leaves them available.
    for (const auto& c : {Case{VisualQualityTier::economy, FluidFieldDetail::low, RenderDetail::full},
                          Case{VisualQualityTier::standard, FluidFieldDetail::detailed, RenderDetail::full},
                          Case{VisualQualityTier::standard, FluidFieldDetail::low, RenderDetail::low}}) {
        const ProceduralWorldBackend other(device, worldOf(15), c.tier, settingsWith(c.geometry), c.fluid, &prepared,
                                           shaders.path());
        EXPECT_FALSE(prepared.resourcesTaken()) << rawValue(c.geometry);
    }
    // High geometry matches assets prepared at full because both use a 1024 shadow. The claim is
    // recorded even though the prepared assets are const, so a const reference to them does not
    // mean they stay unchanged.
    const ProceduralWorldBackend first(device, worldOf(15), VisualQualityTier::standard,
                                       settingsWith(RenderDetail::high), FluidFieldDetail::low, &prepared, shaders.path());
    EXPECT_TRUE(prepared.resourcesTaken());
    ASSERT_NE(first.projectedFlow(), nullptr);
    EXPECT_EQ(first.shadowTexture()->width(), 1024u);
    EXPECT_EQ(first.fields()[0]->width(), 256u);
    EXPECT_EQ(first.skyField().texture()->width(), 384u);
    // Matches in every respect but comes too late, so it makes its own textures. The first backend
    // is still alive, so an address cannot have been reused and differing pointers mean different
    // textures.
    const ProceduralWorldBackend second(device, worldOf(15), VisualQualityTier::standard,
                                        settingsWith(RenderDetail::high), FluidFieldDetail::low, &prepared, shaders.path());
    EXPECT_NE(second.shadowTexture(), first.shadowTexture());
    EXPECT_NE(second.fields()[0], first.fields()[0]);
    EXPECT_NE(&second.hybrid(), &first.hybrid());
}

TEST_F(ProceduralWorldBackendTest, RestoreHandsOverWhatTheSnapshotCarries)
{
    const auto backend = make(9);
    // The cue moves the state away from a fresh one. Otherwise the later check that restore left
    // it alone would also pass if restore had reset it.
    backend->trigger(PerformanceArcState::impact);
    const ProceduralMotionState before = backend->state();
    const auto field = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 256, 144, gpu::textureUsageShaderRead, "handed field"));
    const auto flow = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 256, 144, gpu::textureUsageShaderRead, "handed flow"));

    // The thermal medium of another backend, handed on untouched until a frame consumes it.
    const auto other = make(9);
    // A copy, so that marking it initialized below does not touch the other backend's snapshot or
    // medium.
    auto hybrid = other->motionSnapshot()->proceduralHybrid;
    ASSERT_TRUE(hybrid);
    EXPECT_EQ(hybrid->buffer, other->hybrid().currentCells());
    EXPECT_EQ(hybrid->width, 96);   // the standard tier's surface
    hybrid->initialized = true;

    // Carries textures and a medium but no motion state, so the backend must keep its own state
    // while queuing the rest.
    VisualMotionSnapshot withoutState;
    withoutState.proceduralField = field;
    withoutState.proceduralFlow = flow;
    withoutState.proceduralHybrid = hybrid;
    backend->restore(withoutState);
    EXPECT_EQ(backend->state(), before);
    EXPECT_EQ(backend->pendingField(), field);
    EXPECT_EQ(backend->projectedFlow()->pendingRestore, flow);
    // The field is only waiting at this point. It does not count as the backend's own until a
    // frame has read it.
    EXPECT_FALSE(backend->fieldInitialized());
    ASSERT_TRUE(backend->hybrid().pending());
    EXPECT_EQ(backend->hybrid().pending()->buffer, hybrid->buffer);
    EXPECT_FALSE(backend->hybrid().initialized());
    // A snapshot taken before any frame passes on the waiting medium, not the backend's own, so a
    // chain of handovers without frames loses nothing.
    EXPECT_EQ(backend->motionSnapshot()->proceduralHybrid->buffer, hybrid->buffer);

    // An empty snapshot clears what was waiting; a carried state replaces ours.
    VisualMotionSnapshot withState;
    withState.procedural = ProceduralMotionState{};
    withState.procedural->seed = 0.25f;
    backend->restore(withState);
    EXPECT_EQ(backend->state(), *withState.procedural);
    EXPECT_EQ(backend->pendingField(), nullptr);
    EXPECT_EQ(backend->projectedFlow()->pendingRestore, nullptr);
    EXPECT_FALSE(backend->hybrid().pending());

    // Queues the medium again so that reset has something to clear. The snapshot afterwards must
    // be back to the backend's own buffer.
    backend->restore(withoutState);
    backend->reset(3);
    EXPECT_FALSE(backend->hybrid().pending());
    EXPECT_NE(backend->motionSnapshot()->proceduralHybrid->buffer, hybrid->buffer);
}

TEST_F(ProceduralWorldBackendTest, ResetSeedsTheStateFromTheSeedModulo10007)
{
    const auto backend = make(15);
    struct Case {
        uint64_t seed;
        float expected;
    };
    // The remainder is taken on the 64-bit integer and only then divided as a float, giving a
    // value from 0 up to but not including 1. Seeds 0 and 10007 therefore coincide, and 10008
    // gives 1/10007. Converting the largest seed to float first would lose the digits the
    // remainder depends on.
    for (const auto& c : {Case{10007, 0.0f}, Case{10008, 1.0f / 10007.0f}, Case{0, 0.0f}, Case{~0ull, float(~0ull % 10007) / 10007.0f}}) {
        // The cue moves the pulse cursor and the restore queues a flow, so the checks after reset
        // see values that had to be cleared. No frame runs, so the 4 by 4 flow is never read.
        backend->trigger(PerformanceArcState::release);
        VisualMotionSnapshot snapshot;
        snapshot.proceduralFlow = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 4, 4, gpu::textureUsageShaderRead));
        backend->restore(snapshot);
        backend->reset(c.seed);
        EXPECT_EQ(backend->state().seed, c.expected) << c.seed;
        EXPECT_EQ(backend->state().cursor, 0);
        EXPECT_EQ(backend->pendingField(), nullptr);
        EXPECT_EQ(backend->projectedFlow()->pendingRestore, nullptr);
        EXPECT_FALSE(backend->projectedFlow()->hasState());
    }
}

TEST_F(ProceduralWorldBackendTest, OnlyImpactAndReleaseLeaveAMark)
{
    const auto backend = make(4);
    const ProceduralMotionState fresh = backend->state();
    // There is no reset between cues because none of these may leave a trace. If one does, the
    // cues after it fail too, so the first number reported is the culprit.
    for (const auto cue : allPerformanceArcStates) {
        if (cue == PerformanceArcState::impact || cue == PerformanceArcState::release) continue;
        backend->trigger(cue);
        EXPECT_EQ(backend->state(), fresh) << int(cue);
    }
    struct Case {
        PerformanceArcState cue;
        // The same cue is numbered differently in two places: impact is 2 in the pulse's timing.z
        // but 1 as a signature kind, and release is 3 and 2.
        float strength, pulseKind, signatureKind;
    };
    for (const auto& c : {Case{PerformanceArcState::impact, 1.0f, 2.0f, 1.0f},
                          Case{PerformanceArcState::release, 0.5f, 3.0f, 2.0f}}) {
        backend->reset(1);
        // Read before the cue, because the pulse is written at the current cursor and the cursor
        // then moves on. Afterwards it no longer names the slot just filled.
        const int cursor = backend->state().cursor;
        backend->trigger(c.cue);
        const auto& state = backend->state();
        EXPECT_EQ(state.pulses[size_t(cursor)].timing.z, c.pulseKind);
        EXPECT_EQ(state.signature.kind, c.signatureKind);
        EXPECT_EQ(state.signature.strength, c.strength);
        EXPECT_EQ(state.signature.age, 0.0f);
        // The token uses the cursor after it has moved: from 0 to 1 gives 1/8, or 0.125.
        EXPECT_EQ(state.signatureToken, float(state.cursor) / 8.0f);
        EXPECT_NE(state.cursor, cursor);
        EXPECT_EQ(state.signatureCursor, 1);
    }
}

TEST_F(ProceduralWorldBackendTest, ViewBlockFollowsTheStyleAndState)
{
    const auto backend = make(17);
    const auto first = backend->makeViewUniforms(16.0f / 9.0f);
    const auto again = backend->makeViewUniforms(16.0f / 9.0f);
    // Compares raw bytes, so padding or a lane left unset would show up here even where a
    // comparison by value might miss it.
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
    // The backend adds nothing of its own to the block: it equals the free function's result for
    // the same style, state and aspect ratio, and the aspect ratio can be read back from right.w.
    EXPECT_EQ(first, makeProceduralViewUniforms(17, backend->state(), 0.0f, 16.0f / 9.0f));
    EXPECT_FLOAT_EQ(first.right.w, 16.0f / 9.0f);
}

} // namespace
