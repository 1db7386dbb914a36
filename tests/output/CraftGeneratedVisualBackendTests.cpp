// The output's Craft backend on the headless GL device: what it draws with
// and without a live snapshot, when it loads a program, what a simulation
// sub-step leaves, how slot issues fail frames, and the state levels it takes
// from the arc.

#include "output/CraftGeneratedVisualBackend.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "craft/renderer/CraftProgramBuffers.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "support/AllocationCounter.h"
#include "support/GpuTestDevice.h"
#include "visuals/framework/ControlledFenceDevice.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace velorama {
namespace {

using testing::halfToFloat;

// A world that only clears its target, for slots whose world must build.
class PlainWorld final : public GeneratedVisualBackend {
public:
    // Of the request, only device, world and tier go to the base class; settings, fluid detail and
    // size play no part. The clock is passed on its own, since the request is not asked for one.
    explicit PlainWorld(const CraftBuiltInWorldRequest& r, const Clock& clock)
        : GeneratedVisualBackend(r.device, r.world, r.tier, clock)
    {
    }
    // Ignores the frame input and both trailing numbers, so each call gives the same flat colour.
    // The whole picture comes from the pass's clear: the encoder is ended without a single draw,
    // so no pipeline has to be built for it.
    void encode(const VisualFrameInput&, const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commands,
                double, double) override
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        pass.colorAttachments[0].clearColor = {0.2, 0.4, 0.6, 1.0};
        commands.makeRenderCommandEncoder(pass, "plain world").endEncoding();
    }

protected:
    // Nothing is carried from frame to frame, so a reset has nothing to undo.
    void resetState(uint64_t) override {}
};

// Everything one backend test needs, wired together. Members initialise in declaration order, and
// the later ones use the earlier ones: the worker takes the device and main, the backend takes the
// device, runtime, worker and clock. Reordering them would hand out objects not yet built. The
// world maker captures this, so a rig has to stay where it was made.
struct BackendRig {
    std::unique_ptr<gpu::GlDevice> device = testing::makeHeadlessDevice();
    // Runs apart from time below: frame() moves time and leaves this clock still, so a test that
    // waits on the clock has to advance it itself.
    ManualClock clock{50.0};
    MainExecutor main{clock};
    std::shared_ptr<CraftMediaWorker> worker = std::make_shared<CraftMediaWorker>(*device, main);
    // Read each time the world maker is called, so a test can set it after the backend exists and
    // clear it again later. While it holds a text, the maker throws that text instead of building
    // a PlainWorld.
    std::optional<std::string> worldFailure;
    CraftLiveRuntime runtime;
    std::shared_ptr<CraftGeneratedVisualBackend> backend = CraftGeneratedVisualBackend::make(
        *device, VisualQualityTier::economy, runtime,
        CraftMediaServices{worker, clock, [this](const CraftBuiltInWorldRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
                               if (worldFailure) throw std::runtime_error(*worldFailure);
                               return std::make_unique<PlainWorld>(r, clock);
                           }});
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("backend test");
    std::shared_ptr<gpu::Texture> target = makeTarget(64, 36);
    // The latest frame's buffer, kept after it has run so that tests can look through the passes
    // it recorded.
    std::shared_ptr<gpu::CommandBuffer> last;
    // The time handed to encode, in seconds; frame() adds dt before encoding, so the first default
    // frame is encoded at 1/60, not at zero.
    double time = 0;

    // The backend goes first because it shares the worker, then the rig lets go of the worker, and
    // the final pump runs what is still queued on main. All of this happens in the destructor
    // body, while the device, clock and executor are still alive; the members themselves are
    // destroyed afterwards.
    ~BackendRig()
    {
        backend.reset();
        worker.reset();
        main.pump();
    }

