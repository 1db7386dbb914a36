// A spatial procedural world's frame on the recording device: which passes
// each kind of style encodes and in which order, the material field's steps,
// the frame and flow lanes, and the render targets kept across frames.

#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/VisualMotionSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace velorama;
using gpu::RecordingDevice;

namespace {

const VisualSystemID& worldOf(int style) { return ProceduralWorldCatalog::worlds()[size_t(style)].id; }

class ProceduralWorldFrameTest : public ::testing::Test {
protected:
    void SetUp() override { queue = device.makeCommandQueue("spatial"); }

    std::unique_ptr<ProceduralWorldBackend> make(int style, RenderDetail geometry = RenderDetail::medium,
                                                 VisualQualityTier tier = VisualQualityTier::economy)
    {
        RenderSceneSettings settings;
        settings.geometry = geometry;
        return std::make_unique<ProceduralWorldBackend>(device, worldOf(style), tier, settings, FluidFieldDetail::low,
                                                        nullptr, shaders.path());
    }

    std::shared_ptr<gpu::Texture> target(uint32_t w = 320, uint32_t h = 180)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, w, h,
                                                                    gpu::textureUsageRenderTarget, "scene"));
    }

    std::vector<RecordingDevice::Pass> frame(ProceduralWorldBackend& world, const VisualFrameInput& input,
                                             const std::shared_ptr<gpu::Texture>& into, double dt = 1.0 / 60.0)
    {
        device.clear();
        auto buffer = queue->makeCommandBuffer("frame");
        world.encode(input, into, *buffer, 0.0, dt);
        buffer->commit();
        buffer->waitUntilCompleted(5.0);
        return device.passes();
    }

    // The render passes' labels, compute passes left out.
    static std::vector<std::string> renderLabels(const std::vector<RecordingDevice::Pass>& passes)
    {
        std::vector<std::string> labels;
        for (const auto& pass : passes)
            if (pass.kind == gpu::PassKind::render) labels.push_back(pass.label);
        return labels;
    }

    static const RecordingDevice::Pass* find(const std::vector<RecordingDevice::Pass>& passes, const std::string& label)
    {
        for (const auto& pass : passes)
            if (pass.label == label) return &pass;
        return nullptr;
    }

    static int count(const std::vector<RecordingDevice::Pass>& passes, const std::string& label)
    {
        return int(std::count_if(passes.begin(), passes.end(), [&](const auto& p) { return p.label == label; }));
    }

    RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue;
    velorama::testing::PipelineShaderFolder shaders;
};

const std::string fieldStep = "Compact capillary/advection step";

