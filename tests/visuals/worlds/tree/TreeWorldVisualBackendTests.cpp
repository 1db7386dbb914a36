// The tree world's backend: construction, the frame's drives, journey,
// uniforms and snapshot on a recording device, its three passes with their
// draws, and its pictures on llvmpipe.

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/VisualParameterDescriptor.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/AllocationCounter.h"
#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velorama {
namespace {

// Shared fixture: a recording device stands in for a GPU, so tests read back labels, draws and
// state as data. A manual clock at 700 and constant drives keep the inputs repeatable. A test
// makes a backend, builds an input, runs frames and then checks the recorded passes or the
// backend's own state.
class TreeWorldFrames : public ::testing::Test {
protected:
    // The kick train is analysed against the fixture's clock, so it is filled in here, replacing
    // the silent snapshot the member starts with.
    void SetUp() override { kicks = testing::analysedSnapshot(clock, true); }

    // Defaults to the economy tier and no forest settings, so a bare make() is the smallest setup.
    // The tests hold the result in a local, which goes before the fixture's device and clock do.
    std::unique_ptr<TreeWorldVisualBackend> make(VisualQualityTier tier = VisualQualityTier::economy,
                                                 std::optional<ForestRenderingSettings> settings = std::nullopt)
    {
        auto backend = std::make_unique<TreeWorldVisualBackend>(device, tier, settings, clock);
        return backend;
    }

    // With music false, the audio is silent and the musical dynamics keep the values of the
    // initial input; with music true, both the audio snapshot and the drives change together.
    VisualFrameInput input(bool music) const
    {
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        in.audio = music ? kicks : AudioFeaturesSnapshot::silent();
        if (music) {
            // The drives the musical dynamics give an analysed kick train.
            in.musicalDynamics.bandDrive = {0.8f, 0.5f, 0.4f, 0.7f};
            // These drives are constants, so repeated frames see an unchanging level. The gust
            // test needs that: a held kick must not look like a row of new ones.
            in.musicalDynamics.rhythmDrive = {0.9f, 0.6f, 0.3f, 0.5f};
        }
        return in;
    }

    // Runs one whole frame in its own command buffer. The time passed to encode stays 1.0 and just
    // dt carries the step, so a test that wants a longer frame passes a larger dt.
    void frame(TreeWorldVisualBackend& backend, const VisualFrameInput& in, double dt = 1.0 / 60.0)
    {
        auto buffer = queue->makeCommandBuffer("tree frame");
        backend.encode(in, target, *buffer, 1.0, dt);
        buffer->commit();
    }

    // Declaration order matters from here: members are initialised top to bottom, and the queue
    // and target below are both made by the device, which must therefore come before them.
    ManualClock clock{700.0};
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("tree");
    // The 160 by 90 size is what the uniforms test expects back as the aspect ratio, 160/90, so
    // the two must change together.
    std::shared_ptr<gpu::Texture> target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget, "tree target"));
    AudioFeaturesSnapshot kicks = AudioFeaturesSnapshot::silent();
};