    std::shared_ptr<gpu::Texture> makeTarget(uint32_t w, uint32_t h)
    {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "t"));
    }

    // Compiles the document and makes it the sole and active snapshot of the runtime. With bump
    // set to false the revision stays as it was, which lets a test check that the backend notices
    // a change by other means. A document that does not compile throws here, before the runtime is
    // touched.
    Uuid publish(CraftDocument document, double publishedAt = 1.0, bool bump = true)
    {
        CompiledCraftProgram program = craftCompiler::compile(document, 1);
        // Copied now because the next statement moves the document away, and the id is still
        // needed to activate the snapshot and to return.
        const Uuid id = document.id;
        runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{{std::move(document), std::move(program), {}, publishedAt}});
        runtime.activeDocumentID.set(id);
        if (bump) runtime.revision.set(runtime.revision.get() + 1);
        return id;
    }

    // One frame; what encode throws is rethrown after the buffer has run.
    void frame(VisualFrameInput input = {}, double dt = 1.0 / 60.0)
    {
        last = queue->makeCommandBuffer("frame");
        time += dt;
        std::exception_ptr error;
        // The exception is held back so that a failed encode still gets its buffer committed and
        // waited for. Tests that expect a failure can then read the target and start another frame
        // with no work outstanding.
        try {
            backend->encode(input, target, *last, time, dt);
        } catch (...) {
            error = std::current_exception();
        }
        last->commit();
        EXPECT_TRUE(last->waitUntilCompleted(60.0));
        // Runs work queued for the main executor, so that results which come back that way are in
        // place before the next frame.
        main.pump();
        if (error) std::rethrow_exception(error);
    }

    // Reads back the whole target and picks one pixel out of rows of four half floats. At a width
    // of 64, pixel (10, 10) starts at value (10 * 64 + 10) * 4 = 2600. The coordinates are not
    // checked, so they must lie inside the current target.
    std::array<float, 4> pixel(uint32_t x, uint32_t y)
    {
        const auto values = testing::halfValues(device->readPixels(*target));
        const size_t i = (size_t(y) * target->width() + x) * 4;
        return {values[i], values[i + 1], values[i + 2], values[i + 3]};
    }
};

// Null when no label matches. The result points into the buffer's own pass list, and the next
// frame() replaces rig.last, so look it up again after each frame.
const gpu::EncodedPass* firstPassStartingWith(const gpu::CommandBuffer& buffer, const std::string& prefix)
{
    for (const auto& p : buffer.passes())
        if (p.label.rfind(prefix, 0) == 0) return &p;
    return nullptr;
}

// Scans to the end instead of stopping at the first hit, because a later binding to the same index
// replaces an earlier one. Null means the fragment stage had nothing bound there.
const gpu::Texture* textureAt(const gpu::EncodedPass& pass, uint32_t index)
{
    const gpu::Texture* found = nullptr;
    for (const auto& c : pass.commands)
        if (auto* t = std::get_if<gpu::command::SetTexture>(&c); t && t->index == gpu::fragmentBinding(index))
            found = t->texture;
    return found;
}

TEST(CraftOutputBackend, WithoutALiveSnapshotTheTargetIsOpaqueBlackAndTheWorldIdIsTheParticleUniverse)
{
    BackendRig rig;
    ASSERT_TRUE(rig.backend);
    EXPECT_EQ(rig.backend->systemID(), VisualSystemID::particleUniverse());
    EXPECT_NO_THROW(rig.frame());
    EXPECT_EQ(rig.pixel(10, 10), (std::array<float, 4>{0, 0, 0, 1}));
    // The largest value stands for "no program loaded yet". Zero could not do that job, since a
    // runtime's revision starts at zero and would then look loaded already.
    EXPECT_EQ(rig.backend->loadedRevision(), std::numeric_limits<uint64_t>::max());
}

TEST(CraftOutputBackend, TheFirstFrameLoadsEvenAtRevisionZeroAndAReplacedSnapshotReloads)
{
    BackendRig rig;
    CraftDocument particles = CraftDocument::starter(CraftStarterTemplate::particleScene);
    // Without the bump the revision stays 0, so the load that follows cannot be put down to a
    // changed number.
    rig.publish(particles, 1.0, false);
    ASSERT_EQ(rig.runtime.revision.get(), 0u);
    rig.frame();
    EXPECT_EQ(rig.backend->loadedRevision(), 0u);
    const auto program = craftCompiler::compile(particles, 1);
    EXPECT_EQ(rig.backend->programBuffers().runtimeMappings().size(), program.mappings.size());
    EXPECT_EQ(rig.backend->lastUniforms().counts[0], program.nodes.size());
    float brightest = 0;
    for (float v : testing::halfValues(rig.device->readPixels(*rig.target))) brightest = std::max(brightest, v);
    EXPECT_GT(brightest, 0.02f) << "a starter draws more than its ground";

    // The same document published again (rotation on, no new revision) with
    // other mappings: the program is loaded afresh, not mixed with the old one.
    rig.runtime.rotatesWithLiveDirection.set(true);
    // The copy keeps the document's id, and the revision stays at 0 too. What differs is the
    // snapshot's contents and its publish time, 2.0 instead of 1.0, and that has to be enough for
    // a reload.
    CraftDocument edited = particles;
    edited.choreography.mappings.clear();
    rig.publish(edited, 2.0, false);
    rig.frame();
    EXPECT_EQ(rig.backend->programBuffers().runtimeMappings().size(),
              craftCompiler::compile(edited, 1).mappings.size());
}