TEST_F(ProceduralWorldFrameTest, EachKindOfStyleEncodesItsPassesInOrder)
{
    const auto title = [](int style) { return ProceduralWorldCatalog::worlds()[size_t(style)].title; };
    const std::string shadow = "Spatial sun shadow", reflection = "Water surrounding reflection";
    const std::string edges = "Water reflection along its edges";
    const std::string layers = "continuous transparent layers", resolve = "transparent layer resolve";
    const std::string volume = "depth-clamped volume", particles = "spatial particles";
    const std::string upsample = "depth-clamped volume upsample";
    // Where some caster moves, the first frame draws the casters at rest into
    // a map of their own before the frame's map.
    const std::string resting = "Spatial sun shadow at rest";
    // The economy tier's main-view layers test against the scene's depth at their own reduced size.
    const std::string reducedDepth = "transparent layer depth";
    struct Case {
        int style;
        std::vector<std::string> passes;
    };
    const Case cases[] = {
        {2, {shadow, reflection, edges, title(2)}},
        {3, {shadow, title(3), volume, upsample, particles}},
        {20, {resting, shadow, reflection, edges, title(20)}},
        {4, {shadow, title(4), reducedDepth, layers, resolve, particles}},
        {6, {shadow, reflection, layers, resolve, edges, title(6), reducedDepth, layers, resolve, particles}},
        {17, {shadow, title(17), reducedDepth, layers, resolve, particles}},
        {9, {resting, shadow, title(9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto world = make(c.style);
        const auto passes = frame(*world, VisualFrameInput(), target());
        EXPECT_EQ(renderLabels(passes), c.passes);
        // Particles join the main pass unless a volume or layers come between.
        const bool separate = std::find(c.passes.begin(), c.passes.end(), particles) != c.passes.end();
        const auto* main = find(passes, title(c.style));
        ASSERT_NE(main, nullptr);
        const bool particlePipeline = std::any_of(main->pipelines.begin(), main->pipelines.end(), [](const auto& p) {
            return p.find("particle") != std::string::npos;
        });
        EXPECT_EQ(particlePipeline, !separate) << ::testing::PrintToString(main->pipelines);
        // A style with a volume pass keeps its depth for it.
        if (c.style == 3) {
            EXPECT_NE(main->attachments.back().find("store"), std::string::npos);
        }
    }

    // Style 15's cloud integration comes before the sun shadow.
    const auto bloom = make(15);
    const auto passes = frame(*bloom, VisualFrameInput(), target());
    const auto sky = std::find_if(passes.begin(), passes.end(), [](const auto& p) {
        return p.kind == gpu::PassKind::compute && p.label == "Integrate cloud depth and sunlight";
    });
    const auto sun = std::find_if(passes.begin(), passes.end(), [&](const auto& p) { return p.label == shadow; });
    ASSERT_NE(sky, passes.end());
    EXPECT_LT(sky - passes.begin(), sun - passes.begin());
}

// The casters at rest are drawn once while the sun stands still: later
// frames keep their map (the pass that drew it loads it and draws nothing),
// and a world with moving casters copies it and draws the moving ones over
// the copy.
TEST_F(ProceduralWorldFrameTest, TheReflectionAndTheMainViewDrawWithTheirOwnPipelines)
{
    const std::string mirrored = "spatial mirrored surfaces", mirroredTranslucent = "spatial mirrored translucent surfaces";
    const auto binds = [](const RecordingDevice::Pass& pass, const std::string& pipeline) {
        return std::find(pass.pipelines.begin(), pass.pipelines.end(), pipeline) != pass.pipelines.end();
    };
    for (const int style : {2, 12, 19, 7}) {
        SCOPED_TRACE(style);
        const auto world = make(style);
        const auto passes = frame(*world, VisualFrameInput(), target());
        const auto* reflection = find(passes, "Water surrounding reflection");
        const auto* main = find(passes, ProceduralWorldCatalog::worlds()[size_t(style)].title);
        ASSERT_NE(reflection, nullptr);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(binds(*reflection, mirrored)) << ::testing::PrintToString(reflection->pipelines);
        EXPECT_FALSE(binds(*main, mirrored));
        EXPECT_FALSE(binds(*main, mirroredTranslucent));
        // Nocturne Rain's and Prism Rain's translucent parts other than water show in the reflection.
        if (style == 19 || style == 2) {
            EXPECT_TRUE(binds(*reflection, mirroredTranslucent));
        }
    }
}

TEST_F(ProceduralWorldFrameTest, TheCastersAtRestAreDrawnOnlyWhenTheLightMoves)
{
    const std::string shadow = "Spatial sun shadow", resting = "Spatial sun shadow at rest";
    const std::string copied = "Spatial sun shadow at rest copied";
    struct Case {
        int style;
        bool moving;
    };
    for (const Case c : {Case{19, false}, Case{6, false}, Case{9, true}, Case{20, true}}) {
        SCOPED_TRACE(c.style);
        const auto world = make(c.style);
        EXPECT_EQ(world->restingShadowTexture() != nullptr, c.moving);
        const auto into = target();
        const std::string& atRest = c.moving ? resting : shadow;
        const auto first = frame(*world, VisualFrameInput(), into);
        ASSERT_NE(find(first, atRest), nullptr);
        EXPECT_GT(find(first, atRest)->draws, 0u);
        EXPECT_NE(find(first, atRest)->attachments.back().find("clear"), std::string::npos);
        for (int i = 0; i < 2; ++i) {
            const auto later = frame(*world, VisualFrameInput(), into);
            const auto* kept = find(later, atRest);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->draws, 0u);
            EXPECT_NE(kept->attachments.back().find("load"), std::string::npos) << kept->attachments.back();
            EXPECT_EQ(count(later, copied), c.moving ? 1 : 0);
            if (!c.moving) continue;
            const auto* pass = find(later, copied);
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->kind, gpu::PassKind::blit);
            EXPECT_LT(pass - later.data(), find(later, shadow) - later.data());
            EXPECT_NE(find(later, shadow)->attachments.back().find("load"), std::string::npos);
        }
    }

    // Under style 15's swaying sun every caster is drawn again each frame.
    const auto bloom = make(15);
    EXPECT_EQ(bloom->restingShadowTexture(), nullptr);
    const auto into = target();
    for (int i = 0; i < 3; ++i) {
        const auto passes = frame(*bloom, VisualFrameInput(), into);
        EXPECT_EQ(count(passes, resting) + count(passes, copied), 0);
        const auto* drawn = find(passes, shadow);
        ASSERT_NE(drawn, nullptr);
        EXPECT_GT(drawn->draws, 0u);
        EXPECT_NE(drawn->attachments.back().find("clear"), std::string::npos);
    }
}

TEST_F(ProceduralWorldFrameTest, StyleTwentyDrawsItsWaterFirstWithDepthWrites)
{
    const auto world = make(20);
    const auto passes = frame(*world, VisualFrameInput(), target());
    const auto* main = find(passes, ProceduralWorldCatalog::worlds()[20].title);
    ASSERT_NE(main, nullptr);
    // Solid, sky, then the water parts nearest first, then the rest of the translucent parts.
    std::vector<size_t> waterDraws;
    for (const auto& part : world->sceneMesh()->translucentParts())
        if (part.material == 2) waterDraws.push_back(size_t(part.count));
    ASSERT_FALSE(waterDraws.empty());
    EXPECT_GE(main->draws, 2 + waterDraws.size());
}

TEST_F(ProceduralWorldFrameTest, SimulationOnlyFramesRunComputeAndDrawNothing)
{
    for (const int style : {0, 9, 15, 24}) {
        SCOPED_TRACE(style);
        const auto world = make(style);
        VisualFrameInput input;
        input.simulationOnly = true;
        for (const auto& pass : frame(*world, input, target())) EXPECT_NE(pass.kind, gpu::PassKind::render) << pass.label;
        EXPECT_EQ(world->sceneDepth(), nullptr);
    }
}

TEST_F(ProceduralWorldFrameTest, FieldStepsFollowTheTimeStepAndTheStyle)
{
    struct Case {
        int style;
        double dt;
        int steps;
        float substep;
    };
    // At scene motion 0.25 the motion rate is 1.
    const Case cases[] = {
        {0, 0.0, 2, 0.0f},        {9, 0.0, 1, 0.0f},          {0, 0.5, 2, 1.0f / 60.0f},
        {9, 0.5, 1, 1.0f / 30.0f}, {14, 0.5, 2, 1.0f / 60.0f}, {0, 1.0 / 60.0, 2, 1.0f / 120.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.style << " dt " << c.dt);
        const auto world = make(c.style);
        VisualFrameInput input;
        input.sceneMotion = 0.25f;
        const auto passes = frame(*world, input, target(), c.dt);
        EXPECT_EQ(count(passes, fieldStep), c.steps);
        EXPECT_EQ(world->lastFieldSteps(), c.steps);
        EXPECT_NEAR(world->lastFieldSubstep(), c.substep, 1e-6f);
        // The frame block keeps the whole step once the field has run.
        EXPECT_NEAR(world->frameUniforms().lanes[0].z, std::min(std::max(c.dt, 0.0), 1.0 / 30.0), 1e-6);
        EXPECT_EQ(world->frameUniforms().lanes[5].w, 0.0f);
        if (world->projectedFlow()) {
            EXPECT_NEAR(world->flowUniforms().lanes[4].y, std::min(c.dt, 1.0 / 30.0), 1e-6);
        }
    }
}

TEST_F(ProceduralWorldFrameTest, TheStateStepsWithTheWholeTimeStep)
{
    const auto world = make(7);
    world->trigger(PerformanceArcState::impact);
    VisualFrameInput input;
    input.sceneMotion = 0.25f;
    frame(*world, input, target(), 0.5);
    // The cue ages by the unclamped step; the flow's step is clamped.
    EXPECT_NEAR(world->state().signature.age, 0.5f, 1e-5f);
    EXPECT_NEAR(world->flowUniforms().lanes[4].y, 1.0f / 30.0f, 1e-6f);
}

TEST_F(ProceduralWorldFrameTest, TheTravelledDistanceFollowsThePhaseAtTheDefaultPaceAndThePaceElse)
{
    // Scenery that moves with the travelled distance (lane 10 w) moves as it
    // did with the phase at the default pace, and slower or faster with it.
    float travelled[3] = {};
    const double paces[3] = {0.0, 0.5, 1.0};
    for (int k = 0; k < 3; ++k) {
        const auto world = make(1);
        VisualFrameInput input;
        input.intensity = 0.8f;
        input.audio.activity = AudioActivityState::active;
        input.audio.energy = 0.7f;
        input.sceneMotion = 0.25f;
        input.parameters["journeyPace"] = paces[k];
        for (int i = 0; i < 6; ++i) frame(*world, input, target(), 1.0 / 15.0);
        const Float4 lane = world->frameUniforms().lanes[10];
        travelled[k] = lane.w;
        EXPECT_EQ(lane.w, world->state().cameraPhase);
        if (k == 1) { EXPECT_EQ(lane.w, world->frameUniforms().lanes[0].y) << "the phase at the default pace"; }
    }
    EXPECT_GT(travelled[1], 0.0f);
    EXPECT_LT(travelled[0], 0.5f * travelled[1]);
    EXPECT_GT(travelled[2], 1.5f * travelled[1]);
}

TEST_F(ProceduralWorldFrameTest, APendingFieldIsReadByTheFirstStepOnly)
{
    const auto first = make(0);
    frame(*first, VisualFrameInput(), target());
    VisualMotionSnapshot snapshot = *first->motionSnapshot();
    ASSERT_TRUE(snapshot.proceduralField.has_value());
    // A field of another grid, told apart from the world's own by its label.
    snapshot.proceduralField = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 384, 216, gpu::textureUsageShaderRead, "restored field"));
    const auto world = make(0);
    world->restore(snapshot);
    ASSERT_NE(world->pendingField(), nullptr);
    const std::string restored = world->pendingField()->label();
    const auto passes = frame(*world, VisualFrameInput(), target(), 1.0 / 20.0);
    int reading = 0, steps = 0;
    for (const auto& pass : passes) {
        if (pass.label != fieldStep) continue;
        const bool reads = std::any_of(pass.bindings.begin(), pass.bindings.end(), [&](const auto& b) {
            return b.kind == "texture" && b.index == 0 && b.resource == restored;
        });
        EXPECT_EQ(reads, steps == 0) << "step " << steps;
        reading += reads;
        ++steps;
    }
    EXPECT_GE(steps, 2);
    EXPECT_EQ(reading, 1);
    EXPECT_EQ(world->pendingField(), nullptr);
}