TEST_F(TreeWorldFrames, ConstructionFillsTheRecordsAndSizesTheShadowMapByTier)
{
    struct Case {
        VisualQualityTier tier;
        uint32_t shadow;
    };
    for (const Case& c : {Case{VisualQualityTier::economy, 384}, Case{VisualQualityTier::standard, 512},
                          Case{VisualQualityTier::high, 768}, Case{VisualQualityTier::ultra, 1024}}) {
        auto backend = make(c.tier);
        EXPECT_EQ(backend->shadowTexture()->width(), c.shadow);
        EXPECT_EQ(backend->shadowTexture()->pixelFormat(), gpu::PixelFormat::depth32Float);
        EXPECT_EQ(backend->seed(), TreeWorldVisualBackend::initialSeed);
        EXPECT_FALSE(backend->needsTopologyUpload());
        // A fresh backend starts with a gust age of 20, not 0, because 0 is what the gust test
        // counts as a gust just begun. A reset returns to the same 20.
        EXPECT_EQ(backend->drives().forestGustAge, 20.0f);
        EXPECT_EQ(backend->leafDrawFraction(), 1.0f);
        // The branch buffer starts at the rest pose.
        const TreeWorldModel& model = backend->simulation().model();
        const auto* records = static_cast<const TreeWorldBranchGPU*>(backend->branchBuffer()->contents());
        EXPECT_EQ(records[7], makeRestBranchRecord(model.branches[7]));
        // A branch record takes 48 bytes and the buffer holds exactly one per model branch, with
        // no spare room. Changing the record's layout has to change this number.
        EXPECT_EQ(backend->branchBuffer()->length(), 48 * model.branches.size());
    }
    auto plain = make();
    // Without forest settings, ground and bark share a single 1 by 1 texture rather than having
    // one each, and source materials are reported as off.
    EXPECT_EQ(plain->sourceGround(), plain->sourceBark());
    EXPECT_EQ(plain->sourceGround()->width(), 1u);
    EXPECT_EQ(plain->sourceGround()->pixelFormat(), gpu::PixelFormat::rgba8Unorm);
    EXPECT_FALSE(plain->sourceMaterialsEnabled());
}

TEST_F(TreeWorldFrames, ThreePassesDrawTheForestInOrder)
{
    // The forest's instance counts, each instanced draw expanded into one draw
    // over the branch tubes' ring indices or the expanded card pattern; a
    // card is 48 indices, the economy's 12 (its four triangles with area).
    struct Case {
        VisualQualityTier tier;
        size_t sides, cardIndices, seeds;
    };
    for (const Case& c : {Case{VisualQualityTier::economy, 6, 12, 24}, Case{VisualQualityTier::standard, 7, 48, 40}}) {
        SCOPED_TRACE(int(c.tier));
        auto backend = make(c.tier);
        // Drops whatever construction recorded, so the passes read below belong to this one frame.
        device.clear();
        frame(*backend, input(true));
        const auto passes = device.passes();
        // An assertion rather than an expectation, because the lines below index passes 0 to 2 and
        // must not run on a shorter list.
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_EQ(passes[0].label, "Ruviraz Oviviz Sun Shadow Pass");
        EXPECT_EQ(passes[0].draws, 4u);  // branches, grass, canopies, leaves
        EXPECT_TRUE(passes[0].colorTargets.empty());
        EXPECT_EQ(passes[1].label, "Ruviraz Oviviz Atmosphere");
        EXPECT_EQ(passes[1].draws, 1u);
        EXPECT_TRUE(passes[1].depthTarget.empty());
        EXPECT_EQ(passes[2].label, "Ruviraz Oviviz Solid World");
        EXPECT_EQ(passes[2].draws, 6u);  // ground, branches, grass, canopies, leaves, seeds
        EXPECT_EQ(passes[2].depthTarget, "Ruviraz Oviviz Scene Depth");
        EXPECT_EQ(passes[2].pipelines.front(), "Tree World Terrain");
        EXPECT_EQ(passes[2].pipelines.back(), "Forest airborne seeds");

        const TreeWorldModel& model = backend->simulation().model();
        // The expected leaf count follows the backend's own rounding: fraction times leaves,
        // rounded down, but at least one so the draw is never empty.
        const uint32_t leaves =
            std::max(uint32_t(std::floor(backend->leafDrawFraction() * float(model.leaves.size()))), 1u);
        // The counts are per item times items. At economy a branch takes 12 × 6 = 72 indices and a
        // canopy 12 × 12 = 144; at standard they take 84 and 576. Grass scales with the tier's
        // numeric value plus one, so reordering the tier enum would change the expected count.
        const std::vector<std::string> trees = {
            "drawIndexed triangle " + std::to_string(12 * c.sides * model.branches.size()) + "x1",
            "drawIndexed triangle " + std::to_string(3 * c.cardIndices * 512 * (int(c.tier) + 1)) + "x1",
            "drawIndexed triangle " + std::to_string(12 * c.cardIndices * model.canopies.size()) + "x1",
            "drawIndexed triangle " + std::to_string(c.cardIndices * leaves) + "x1",
        };
        const auto drawsOf = [](const gpu::RecordingDevice::Pass& pass) {
            std::vector<std::string> out;
            // The prefix test matches both "draw" and "drawIndexed" and skips state changes, while
            // keeping the order in which the draws were recorded.
            for (const std::string& command : pass.commands)
                if (command.rfind("draw", 0) == 0) out.push_back(command);
            return out;
        };
        EXPECT_EQ(drawsOf(passes[0]), trees);
        // The camera's list is built around the same tree list as the shadow pass, so a tree part
        // that casts a shadow must also be drawn with equal counts. Ground comes before it and
        // seeds after; the seeds are the one draw here that stays instanced, 6 vertices times the
        // tier's seed count.
        std::vector<std::string> solid = {"draw triangle 6144x1"};
        solid.insert(solid.end(), trees.begin(), trees.end());
        solid.push_back("draw triangle 6x" + std::to_string(c.seeds));
        EXPECT_EQ(drawsOf(passes[2]), solid);
        EXPECT_EQ(drawsOf(passes[1]), (std::vector<std::string>{"draw triangle 3x1"}));
    }
}