TEST(CraftOutputBackend, StateLevelsFollowTheArcThroughTheChoreography)
{
    CraftChoreography choreography;
    // Two entries serve four arc states: calm reads the silence entry, and lift shares the groove
    // entry with groove. Peak gets 1, 1, 1 and 0.55, which stand in neither entry, so they are the
    // fallback levels.
    choreography.states = {{CraftPerformanceState::silence, 0.1, 0.2, 0.3, 0.4},
                           {CraftPerformanceState::groove, 0.5, 0.6, 0.7, 0.8}};
    struct Case {
        PerformanceArcState arc;
        CraftFloat4 levels;
    };
    for (const Case& c : {Case{PerformanceArcState::calm, {0.1f, 0.2f, 0.3f, 0.4f}},
                          Case{PerformanceArcState::lift, {0.5f, 0.6f, 0.7f, 0.8f}},
                          Case{PerformanceArcState::groove, {0.5f, 0.6f, 0.7f, 0.8f}},
                          Case{PerformanceArcState::peak, {1, 1, 1, 0.55f}}})
        EXPECT_EQ(craftStateTuning(c.arc, choreography), c.levels) << int(c.arc);

    VisualFrameInput input;
    // The first lane is the largest on purpose: an onset taken as the maximum of the lanes would
    // come out as 0.9 instead of 0.3. Beat is expected from the fourth lane, and peak from the
    // second lane of the structure drive.
    input.musicalDynamics.rhythmDrive = {0.9f, 0.3f, 0.8f, 0.4f};
    input.musicalDynamics.structureDrive = {0.1f, 0.7f, 0.2f, 0.3f};
    input.performanceArc = PerformanceArcState::peak;
    const auto audition = craftAuditionFromFrameInput(input);
    EXPECT_FLOAT_EQ(audition.onset, 0.3f);   // the rhythm drive's second lane alone
    EXPECT_FLOAT_EQ(audition.beat, 0.4f);
    EXPECT_FLOAT_EQ(audition.peak, 0.7f);
    EXPECT_EQ((std::array{audition.stateIntensity, audition.stateMotion, audition.stateDetail, audition.stateExposure}),
              (std::array{1.0f, 1.0f, 1.0f, 0.55f}));
}

TEST(CraftOutputBackend, PacksParticleGroupsAndHistoryFrames)
{
    struct Case {
        int64_t history, capacity;
        uint32_t packed;
    };
    // History frames sit in the upper 16 bits, held between 0 and 4, and groups in the lower bits,
    // capped at 128. The capacities fit a division by 128 rounded down: 2175 gives 16 and 16384
    // gives 128, while 100000 would give 781 and is capped. A history of 7 becomes 4, and -1
    // becomes 0.
    for (const Case& c : {Case{0, 2175, 16}, Case{0, 16384, 128}, Case{7, 2175, (4u << 16) | 16},
                          Case{-1, 100000, 128}})
        EXPECT_EQ(craftFrameUniforms::historyAndGroups(c.history, c.capacity), c.packed);

    BackendRig rig;
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    const auto program = craftCompiler::compile(document, 1);
    rig.publish(document);
    rig.frame();
    EXPECT_EQ(rig.backend->lastUniforms().counts[3],
              craftFrameUniforms::historyAndGroups(program.feedbackHistoryFrames, program.particleCapacity));
}