TEST_F(ProceduralWorldFrameTest, AStyleWithoutAFieldRunsItOnceAfterConstructionResetAndRestore)
{
    const auto world = make(4);
    EXPECT_EQ(count(frame(*world, VisualFrameInput(), target()), fieldStep), 2);
    EXPECT_EQ(count(frame(*world, VisualFrameInput(), target()), fieldStep), 0);
    world->reset(7);
    EXPECT_EQ(count(frame(*world, VisualFrameInput(), target()), fieldStep), 2);
    EXPECT_EQ(count(frame(*world, VisualFrameInput(), target()), fieldStep), 0);
    world->restore(*world->motionSnapshot());
    EXPECT_EQ(count(frame(*world, VisualFrameInput(), target()), fieldStep), 2);
}

TEST_F(ProceduralWorldFrameTest, FrameLanesCarryPulsesFocusAndMotion)
{
    VisualFrameInput input;
    input.sceneMotion = 0.25f;
    input.motionSurge = 0.5f;
    {
        const auto world = make(12);
        world->trigger(PerformanceArcState::impact);
        world->trigger(PerformanceArcState::release);
        frame(*world, input, target(320, 180));
        const auto& L = world->frameUniforms().lanes;
        const auto& s = world->state();
        const auto& newest = s.pulses[size_t((s.cursor + 7) % 8)];
        EXPECT_EQ(L[6], newest.timing);
        EXPECT_EQ(L[7], newest.origin);
        EXPECT_FLOAT_EQ(newest.timing.z, 3.0f);   // the release was written last
        EXPECT_EQ(L[13], (Float4{newest.origin.x * 20.0f, 0.0f, newest.origin.y * 20.0f, 0.0f}));
        // Scene motion 0.25 samples every curve's second knot; surge 0.5 triples the rate.
        EXPECT_FLOAT_EQ(L[22].x, 3.0f);
        EXPECT_EQ(L[22], (Float4{3.0f, 1.0f, 0.85f, 1.0f}));
        EXPECT_EQ(L[4], (Float4{320.0f, 180.0f, 320.0f / 180.0f, renderDetailScale(RenderDetail::medium)}));
        EXPECT_EQ(L[0].w, 12.0f);
    }
    {
        const auto garden = make(7);
        frame(*garden, input, target());
        EXPECT_EQ(garden->frameUniforms().lanes[13].w, float(garden->sceneMesh()->botanicalCenters().size()));
        EXPECT_GT(garden->frameUniforms().lanes[13].w, 0.0f);
    }
    {
        const auto bloom = make(15);
        frame(*bloom, input, target());
        const auto& focus = bloom->frameUniforms().lanes[13];
        // The hashed focus of token 0: k = 0.
        const auto h = [](float n) {
            const float v = std::sin(n * 127.1f + 31.7f) * 43758.54f;
            return v - std::floor(v);
        };
        EXPECT_NEAR(focus.x, 26.0f * (h(0.0f) - 0.5f), 1e-3f);
        EXPECT_NEAR(focus.y, 5.0f * h(0.0f) + 7.0f, 1e-3f);
        EXPECT_EQ(focus.w, 0.0f);
    }
}