TEST_F(TreeWorldFrames, TheBranchTubesFarSidesAreCulledInBothPasses)
{
    auto backend = make();
    auto buffer = queue->makeCommandBuffer("tree frame");
    // Encoded by hand instead of through frame(), because the checks need the buffer's typed
    // commands, which hold cull mode and winding, and they are read before the commit.
    backend->encode(input(true), target, *buffer, 1.0, 1.0 / 60.0);
    // The face culled at each pass's branch draw: clockwise in the sun's
    // view (its basis turns the other way round), counter-clockwise in the camera's.
    const auto culledAtBranches = [](const gpu::EncodedPass& pass, const std::string& pipeline) {
        // The commands are replayed while tracking the current pipeline, cull mode and front
        // winding. The answer stays "none" unless an indexed draw with the named pipeline happens
        // while back faces are culled.
        std::string current, culled = "none";
        auto cull = gpu::CullMode::none;
        auto front = gpu::Winding::counterClockwise;
        for (const gpu::Command& command : pass.commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) current = set->pipeline->label();
            if (const auto* set = std::get_if<gpu::command::SetCullMode>(&command)) cull = set->mode;
            if (const auto* set = std::get_if<gpu::command::SetFrontFacing>(&command)) front = set->winding;
            // The state is judged at the draw, not where it is set, since later commands may
            // change it. Back faces are those wound against the front winding, so a clockwise
            // front means counter-clockwise faces are dropped. If several draws match, the last
            // one decides.
            if (std::holds_alternative<gpu::command::DrawIndexed>(command) && current == pipeline && cull == gpu::CullMode::back)
                culled = front == gpu::Winding::clockwise ? "counter-clockwise" : "clockwise";
        }
        return culled;
    };
    ASSERT_EQ(buffer->passes().size(), 3u);
    EXPECT_EQ(culledAtBranches(buffer->passes()[0], "Tree World Branch Shadows"), "counter-clockwise");
    EXPECT_EQ(culledAtBranches(buffer->passes()[2], "Tree World Solid Branches"), "clockwise");
    // Grass shares the shadow pass with the branches but must not inherit their culling: its flat
    // cards have to cast from both sides.
    EXPECT_EQ(culledAtBranches(buffer->passes()[0], "Forest grass shadows"), "none");
    buffer->commit();
}