// At the economy tier a target larger than the reduced scene size is not
// drawn: the graph draws a picture of that size, which the output's grade
// brings up. It must put as much light in the same places as the whole
// picture the standard tier draws.
TEST(CraftOutputBackend, AtTheEconomyTierALargeTargetIsDrawnSmallAndReadsAsTheWholeOne)
{
    for (const auto starter :
         {CraftStarterTemplate::particleScene, CraftStarterTemplate::fluidScene, CraftStarterTemplate::reactiveLogo}) {
        // A new rig for each starter, so that no field, particle or history from the scene before
        // flows into the comparison.
        BackendRig rig;
        // The second backend shares the rig's device, runtime, worker and clock, so the tier is
        // what sets the two apart. Its world maker is left empty.
        auto standard = CraftGeneratedVisualBackend::make(*rig.device, VisualQualityTier::standard, rig.runtime,
                                                          CraftMediaServices{rig.worker, rig.clock, {}});
        ASSERT_TRUE(standard);
        rig.target = rig.makeTarget(1280, 720);
        const auto full = rig.makeTarget(1280, 720);
        rig.publish(CraftDocument::starter(starter));
        VisualFrameInput input;
        input.rendering.prewarming = false;
        // The scenes fill in over their first seconds: those run as
        // simulation steps, the last twelve frames are drawn.
        for (int step = 1; step <= 132; ++step) {
            // Steps 1 to 120 advance the simulation and steps 121 to 132 draw. Both backends get
            // the same input at every step, or their scenes would drift apart for reasons other
            // than size.
            input.simulationOnly = step <= 120;
            input.musicalDynamics.bandDrive = {0.6f, 0.4f, 0.3f + 0.002f * float(step), 0.5f};
            // A single full hit lands on step 124, among the drawn frames, so the comparison also
            // covers a picture that has just reacted to the music.
            input.musicalDynamics.rhythmDrive = {step == 124 ? 1.0f : 0.1f, 0.3f, 0.2f, 0.4f};
            rig.frame(input);
            auto commands = rig.queue->makeCommandBuffer("standard");
            // Has to follow rig.frame(), which has already moved rig.time on; both backends then
            // encode the same moment with the same step length.
            standard->encode(input, full, *commands, rig.time, 1.0 / 60.0);
            commands->commit();
            ASSERT_TRUE(commands->waitUntilCompleted(60.0));
            rig.main.pump();
        }
        const auto& picture = rig.backend->picture();
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width(), 640u);
        ASSERT_EQ(picture->height(), 360u);
        // The standard tier draws straight into the target it was given, so its picture is that
        // very texture and not a smaller one.
        EXPECT_EQ(standard->picture(), full);
        // Its motion fields run at the same share of their resolution.
        EXPECT_EQ(rig.backend->physicsFields().resolution() * 2, standard->physicsFields().resolution());

        // Light over blocks of 8 x 8 picture texels (16 x 16 pixels): where
        // the light is and how much of it there is must agree; the finest
        // texture (the fluid's streaks, a pixel or two wide) may soften.
        const auto small = testing::halfValues(rig.device->readPixels(*picture));
        const auto large = testing::halfValues(rig.device->readPixels(*full));
        constexpr uint32_t blocksX = 80, blocksY = 45;
        std::vector<double> economy(blocksX * blocksY * 3), whole(blocksX * blocksY * 3);
        for (uint32_t y = 0; y < 720; ++y)
            for (uint32_t x = 0; x < 1280; ++x)
                for (size_t c = 0; c < 3; ++c) {
                    // Three colour sums per block, row by row; alpha is left out. The last pixel,
                    // (1279, 719), falls in column 79 of row 44, so its block starts at (44 * 80 +
                    // 79) * 3 = 10797, and blue lands on 10799, the last of the 10800 entries.
                    const size_t block = (size_t(y / 16) * blocksX + x / 16) * 3 + c;
                    whole[block] += large[(size_t(y) * 1280 + x) * 4 + c] / 256.0;
                    // Each small texel covers 2 x 2 pixels, so it is added at the even pair alone
                    // and counted once. A block then holds 64 texels against 256 pixels, and the
                    // two divisors turn both sums into averages that can be compared.
                    if (x % 2 == 0 && y % 2 == 0) economy[block] += small[(size_t(y / 2) * 640 + x / 2) * 4 + c] / 64.0;
                }
        double apart = 0, light = 0, economyLight = 0;
        for (size_t b = 0; b < whole.size(); ++b) {
            apart += std::abs(economy[b] - whole[b]);
            light += whole[b];
            economyLight += economy[b];
        }
        EXPECT_GT(light / double(whole.size()), 0.00005) << "a black frame proves nothing";
        // Summing the differences block by block catches light that has moved: a shifted picture
        // could keep the same total and pass the 5 percent check below, but not this one.
        EXPECT_LE(apart, 0.2 * light);
        EXPECT_NEAR(economyLight / light, 1.0, 0.05);
        standard.reset();
    }
}