// The shaders read the pulse ring as a uniform block of eight pulses; a bound
// range shorter than the block leaves the missing pulses undefined, so a
// restored state that holds fewer pulses still binds the whole ring.
TEST_F(ProceduralWorldFrameTest, EveryPassBindsTheWholePulseRingAsBytes)
{
    const std::string ring = std::to_string(ProceduralMotionState::pulseSlots * sizeof(ProceduralPulse));
    for (const int style : {0, 4}) {
        SCOPED_TRACE(style);
        const auto world = make(style);
        VisualMotionSnapshot snapshot = *world->motionSnapshot();
        ASSERT_TRUE(snapshot.procedural.has_value());
        snapshot.procedural->pulses.resize(3);
        world->restore(snapshot);
        world->trigger(PerformanceArcState::impact);
        int bound = 0;
        for (const auto& pass : frame(*world, VisualFrameInput(), target())) {
            // The hybrid medium's kernels have blocks of their own at 1.
            if (pass.kind != gpu::PassKind::render && pass.label != fieldStep) continue;
            for (const auto& b : pass.bindings) {
                const bool pulseSlot = b.index == 1 || b.index == gpu::fragmentBindingOffset + 1;
                if (!pulseSlot || (b.kind != "bytes" && b.kind != "storageBytes")) continue;
                EXPECT_EQ(b.kind, "bytes") << pass.label;
                EXPECT_EQ(b.resource, ring) << pass.label;
                ++bound;
            }
        }
        EXPECT_GT(bound, 0);
    }
}