TEST_F(TreeWorldFrames, TheEconomyTierDrawsTheShadowMapEveryOtherFrameAndAtOnceForNewCasters)
{
    // Which of `count` frames draw the sun's shadow map.
    const auto shadowFrames = [&](TreeWorldVisualBackend& backend, int count) {
        std::vector<bool> drawn;
        for (int i = 0; i < count; ++i) {
            // Clearing before each frame leaves one frame's passes to look at, so the first pass
            // tells whether the shadow map was drawn this time.
            device.clear();
            frame(backend, input(true));
            const auto passes = device.passes();
            drawn.push_back(!passes.empty() && passes[0].label == "Ruviraz Oviviz Sun Shadow Pass");
            // The camera's passes come every frame.
            EXPECT_EQ(passes.size(), drawn.back() ? 3u : 2u);
        }
        return drawn;
    };
    auto economy = make();
    // The first frame draws the map and then the frames alternate. Five frames end on a drawn one,
    // so the next would normally skip.
    EXPECT_EQ(shadowFrames(*economy, 5), (std::vector<bool>{true, false, true, false, true}));
    // A new forest, and a restored state, cast at once.
    economy->reset(42);
    // The frame after the reset draws although its turn was to skip, which shows that a new forest
    // restarts the alternation.
    EXPECT_EQ(shadowFrames(*economy, 2), (std::vector<bool>{true, false}));
    economy->restore(*economy->motionSnapshot());
    EXPECT_EQ(shadowFrames(*economy, 1), (std::vector<bool>{true}));
    // Simulation-only frames draw nothing and do not count.
    VisualFrameInput quiet = input(true);
    quiet.simulationOnly = true;
    frame(*economy, quiet);
    // The last drawn frame cast shadows, so the next one skips. Had the simulation-only frame in
    // between used up a turn, this would be true instead.
    EXPECT_EQ(shadowFrames(*economy, 1), (std::vector<bool>{false}));

    auto standard = make(VisualQualityTier::standard);
    EXPECT_EQ(shadowFrames(*standard, 3), (std::vector<bool>{true, true, true}));
}

TEST_F(TreeWorldFrames, SimulationOnlyStepsTheWindButDrawsNothingAndKeepsTheTopologyWaiting)
{
    auto backend = make();
    // A constructed backend has its topology uploaded already, so a reset is needed to leave an
    // upload waiting.
    backend->reset(42);
    EXPECT_TRUE(backend->needsTopologyUpload());
    device.clear();
    VisualFrameInput in = input(true);
    in.simulationOnly = true;
    // Kept to compare with after the frame: the step writes its records to a different buffer
    // rather than over the one last handed out.
    const auto before = backend->branchBuffer();
    frame(*backend, in);
    EXPECT_TRUE(device.passes().empty());
    EXPECT_NE(backend->branchBuffer(), before);  // the branch records went up
    EXPECT_TRUE(backend->needsTopologyUpload());
    in.simulationOnly = false;
    frame(*backend, in);
    EXPECT_FALSE(backend->needsTopologyUpload());
    // The device was last cleared before the simulation-only frame, which added no passes, so all
    // three come from the drawn frame.
    EXPECT_EQ(device.passes().size(), 3u);
}