TEST(CraftOutputBackend, ASimulationOnlyStepAdvancesFieldsButLeavesTargetAndHistory)
{
    BackendRig rig;
    rig.publish(CraftDocument::starter(CraftStarterTemplate::fluidScene));
    rig.frame();
    ASSERT_TRUE(rig.backend->historyValid());
    const auto shown = rig.pixel(20, 20);
    // Remembered because a simulation step switches to another field index, so a changed index
    // shows that the fields moved on.
    const int fieldIndex = rig.backend->physicsFields().currentIndex();
    ASSERT_FALSE(rig.backend->physicsFields().fields().empty()) << "the fluid starter has a field";

    VisualFrameInput sub;
    sub.simulationOnly = true;
    rig.frame(sub, 1.0 / 120.0);
    EXPECT_NE(rig.backend->physicsFields().currentIndex(), fieldIndex);
    EXPECT_EQ(rig.pixel(20, 20), shown);
    // An unchanged pixel could also come from a graph that drew the same colour again; the missing
    // pass shows that the graph was not encoded at all.
    EXPECT_EQ(firstPassStartingWith(*rig.last, "Craft Graph"), nullptr);
    EXPECT_TRUE(rig.backend->historyValid());
}

TEST(CraftOutputBackend, ANewTargetSizeBindsTheEmptyHistoryAndResetInvalidatesIt)
{
    BackendRig rig;
    rig.publish(CraftDocument::starter(CraftStarterTemplate::particleScene));
    rig.frame();
    // The history the first frame kept (its final image, traded out of the
    // graph's slots) is what the next one reads.
    const auto kept = rig.backend->historyTexture();
    rig.frame();
    const auto* pass = firstPassStartingWith(*rig.last, "Craft Graph");
    ASSERT_NE(pass, nullptr);
    // Fragment texture 4 is where a graph pass reads the previous frame.
    EXPECT_EQ(textureAt(*pass, 4), kept.get());

    // The kept history is still 64 x 36 and does not fit the new target. This frame therefore
    // reads the empty texture in its place, then leaves a valid history of its own at 32 x 18 for
    // the next one.
    rig.target = rig.makeTarget(32, 18);
    rig.frame();
    pass = firstPassStartingWith(*rig.last, "Craft Graph");
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(textureAt(*pass, 4), rig.backend->emptyTexture().get());
    EXPECT_EQ(rig.backend->historyTexture()->width(), 32u);
    EXPECT_TRUE(rig.backend->historyValid());

    rig.backend->reset(7);
    EXPECT_FALSE(rig.backend->historyValid());
}