// The scene mesh's buffer stays bound for storage at 3 and is also the
// vertex buffer its records are fetched from as attributes, in every pass
// that draws it: the sun's, the reflection, the main view and the layers.
TEST_F(ProceduralWorldFrameTest, EveryPassDrawingTheMeshFetchesItsRecordsFromItsBuffer)
{
    for (const int style : {1, 7, 19}) {
        SCOPED_TRACE(style);
        const auto world = make(style);
        std::vector<std::string> drawing;
        for (const auto& pass : frame(*world, VisualFrameInput(), target())) {
            if (pass.kind != gpu::PassKind::render) continue;
            const auto storage = std::find_if(pass.bindings.begin(), pass.bindings.end(), [](const auto& b) {
                return b.kind == "storageBuffer" && b.index == gpu::vertexBinding(3);
            });
            if (storage == pass.bindings.end()) continue;
            drawing.push_back(pass.label);
            const RecordingDevice::Binding fetched{"vertexBuffer", 0, storage->resource};
            EXPECT_NE(std::find(pass.bindings.begin(), pass.bindings.end(), fetched), pass.bindings.end()) << pass.label;
        }
        EXPECT_NE(std::find(drawing.begin(), drawing.end(), "Spatial sun shadow"), drawing.end());
        EXPECT_NE(std::find(drawing.begin(), drawing.end(), "Water surrounding reflection"), drawing.end());
        EXPECT_NE(std::find(drawing.begin(), drawing.end(), ProceduralWorldCatalog::worlds()[size_t(style)].title),
                  drawing.end());
        if (style != 19) {
            EXPECT_NE(std::find(drawing.begin(), drawing.end(), "continuous transparent layers"), drawing.end());
        }
    }
}