TEST_F(TreeWorldFrames, TheUniformsPlaceCameraSunAndLightAlongTheJourney)
{
    auto backend = make();
    struct Case {
        float progress;
        Float3 eye;
        Float3 forward;
        float sunElevation;
        float daylight;
    };
    // The forward vector of the second case is a filler; the checks below use it at progress 0 and
    // test the sun and light directions at 0.5 instead.
    for (const Case& c : {Case{0.0f, {0.0f, 1.25f, 6.5f}, {0.0f, 0.1818f, -0.9833f}, -0.08f, 0.0455f},
                          Case{0.5f, {0.0f, 1.25f, 2.5f}, {0.0f, 0.0f, 0.0f}, 0.3157f, 0.9449f}}) {
        // Journey progress is set by taking a snapshot, changing that one value and restoring it,
        // so the two cases differ in nothing else and no frames have to be run to get there.
        VisualMotionSnapshot snapshot = *backend->motionSnapshot();
        snapshot.journeyState.progress = c.progress;
        backend->restore(snapshot);
        const TreeWorldFrameUniforms u = backend->makeFrameUniforms(input(false), target.get(), {}, 2.0, {});
        EXPECT_NEAR(u.lanes[0].x, c.eye.x, 1e-4f);
        EXPECT_NEAR(u.lanes[0].y, c.eye.y, 1e-4f);
        EXPECT_NEAR(u.lanes[0].z, c.eye.z, 1e-4f);
        EXPECT_EQ(u.lanes[0].w, 2.0f);
        // The sun direction is a unit vector, so its height is the sine of the elevation and asin
        // gives the angle back. At progress 0 the angle is −0.08 radians, which puts the sun below
        // the horizon.
        EXPECT_NEAR(std::asin(u.lanes[4].y), c.sunElevation, 1e-3f);
        // The lane holds daylight scaled by 0.76, so it is divided out first: at progress 0.5 the
        // stored value is about 0.76 × 0.9449 = 0.718.
        EXPECT_NEAR(u.lanes[4].w / 0.76f, c.daylight, 1e-3f);
        EXPECT_EQ(u.lanes[1].w, 0.4663076f);
        EXPECT_NEAR(u.lanes[2].w, 160.0f / 90.0f, 1e-6f);
        EXPECT_EQ(u.counts.x, 6u);
        EXPECT_EQ(u.lanes[8].w, 0.1f * 0.54f + 0.16f);  // "pollen" absent: 0.54 here
        EXPECT_EQ(u.lanes[14].y, 0.48f);                // and 0.48 here
        if (c.progress == 0.0f) {
            EXPECT_NEAR(u.lanes[3].y, c.forward.y, 1e-4f);
            EXPECT_NEAR(u.lanes[3].z, c.forward.z, 1e-4f);
            EXPECT_NEAR(u.lanes[1].x, 1.0f, 1e-5f);  // right
            EXPECT_NEAR(u.lanes[14].w, 0.2222f, 1e-4f);  // night phase
        } else {
            EXPECT_NEAR(u.lanes[4].x, -0.0983f, 1e-3f);
            EXPECT_NEAR(u.lanes[4].z, -0.9455f, 1e-3f);
            // Light right is the sun's horizontal direction turned a quarter. From x −0.0983 and z
            // −0.9455, the length is 0.9506 and the unit direction (−0.1034, −0.9946); taking (−z,
            // x) gives the 0.9946 and −0.1034 expected here.
            EXPECT_NEAR(u.lanes[15].x, 0.9946f, 1e-3f);  // light right
            EXPECT_NEAR(u.lanes[15].z, -0.1034f, 1e-3f);
        }
    }
}

TEST_F(TreeWorldFrames, CuesResetAndRestoreFollowTheirTables)
{
    auto backend = make();
    // Cues act on the drives at once, with no frame in between, so each value can be read straight
    // after its trigger.
    backend->trigger(PerformanceArcState::calm);
    EXPECT_EQ(backend->drives().build, 0.0f);
    backend->trigger(PerformanceArcState::preDrop);
    EXPECT_EQ(backend->drives().build, 1.0f);
    backend->trigger(PerformanceArcState::release);
    EXPECT_EQ(backend->drives().impact, 1.0f);
    backend->trigger(PerformanceArcState::peak);
    EXPECT_EQ(backend->drives().release, 1.0f);

    // Thirty musical frames move the simulation away from its rest state, so the comparison after
    // the restore has something to tell apart.
    for (int i = 0; i < 30; ++i) frame(*backend, input(true));
    const auto kept = backend->motionSnapshot();
    ASSERT_TRUE(kept->treeSimulation);
    EXPECT_EQ(*kept->forestSeed, TreeWorldVisualBackend::initialSeed);

    // Out-of-range values are brought back; another seed regrows first.
    VisualMotionSnapshot odd = *kept;
    // Negative ages and times come back as 0, but the third phase, the previous kick, is kept as
    // −0.5. The impulse and semantic values are held to 0…1, so 4 and 9 become 1 and −2 becomes 0.
    odd.phases = {-3.0f, -1.0f, -0.5f, 0.0f};
    odd.impulses.z = 4.0f;
    odd.semanticBuild = -2.0f;
    odd.semanticBreakdown = 9.0f;
    auto other = make();
    other->restore(odd);
    EXPECT_EQ(other->drives().airborneMotionTime, 0.0f);
    EXPECT_EQ(other->drives().forestGustAge, 0.0f);
    EXPECT_EQ(other->drives().previousForestKick, -0.5f);
    EXPECT_EQ(other->drives().impact, 1.0f);
    EXPECT_EQ(other->drives().build, 0.0f);
    EXPECT_EQ(other->drives().release, 1.0f);
    EXPECT_EQ(other->simulation().snapshot(), *kept->treeSimulation);
    EXPECT_FALSE(other->needsTopologyUpload());  // the same seed: nothing regrown

    VisualMotionSnapshot elsewhere = *kept;
    elsewhere.forestSeed = 77;
    // The seed decides the topology, so restoring 77 regrows the model and leaves an upload
    // waiting, unlike the restore above with an unchanged seed.
    other->restore(elsewhere);
    EXPECT_EQ(other->seed(), 77u);
    EXPECT_TRUE(other->needsTopologyUpload());
    EXPECT_FALSE(other->simulation().model() == backend->simulation().model());

    backend->reset(5);
    EXPECT_EQ(backend->drives().forestGustAge, 20.0f);
    EXPECT_EQ(backend->drives().impact, 0.0f);
    EXPECT_EQ(backend->drives().musicalKick, 0.0f);
    EXPECT_EQ(backend->journeyState()->progress, 0.0f);
}