TEST(CraftOutputBackend, ASlotIssueFailsEveryFrameUntilItClears)
{
    BackendRig rig;
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::blank);
    CraftNode world = CraftNode::make(CraftNodeKind::builtInVisual);
    world.visualSystemRawID = VisualSystemID::geometry().rawValue();
    document.nodes.push_back(world);
    rig.publish(document);
    // Set before the first frame, so the slot's very first attempt to build its world already
    // fails.
    rig.worldFailure = "the world is out of reach";
    const auto shown = rig.pixel(5, 5);
    // The rig's clock stands still through these frames, so the later ones fall within the slot's
    // wait before a retry. They must fail on the issue the slot remembers and not draw without the
    // world.
    for (int i = 0; i < 3; ++i) {
        try {
            rig.frame();
            FAIL() << "frame " << i << " drew despite the slot's issue";
        } catch (const GeneratedVisualBackendError& e) {
            EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::encoderCreation);
            EXPECT_NE(std::string(e.what()).find("the world is out of reach"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(rig.pixel(5, 5), shown);
    EXPECT_FALSE(rig.backend->historyValid());

    rig.worldFailure.reset();
    // The retry wait is measured on this clock, so the time that frame() adds up would not end it.
    rig.clock.advance(2.5);   // past the slot's retry time
    EXPECT_NO_THROW(rig.frame());
    EXPECT_TRUE(rig.backend->historyValid());
}

TEST(CraftOutputBackend, PrewarmingWithRotationOffResolvesNothing)
{
    BackendRig rig;
    CraftDocument live = CraftDocument::starter(CraftStarterTemplate::particleScene);
    CraftDocument next = CraftDocument::starter(CraftStarterTemplate::blank);
    next.nodes.push_back(CraftNode::make(CraftNodeKind::text));
    auto compiledLive = craftCompiler::compile(live, 1);
    auto compiledNext = craftCompiler::compile(next, 1);
    ASSERT_FALSE(compiledNext.mediaNodeIDs.empty()) << "a text node takes a media slot";
    const Uuid id = live.id;
    // Two snapshots in order, with the first one active; the second is the upcoming document whose
    // text prewarming may prepare.
    rig.runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{{live, compiledLive, {}, 1.0}, {next, compiledNext, {}, 1.0}});
    rig.runtime.activeDocumentID.set(id);
    VisualFrameInput input;
    input.rendering.prewarming = true;
    rig.frame(input);
    for (size_t k = 0; k < 4; ++k) EXPECT_FALSE(rig.backend->prewarmProvider(k).cachedTextKey()) << k;

    rig.runtime.rotatesWithLiveDirection.set(true);
    bool prepared = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The worker runs in real time, so the loop is bounded by the steady clock; the rig's manual
    // clock would not move and could not end it. Each pass also pumps main, which lets a finished
    // caption arrive.
    while (!prepared && std::chrono::steady_clock::now() < deadline) {
        rig.frame(input);   // the caption arrives from the media worker a few frames on
        prepared = rig.backend->prewarmProvider(0).cachedTextKey().has_value();
    }
    EXPECT_TRUE(prepared) << "with rotation on the upcoming document's caption is made ahead";
}

// While the GPU still holds the last frames' buffers, a frame needs fresh
// ones; when the device cannot give them the frame fails before it changes
// anything, and a program published meanwhile is loaded by the next frame
// that gets its buffers, not marked loaded by the one that failed.
TEST(CraftOutputBackend, AFailedBufferRotationChangesNothingAndTheNextFrameLoads)
{
    // Its fences signal when the test says so, which keeps the buffers of submitted frames in use
    // for as long as the test needs.
    testing::ControlledFenceDevice device;
    ManualClock clock{50.0};
    MainExecutor main{clock};
    auto worker = std::make_shared<CraftMediaWorker>(device, main);
    CraftLiveRuntime runtime;
    auto backend = CraftGeneratedVisualBackend::make(device, VisualQualityTier::economy, runtime,
                                                     CraftMediaServices{worker, clock, {}});
    ASSERT_TRUE(backend);
    auto queue = device.makeCommandQueue("rotation");
    auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "t"));
    auto show = [&](const CraftDocument& document) {
        runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{{document, craftCompiler::compile(document, 1), {}, 1.0}});
        runtime.activeDocumentID.set(document.id);
        runtime.revision.set(runtime.revision.get() + 1);
    };
    std::vector<std::shared_ptr<gpu::CommandBuffer>> frames;
    // If encode throws, the commit below it is skipped and the buffer stays last in frames, so the
    // caller has to commit it. The failed frame still counts towards the time given to the next
    // one.
    auto frame = [&] {
        frames.push_back(queue->makeCommandBuffer("frame"));
        backend->encode({}, target, *frames.back(), 0.1 * double(frames.size()), 1.0 / 60.0);
        frames.back()->commit();
    };

    const CraftDocument particles = CraftDocument::starter(CraftStarterTemplate::particleScene);
    show(particles);
    frame();
    frame();
    ASSERT_TRUE(backend->historyValid());
    // A copy, not a reference, so that the comparison after the failed frame is against the values
    // from before it.
    const CraftFrameUniforms uniforms = backend->lastUniforms();
    const uint64_t loaded = backend->loadedRevision();

    // A different program goes live; no fence has signalled, so nothing comes back to the pool.
    const CraftDocument fluid = CraftDocument::starter(CraftStarterTemplate::fluidScene);
    const CompiledCraftProgram fluidProgram = craftCompiler::compile(fluid, 1);
    show(fluid);
    // From here a new buffer cannot be had by either route: the pool has nothing returned to it,
    // and the device refuses to allocate.
    device.failAllocations = true;
    const size_t passesBefore = device.recorder.passes().size();
    try {
        frame();
        FAIL() << "a frame without buffers drew";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_NE(std::string(e.what()).find("Craft frame inputs"), std::string::npos) << e.what();
    }
    // The frame lambda left before its own commit when encode threw, so the buffer is committed
    // here.
    frames.back()->commit();
    EXPECT_EQ(device.recorder.passes().size(), passesBefore) << "nothing was drawn";
    EXPECT_TRUE(backend->historyValid());
    // Had the failed frame recorded the new revision, the next one would take the fluid program
    // for loaded and go on drawing with the particle scene's buffers.
    EXPECT_EQ(backend->loadedRevision(), loaded);
    EXPECT_EQ(std::memcmp(&backend->lastUniforms(), &uniforms, sizeof uniforms), 0);

    device.failAllocations = false;
    frame();
    EXPECT_EQ(backend->loadedRevision(), runtime.revision.get());
    EXPECT_EQ(backend->lastUniforms().counts[0], fluidProgram.nodes.size());
    EXPECT_EQ(backend->programBuffers().runtimeMappings().size(), fluidProgram.mappings.size());
    const auto* nodes = static_cast<const CraftGPUNode*>(backend->programBuffers().nodeBuffer()->contents());
    for (size_t i = 0; i < fluidProgram.nodes.size(); ++i)   // kind and identity of each record
        EXPECT_EQ(std::memcmp(nodes[i].header.data(), fluidProgram.nodes[i].header.data(), 8), 0) << i;

    // The fences are signalled and the queue polled before the backend goes, so the submitted
    // frames are finished with by the time their owner is released.
    device.signalAll();
    queue->poll();
    backend.reset();
    worker.reset();
    main.pump();
}