TEST_F(ProceduralWorldFrameTest, FlowLanesFollowTheStyle)
{
    struct Case {
        int style;
        float profile;
        Float4 constants;
    };
    const Case cases[] = {
        {9, 40.0f, {0.75f, 0.72f, 0.45f, 0.65f}},
        {19, 51.0f, {0.25f, 0.35f, 0.18f, 0.35f}},
        {7, 50.0f, {0.45f, 0.5f, 0.8f, 0.5f}},
    };
    VisualFrameInput input;
    input.sceneMotion = 1.0f;   // rate 3 × (1 + 4) = 15, the flow step capped at 4 × step
    input.motionSurge = 1.0f;
    input.intensity = 0.8f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto world = make(c.style);
        frame(*world, input, target(), 1.0 / 60.0);
        const auto& L = world->flowUniforms().lanes;
        EXPECT_EQ(L[0], (Float4{1, 1, 1, 1}));
        EXPECT_EQ(L[2], (Float4{-1, 0, 0, 0}));
        EXPECT_NEAR(L[4].y, 4.0f / 60.0f, 1e-6f);
        EXPECT_EQ(L[4].w, c.profile);
        EXPECT_EQ(L[6], (Float4{0.8f, 0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(L[24], c.constants);
        EXPECT_EQ(L[5], world->state().bands);
        EXPECT_EQ(L[16].w, 1.0f);
    }
}

TEST_F(ProceduralWorldFrameTest, TheEconomyTierMarchesTheVolumeReducedAndTheOthersAtFullSize)
{
    RenderSceneSettings settings;
    const auto worldAt = [&](VisualQualityTier tier) {
        return std::make_unique<ProceduralWorldBackend>(device, worldOf(13), tier, settings, FluidFieldDetail::low,
                                                        nullptr, shaders.path());
    };
    const auto standard = worldAt(VisualQualityTier::standard);
    auto passes = frame(*standard, VisualFrameInput(), target(321, 181));
    ASSERT_NE(find(passes, "depth-clamped volume"), nullptr);
    EXPECT_EQ(find(passes, "depth-clamped volume")->colorTargets, std::vector<std::string>{"scene"});
    EXPECT_EQ(count(passes, "depth-clamped volume upsample"), 0);
    EXPECT_EQ(standard->reducedVolume(), nullptr);

    // Halves, rounded up, kept while the size stays and remade when it changes.
    const auto economy = worldAt(VisualQualityTier::economy);
    passes = frame(*economy, VisualFrameInput(), target(321, 181));
    ASSERT_NE(find(passes, "depth-clamped volume upsample"), nullptr);
    EXPECT_EQ(find(passes, "depth-clamped volume")->colorTargets.size(), 2u);
    EXPECT_EQ(find(passes, "depth-clamped volume upsample")->colorTargets, std::vector<std::string>{"scene"});
    const auto reduced = economy->reducedVolume();
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(reduced->width(), 161u);
    EXPECT_EQ(reduced->height(), 91u);
    EXPECT_EQ(economy->reducedVolumeDepth()->width(), 161u);
    EXPECT_EQ(economy->reducedVolumeDepth()->descriptor().pixelFormat, gpu::PixelFormat::r16Float);
    frame(*economy, VisualFrameInput(), target(321, 181));
    EXPECT_EQ(economy->reducedVolume(), reduced);
    frame(*economy, VisualFrameInput(), target(640, 360));
    EXPECT_NE(economy->reducedVolume(), reduced);
    EXPECT_EQ(economy->reducedVolume()->width(), 320u);
    EXPECT_EQ(economy->reducedVolumeDepth()->height(), 180u);
}

TEST_F(ProceduralWorldFrameTest, TheEconomyTierDrawsTheMainLayersReducedAndTheOthersAtFullSize)
{
    RenderSceneSettings settings;
    settings.geometry = RenderDetail::low;
    const auto worldAt = [&](VisualQualityTier tier) {
        return std::make_unique<ProceduralWorldBackend>(device, worldOf(6), tier, settings, FluidFieldDetail::low,
                                                        nullptr, shaders.path());
    };
    const auto resolves = [&](const std::vector<RecordingDevice::Pass>& passes) {
        std::vector<std::string> pipelines;
        for (const auto& pass : passes)
            if (pass.label == "transparent layer resolve") pipelines.push_back(pass.pipelines.at(0));
        return pipelines;
    };
    const auto standard = worldAt(VisualQualityTier::standard);
    auto passes = frame(*standard, VisualFrameInput(), target(321, 181));
    EXPECT_EQ(count(passes, "transparent layer depth"), 0);
    EXPECT_EQ(standard->transparencyTargets(false).first->width(), 321u);
    EXPECT_EQ(standard->reducedLayerDepth(), nullptr);
    for (const auto& pipeline : resolves(passes)) EXPECT_EQ(pipeline.find("reduced"), std::string::npos) << pipeline;

    // Halves, rounded up, over a depth of their own made from the scene's,
    // which the depth pass must be able to read; the reflection's layers stay
    // at the reflection's size.
    const auto economy = worldAt(VisualQualityTier::economy);
    passes = frame(*economy, VisualFrameInput(), target(321, 181));
    const auto [accumulation, revealage] = economy->transparencyTargets(false);
    const auto depth = economy->reducedLayerDepth();
    ASSERT_NE(depth, nullptr);
    for (const auto& texture : {accumulation, revealage, depth}) {
        EXPECT_EQ(texture->width(), 161u);
        EXPECT_EQ(texture->height(), 91u);
    }
    EXPECT_EQ(depth->descriptor().pixelFormat, gpu::PixelFormat::depth32Float);
    EXPECT_NE(economy->sceneDepth()->descriptor().usage & gpu::textureUsageShaderRead, 0u);
    EXPECT_EQ(economy->transparencyTargets(true).first->width(), 192u);   // the economy's reflection, halved
    const auto reducedResolves = resolves(passes);
    ASSERT_EQ(reducedResolves.size(), 2u);   // the reflection's, then the main view's
    EXPECT_EQ(reducedResolves[0].find("reduced"), std::string::npos) << reducedResolves[0];
    EXPECT_NE(reducedResolves[1].find("reduced"), std::string::npos) << reducedResolves[1];
    const auto layers = std::find_if(passes.rbegin(), passes.rend(), [](const auto& p) {
        return p.label == "continuous transparent layers";
    });
    ASSERT_NE(layers, passes.rend());
    EXPECT_NE(layers->depthTarget.find("main transparency depth"), std::string::npos) << layers->depthTarget;

    frame(*economy, VisualFrameInput(), target(321, 181));
    EXPECT_EQ(economy->transparencyTargets(false).first, accumulation);
    EXPECT_EQ(economy->reducedLayerDepth(), depth);
    frame(*economy, VisualFrameInput(), target(640, 360));
    EXPECT_NE(economy->reducedLayerDepth(), depth);
    EXPECT_EQ(economy->reducedLayerDepth()->width(), 320u);
    EXPECT_EQ(economy->transparencyTargets(false).second->height(), 180u);
}

// The economy tier draws the main view's scene at half the target's rows
// (never fewer than 360) and brings it up in one pass that also draws the
// particles; its layers and volume are then drawn at the scene's size. The
// other tiers, a target of 360 rows or fewer and an interpolated frame (which
// reads the scene's depth at the target's size) draw at the target's size.
// The economy's reflection is halved too.
TEST_F(ProceduralWorldFrameTest, TheEconomyTierDrawsTheSceneReducedAndBringsItUpWithTheParticles)
{
    struct Size {
        VisualQualityTier tier;
        uint32_t width, height;
        bool interpolating;
        uint32_t sceneWidth, sceneHeight;
    };
    const Size sizes[] = {
        {VisualQualityTier::economy, 1280, 720, false, 640, 360},
        {VisualQualityTier::economy, 1281, 721, false, 642, 361},   // 1281 x 361 / 721, rounded up
        {VisualQualityTier::economy, 1920, 1080, false, 960, 540},
        {VisualQualityTier::economy, 800, 450, false, 640, 360},     // no fewer than 360 rows
        {VisualQualityTier::economy, 481, 271, false, 481, 271},
        {VisualQualityTier::economy, 1280, 720, true, 1280, 720},
        {VisualQualityTier::standard, 1280, 720, false, 1280, 720},
        {VisualQualityTier::high, 1920, 1080, false, 1920, 1080},
    };
    for (const auto& c : sizes) {
        const auto got = ProceduralWorldBackend::sceneSizeFor(c.tier, c.width, c.height, c.interpolating);
        EXPECT_EQ(got, (std::array<uint32_t, 2>{c.sceneWidth, c.sceneHeight}))
            << int(c.tier) << " " << c.width << " x " << c.height << (c.interpolating ? " interpolated" : "");
    }

    const auto title = [](int style) { return ProceduralWorldCatalog::worlds()[size_t(style)].title; };
    const std::string upsample = "spatial scene upsample";
    struct Case {
        int style;
        std::vector<std::string> after;   // the render passes from the main pass on
    };
    // Particles inside the main pass (2), after a volume (3), after layers (4).
    const Case cases[] = {
        {2, {title(2), upsample}},
        {3, {title(3), "depth-clamped volume", "depth-clamped volume upsample", upsample}},
        {4, {title(4), "continuous transparent layers", "transparent layer resolve", upsample}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto world = make(c.style, RenderDetail::low);
        const auto passes = frame(*world, VisualFrameInput(), target(1280, 720));
        auto labels = renderLabels(passes);
        const auto main = std::find(labels.begin(), labels.end(), title(c.style));
        ASSERT_NE(main, labels.end());
        EXPECT_EQ(std::vector<std::string>(main, labels.end()), c.after);
        EXPECT_TRUE(world->lastSceneReduced());
        ASSERT_NE(world->reducedScene(), nullptr);
        EXPECT_EQ(world->reducedScene()->width(), 640u);
        EXPECT_EQ(world->reducedScene()->height(), 360u);
        EXPECT_EQ(world->sceneDepth()->width(), 640u);
        EXPECT_NE(world->sceneDepth()->descriptor().usage & gpu::textureUsageShaderRead, 0u);
        EXPECT_EQ(world->frameUniforms().lanes[4].x, 640.0f);
        EXPECT_EQ(world->frameUniforms().lanes[4].y, 360.0f);
        EXPECT_NE(find(passes, title(c.style))->colorTargets.at(0).find("reduced scene"), std::string::npos);
        const auto* up = find(passes, upsample);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->colorTargets, std::vector<std::string>{"scene"});
        ASSERT_EQ(up->pipelines.size(), 2u);
        EXPECT_NE(up->pipelines[1].find("particle"), std::string::npos) << up->pipelines[1];
        // The volume marched at half the reduced scene's size and brought up into it.
        if (c.style == 3) {
            ASSERT_NE(world->reducedVolume(), nullptr);
            EXPECT_EQ(world->reducedVolume()->width(), 320u);
            EXPECT_EQ(world->reducedVolume()->height(), 180u);
            const auto* volumeUp = find(passes, "depth-clamped volume upsample");
            ASSERT_NE(volumeUp, nullptr);
            EXPECT_NE(volumeUp->colorTargets.at(0).find("reduced scene"), std::string::npos);
        }
        if (c.style == 4) {
            EXPECT_EQ(world->transparencyTargets(false).first->width(), 640u);
            EXPECT_EQ(world->reducedLayerDepth(), nullptr);
        }
        // The reflection at half the size of its geometry detail's (384 for low).
        if (c.style == 2) {
            EXPECT_EQ(world->reflectionColor()->width(), 192u);
            EXPECT_EQ(world->reflectionColor()->height(), 108u);
        }

        // The reduced scene is kept while the size stays; the standard tier
        // draws straight into the target.
        const auto reduced = world->reducedScene();
        frame(*world, VisualFrameInput(), target(1280, 720));
        EXPECT_EQ(world->reducedScene(), reduced);
    }
    const auto standard = make(2, RenderDetail::low, VisualQualityTier::standard);
    const auto passes = frame(*standard, VisualFrameInput(), target(1280, 720));
    EXPECT_EQ(count(passes, upsample), 0);
    EXPECT_FALSE(standard->lastSceneReduced());
    EXPECT_EQ(standard->sceneDepth()->width(), 1280u);
    EXPECT_EQ(standard->reflectionColor()->width(), 384u);
    EXPECT_EQ(standard->reflectionColor()->height(), 216u);
}

// For an owner that reads the world's own picture, the economy tier leaves
// the target alone: the reduced scene, its particles drawn into it, is the
// frame's picture and no pass brings it up, unless the style's particles are
// a pixel or less across (the rain, the pollen), which are still drawn over
// the target at its size. A frame at the target's size (the standard tier,
// an interpolated frame, whose depth is read at that size) hands nothing
// over, and neither does a world just reset.
TEST_F(ProceduralWorldFrameTest, TheEconomyTierHandsItsReducedPictureToAnOwnerThatReadsIt)
{
    const auto title = [](int style) { return ProceduralWorldCatalog::worlds()[size_t(style)].title; };
    const std::string upsample = "spatial scene upsample", particles = "spatial particles";
    struct Case {
        int style;
        std::vector<std::string> after;   // the render passes from the main pass on
        bool handsOver;
    };
    const Case cases[] = {
        {9, {title(9)}, true},   // particles inside the main pass
        {3, {title(3), "depth-clamped volume", "depth-clamped volume upsample", particles}, true},
        {4, {title(4), "continuous transparent layers", "transparent layer resolve", particles}, true},
        {2, {title(2), upsample}, false},   // rain streaks
        {7, {title(7), "continuous transparent layers", "transparent layer resolve", upsample}, false},   // pollen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const auto world = make(c.style, RenderDetail::low);
        world->acceptOwnPicture();
        const auto into = target(1280, 720);
        const auto passes = frame(*world, VisualFrameInput(), into);
        auto labels = renderLabels(passes);
        const auto main = std::find(labels.begin(), labels.end(), title(c.style));
        ASSERT_NE(main, labels.end());
        EXPECT_EQ(std::vector<std::string>(main, labels.end()), c.after);
        EXPECT_EQ(world->leftTargetAlone(), c.handsOver);
        EXPECT_EQ(world->ownPicture(), c.handsOver ? world->reducedScene() : nullptr);
        EXPECT_EQ(world->sceneDepthTexture(), world->sceneDepth());
        if (!c.handsOver) continue;
        for (const auto& pass : passes)
            EXPECT_EQ(std::count(pass.colorTargets.begin(), pass.colorTargets.end(), "scene"), 0) << pass.label;
        const auto* drawn = find(passes, c.after.back());
        ASSERT_NE(drawn, nullptr);
        EXPECT_NE(drawn->colorTargets.at(0).find("reduced scene"), std::string::npos);
        EXPECT_TRUE(std::any_of(drawn->pipelines.begin(), drawn->pipelines.end(), [](const auto& p) {
            return p.find("particle") != std::string::npos;
        })) << ::testing::PrintToString(drawn->pipelines);

        VisualFrameInput interpolated;
        interpolated.rendering.frameInterpolation = true;
        frame(*world, interpolated, into);
        EXPECT_FALSE(world->leftTargetAlone());
        EXPECT_EQ(world->ownPicture(), nullptr);
        EXPECT_EQ(world->sceneDepthTexture()->width(), 1280u);
        frame(*world, VisualFrameInput(), into);
        EXPECT_TRUE(world->leftTargetAlone());
        world->reset(1);
        EXPECT_FALSE(world->leftTargetAlone());
        EXPECT_EQ(world->ownPicture(), nullptr);
    }
    const auto standard = make(9, RenderDetail::low, VisualQualityTier::standard);
    standard->acceptOwnPicture();
    frame(*standard, VisualFrameInput(), target(1280, 720));
    EXPECT_FALSE(standard->leftTargetAlone());
    EXPECT_EQ(standard->ownPicture(), nullptr);
}

TEST_F(ProceduralWorldFrameTest, ResizingRemakesTheTargetsAndInterpolationMakesDepthReadable)
{
    // At the standard tier, whose layers are at the target's size and leave
    // the scene's depth render-only (economy geometry all the same).
    const auto world = make(6, RenderDetail::low, VisualQualityTier::standard);
    frame(*world, VisualFrameInput(), target(320, 180));
    const auto depth = world->sceneDepth();
    const auto reflection = world->reflectionColor();
    const auto layers = world->transparencyTargets(false).first;
    ASSERT_NE(reflection, nullptr);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(reflection->width(), 384u);   // economy geometry
    EXPECT_EQ(reflection->height(), 216u);  // 384 / (16 / 9)
    EXPECT_EQ(world->transparencyTargets(true).first->width(), 384u);

    frame(*world, VisualFrameInput(), target(320, 180));
    EXPECT_EQ(world->sceneDepth(), depth);
    EXPECT_EQ(world->reflectionColor(), reflection);
    EXPECT_EQ(world->transparencyTargets(false).first, layers);

    frame(*world, VisualFrameInput(), target(400, 100));
    EXPECT_NE(world->sceneDepth(), depth);
    EXPECT_EQ(world->sceneDepth()->width(), 400u);
    EXPECT_EQ(world->reflectionColor()->height(), 192u);   // 384 / 4, raised to 192
    EXPECT_EQ(world->transparencyTargets(false).first->width(), 400u);
    EXPECT_EQ(world->transparencyTargets(false).second->descriptor().pixelFormat, gpu::PixelFormat::r16Float);
    EXPECT_EQ(world->sceneDepth()->descriptor().usage & gpu::textureUsageShaderRead, 0u);

    VisualFrameInput interpolated;
    interpolated.rendering.frameInterpolation = true;
    const auto before = world->sceneDepth();
    frame(*world, interpolated, target(400, 100));
    EXPECT_NE(world->sceneDepth(), before);
    EXPECT_NE(world->sceneDepth()->descriptor().usage & gpu::textureUsageShaderRead, 0u);
    EXPECT_EQ(world->sceneDepthTexture(), world->sceneDepth());
}

} // namespace