TEST_F(TreeWorldFrames, LongStepsClampTheDrivesButNotTheJourneyAndAKickStartsOneGust)
{
    auto slow = make();
    auto fast = make();
    slow->trigger(PerformanceArcState::impact);
    fast->trigger(PerformanceArcState::impact);
    // Steps of 0.2 and 0.05 seconds leave equal drives, so the drives' step is capped at no more
    // than 0.05. The journey takes the full step, and the slow backend ends further along in bars.
    frame(*slow, input(false), 0.2);
    frame(*fast, input(false), 0.05);
    EXPECT_EQ(slow->drives().impact, fast->drives().impact);
    EXPECT_EQ(slow->drives().airborneMotionTime, fast->drives().airborneMotionTime);
    EXPECT_GT(slow->journeyState()->bars, fast->journeyState()->bars);

    auto kicked = make();
    int gusts = 0;
    for (int i = 0; i < 40; ++i) {
        frame(*kicked, input(true));
        const auto& u = kicked->lastUniforms();
        // Guards the premise of the count: the kick level computed from the uniforms stays above
        // 0.3 in all 40 frames, so a gust must come from the kick's rise and not from its level.
        ASSERT_GT(std::clamp(1.8f * u.lanes[9].w * u.lanes[10].x, 0.0f, 1.0f), 0.3f) << "the kick holds";
        // A gust age of exactly 0 marks the frame in which a gust starts; on later frames the age
        // has grown by the step.
        if (kicked->drives().forestGustAge == 0.0f) ++gusts;
    }
    EXPECT_EQ(gusts, 1);

    // Absent forest settings: wind and falling leaves on.
    VisualFrameInput none = input(false);
    none.rendering.sourcedForest.reset();
    frame(*kicked, none);
    EXPECT_EQ(kicked->lastUniforms().motion[0].x, 1.0f);
    EXPECT_EQ(kicked->lastUniforms().motion[0].y, 1.0f);
    VisualFrameInput calm = input(false);
    calm.rendering.sourcedForest = ForestRenderingSettings{};
    // The other settings keep their defaults, so the wind lane falling from 1 to 0 is due to this
    // switch. The settings come with the frame's input, so no new backend is needed.
    calm.rendering.sourcedForest->wind = false;
    frame(*kicked, calm);
    EXPECT_EQ(kicked->lastUniforms().motion[0].x, 0.0f);
    EXPECT_EQ(kicked->lastUniforms().motion[1].y, 512.0f);
    // Leaf share: 0.3992 × the particle detail without "growthDensity".
    EXPECT_FLOAT_EQ(kicked->leafDrawFraction(), 0.3992f);
}