// A seeded mix of every kind but embedded worlds (their own backends answer
// for themselves) within the compiler's budgets, with keyframe tracks, motion
// paths and macros on some nodes, so the evaluation writes lanes every frame.
CraftDocument mixedDocument(uint32_t seed)
{
    using K = CraftNodeKind;
    // The standard fixes this generator's output, and the draws below use plain remainders instead
    // of library distributions, which may differ between platforms. A seed therefore gives the
    // same mix of kinds everywhere, though the ids are new on each run.
    std::mt19937 random(seed);
    CraftDocument document = CraftDocument::make();
    // Between 8 and 40 nodes, since the remainder runs from 0 to 32.
    const size_t count = 8 + random() % 33;
    int sources = 0, stateful = 0;
    for (size_t i = 0; i < count; ++i) {
        K kind = craftNodeKind::allCases[random() % 15];
        const bool source = kind == K::media || kind == K::text;
        const bool field = kind == K::flowField || kind == K::fluidField || kind == K::springChain || kind == K::flock;
        // Up to four sources and four stateful fields are kept; from the fifth of either on, the
        // node becomes a colour grade. Swapping the kind instead of dropping the node keeps the
        // count as drawn.
        if ((source && ++sources > 4) || (field && ++stateful > 4)) kind = K::colorGrade;
        document.nodes.push_back(CraftNode::make(kind));
    }
    for (size_t i = 0; i < document.nodes.size(); i += 3) {
        const CraftNode& node = document.nodes[i];
        // Takes the first parameter, so each kind that can land here must have at least one. The
        // track and the macro below both drive this parameter, which makes the two meet on one
        // value.
        const std::string parameter = node.parameters.begin()->first;
        CraftAnimationTrack track;
        track.id = Uuid::random();
        track.nodeID = node.id;
        track.parameter = parameter;
        for (int k = 0; k < 4; ++k)
            track.keyframes.push_back({Uuid::random(), {int64_t(k) * 30000, 60000}, double(random() % 10) / 10});
        // Repeating keeps the track moving however far the run's time has gone; a track that
        // stopped at its last keyframe would leave nothing to evaluate in the later frames.
        track.loop = CraftAnimationLoop::repeatLoop;
        document.animations.push_back(std::move(track));
        CraftMotionPath path;
        path.id = Uuid::random();
        path.nodeID = node.id;
        path.points = {{0.2, 0.3}, {0.7, 0.4}, {0.5, 0.8}};
        path.orientToPath = i % 2 == 0;
        document.motionPaths.push_back(std::move(path));
        CraftMacro macro;
        macro.id = Uuid::random();
        macro.value = 0.4;
        macro.bindings.push_back({Uuid::random(), node.id, parameter, 0, 1, 0.5});
        document.macros.push_back(std::move(macro));
    }
    return document;
}