// Lane 22's w: 0.0 while the common sensitivities and scale are at their
// defaults or absent (as the block's layout has it), else their departures
// from the defaults as signed bytes; a value outside 0…1 counts as its
// bound, one that is not a number as absent.
TEST_F(TreeWorldFrames, TheCommonParametersTravelAsDeparturesThatAreZeroAtTheirDefaults)
{
    auto backend = make();
    struct Case {
        VisualParameterValues parameters;
        uint32_t word;
    };
    const VisualParameterValues defaults{
        {"bassSensitivity", 0.68}, {"midSensitivity", 0.42}, {"highSensitivity", 0.35}, {"scale", 0.5}};
    // A departure is multiplied by 127 and rounded: 0.32 gives 41, −0.35 gives −44 or 0xD4, −0.5
    // gives −64 or 0xC0, and 0.58 gives 74. From the low byte up the order is bass, mid, high,
    // scale. The 7.0 counts as 1.0, hence +0.58 from 0.42.
    for (const Case& c : {Case{{}, 0u}, Case{defaults, 0u},
                          Case{{{"bassSensitivity", 1.0}, {"highSensitivity", 0.0}, {"scale", 0.0}},
                               41u | (0xD4u << 16) | (0xC0u << 24)},   // +0.32, −0.35, −0.5
                          Case{{{"midSensitivity", 7.0}, {"scale", std::nan("")}}, 74u << 8}}) {  // +0.58
        VisualFrameInput in = input(true);
        in.parameters = c.parameters;
        frame(*backend, in);
        uint32_t word;
        // The lane is a float that carries packed bytes, so its bits are copied out and compared
        // as an integer; a numeric conversion would change them.
        std::memcpy(&word, &backend->lastUniforms().motion[2].w, sizeof word);
        EXPECT_EQ(word, c.word);
    }
    // After frames with departures, one without parameters must read 0 again, so nothing is
    // carried over from the previous frame.
    frame(*backend, input(true));
    EXPECT_EQ(backend->lastUniforms().motion[2].w, 0.0f);
}