// Once the program is loaded, the captions made and the history sized, a
// frame writes into storage kept from the frames before: the output's frame
// loop must not allocate.
TEST(CraftOutputBackend, SteadyFramesAllocateNothing)
{
    std::vector<std::pair<std::string, CraftDocument>> documents;
    for (CraftStarterTemplate starter : craftStarterTemplate::allCases)
        documents.emplace_back(std::string(craftStarterTemplate::rawValue(starter)), CraftDocument::starter(starter));
    for (uint32_t seed : {1u, 2u}) documents.emplace_back("mix " + std::to_string(seed), mixedDocument(seed));

    // One rig serves all the documents, so each of them replaces a loaded program and has to
    // settle again before it is measured.
    BackendRig rig;
    for (auto& [name, document] : documents) {
        CompiledCraftProgram program;
        try {
            program = craftCompiler::compile(document, 1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << " does not compile: " << e.what();
            continue;
        }
        rig.publish(document);
        VisualFrameInput input;
        input.musicalDynamics.bandDrive = {0.6f, 0.4f, 0.3f, 0.5f};
        input.musicalDynamics.rhythmDrive = {0.5f, 0.3f, 0.2f, 0.4f};
        // Warm: the first frames load the program and size the history; captions come from the worker.
        auto captionsMade = [&] {
            // Looks at the first four media slots and waits for text nodes alone. The search
            // result is used unchecked, which relies on each compiled media id belonging to a node
            // of this document.
            for (size_t k = 0; k < program.mediaNodeIDs.size() && k < 4; ++k) {
                const auto node = std::find_if(document.nodes.begin(), document.nodes.end(),
                                               [&](const CraftNode& n) { return n.id == program.mediaNodeIDs[k]; });
                if (node->kind == CraftNodeKind::text && !rig.backend->mediaProvider(k).cachedTextKey()) return false;
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Runs at least three frames, then goes on until the captions are there or 30 seconds have
        // passed. The short sleep from the fourth frame on gives the worker time to finish.
        for (int i = 0; i < 3 || (!captionsMade() && std::chrono::steady_clock::now() < deadline); ++i) {
            rig.frame(input);
            if (i >= 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(captionsMade()) << name;
        // One more frame after the captions arrived, so that whatever their first use sets up is
        // done before counting starts.
        rig.frame(input);

        size_t worst = 0;
        for (int i = 0; i < 6; ++i) {
            // Written out instead of calling rig.frame(), because making, committing and waiting
            // for the buffer may allocate and must stay outside the count.
            rig.last = rig.queue->makeCommandBuffer("frame");
            rig.time += 1.0 / 60.0;
            // The fourth of the six frames is a simulation step, so both ways through encode are
            // measured, and so is the return to drawing.
            input.simulationOnly = i == 3;
            // The counter belongs to this thread, so allocations on the media worker's thread do
            // not disturb the result.
            const size_t before = testing::allocationsOnThisThread();
            rig.backend->encode(input, rig.target, *rig.last, rig.time, 1.0 / 60.0);
            worst = std::max(worst, testing::allocationsOnThisThread() - before);
            rig.last->commit();
            EXPECT_TRUE(rig.last->waitUntilCompleted(60.0));
            rig.main.pump();
        }
        EXPECT_EQ(worst, 0u) << name;
    }
}

} // namespace
} // namespace velorama