// Once running, a frame's encode allocates nothing: through kicks and
// silence, cues and a new forest, the wind step, the uploads and the
// recording reuse what the first frames made.
TEST_F(TreeWorldFrames, SteadyFramesAllocateNothing)
{
    for (const auto& settings : {std::optional<ForestRenderingSettings>(ForestRenderingSettings{}),
                                 std::optional<ForestRenderingSettings>()}) {
        SCOPED_TRACE(settings ? "forest settings" : "no forest settings");
        auto backend = make(VisualQualityTier::ultra, settings);
        VisualFrameInput music = input(true), silence = input(false);
        // Parameters away from their defaults make the measured frames go through the lookups and
        // the packing too.
        music.parameters["branchComplexity"] = 0.7;
        music.parameters["chromaticLife"] = 0.5;
        music.parameters["bassSensitivity"] = 0.9;
        music.parameters["scale"] = 0.3;
        const auto run = [&](int i) {
            // Fires at frames 7, 47 and 87, so one cue falls in the warm-up and two in the
            // measured stretch.
            if (i % 40 == 7) backend->trigger(PerformanceArcState::impact);
            auto buffer = queue->makeCommandBuffer("tree frame");
            // The window opens after the command buffer is made and is read before the commit, so
            // allocations by the queue, the commit or the wait are not charged to encode.
            const testing::AllocationWindow window;
            // Every third frame is silent, so kicks keep starting and stopping instead of settling
            // into one level.
            backend->encode(i % 3 == 0 ? silence : music, target, *buffer, 1.0 + i / 60.0, 1.0 / 60.0);
            const size_t allocations = window.count();
            buffer->commit();
            buffer->waitUntilCompleted(10.0);
            return allocations;
        };
        for (int i = 0; i < 30; ++i) run(i);
        backend->reset(42);
        // The first frame after the new forest is run but not counted, as it carries the topology
        // upload; frames 31 to 119 must then allocate nothing.
        run(30);
        size_t allocations = 0;
        for (int i = 31; i < 120; ++i) allocations += run(i);
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(TreeWorldPictures, MusicAndNightChangeTheForest)
{
    auto device = testing::makeHeadlessDevice();
    auto queue = device->makeCommandQueue("tree pictures");
    const auto picture = [&](bool music, float progress, std::optional<ForestRenderingSettings> forest) {
        // Each picture gets its own clock and backend, starting from the same moment, so two
        // pictures differ just by the arguments given.
        ManualClock clock{900.0};
        const AudioFeaturesSnapshot audio =
            music ? testing::analysedSnapshot(clock, true) : AudioFeaturesSnapshot::silent();
        TreeWorldVisualBackend backend(*device, VisualQualityTier::economy, forest, clock);
        VisualMotionSnapshot snapshot = *backend.motionSnapshot();
        snapshot.journeyState.progress = progress;
        // Bars are set along with progress so that the two agree: progress 0.5 stands at half the
        // journey's total bars.
        snapshot.journeyState.bars =
            double(progress) * musicalJourneyTotalBars(musicalJourneyChapters(VisualSystemID::ridovevGarden()));
        backend.restore(snapshot);
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        // Just the audio snapshot is replaced and the musical dynamics keep their initial values,
        // so the change in the picture must come from the audio itself.
        in.audio = audio;
        for (int i = 0; i < 20; ++i) {
            auto buffer = queue->makeCommandBuffer("tree");
            // The first 19 frames step the simulation without drawing and the 20th draws, which
            // gives the wind 20 steps of 1/30 second, about 0.67 seconds, for the cost of one
            // rendered frame.
            in.simulationOnly = i + 1 < 20;
            backend.encode(in, target, *buffer, 1.0 + i / 30.0, 1.0 / 30.0);
            buffer->commit();
        }
        // The pixels are read back on the CPU, so the drawing must have finished first; the
        // backend and the target also stay alive until then.
        queue->waitUntilIdle(30.0);
        const auto bytes = device->readPixels(*target);
        return testing::rgbOfHalfPixels(bytes, size_t(160) * 90);
    };
    // Mean absolute difference per colour value. The second list is indexed by the first one's
    // size, so both pictures must have the same dimensions.
    const auto difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
        return sum / double(a.size());
    };
    // The factory's forest settings when the scene has none, no settings at
    // all, and the default settings, which draw the shipped complete forest.
    for (const auto& forest : {std::optional<ForestRenderingSettings>(ForestRenderingSettings{false, 1024, true, 1024, true, true}),
                               std::optional<ForestRenderingSettings>(), std::optional<ForestRenderingSettings>(ForestRenderingSettings{})}) {
        SCOPED_TRACE(!forest ? "no forest settings" : forest->enabled ? "complete forest" : "forest settings");
        // The silent picture at 0.5 is the common reference: the kicked one changes just the audio
        // and the night one just the progress, so each difference has a single cause.
        const auto silent = picture(false, 0.5f, forest);
        const auto kicked = picture(true, 0.5f, forest);
        const auto night = picture(false, 0.05f, forest);
        for (const auto* rgb : {&silent, &kicked, &night}) {
            float lo = INFINITY, hi = -INFINITY;
            for (float v : *rgb) {
                // Checked before the range is taken, because std::min and std::max with these
                // argument orders keep the old bound when given a NaN and would hide it.
                ASSERT_FALSE(std::isnan(v));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // A spread above 0.05 rules out a blank or evenly filled picture, which the difference
            // checks alone could not do.
            EXPECT_GT(hi - lo, 0.05f);
        }
        EXPECT_GT(difference(silent, kicked), 0.001);
        EXPECT_GT(difference(silent, night), 0.02);
    }
    // The shipped trees stand where the generated ones would, but are not them.
    EXPECT_GT(difference(picture(false, 0.5f, ForestRenderingSettings{}), picture(false, 0.5f, std::nullopt)), 0.01);
    queue->waitUntilIdle(10.0);
}

} // namespace
} // namespace velorama
