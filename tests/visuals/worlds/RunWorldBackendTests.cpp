// The run worlds' frames as the recording device sees them, and their CPU
// state: sizes, passes, labels, kicks, impacts, camera floors, jumps and
// landings, hand-over rules and registration.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"
#include "visuals/framework/TerrainFeature.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/RunWorldBackends.h"
#include "visuals/worlds/RunWorldKick.h"
#include "visuals/worlds/RunWorldResources.h"
#include "visuals/worlds/SummitfallBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velorama;
using gpu::RecordingDevice;

namespace {

// Drives a world through the recording device, so a test reads pass lists, command strings and
// uniforms instead of pixels. Every test gets its own device, clock and target, so nothing
// recorded in one test shows up in another.
class RunWorldFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue = device.makeCommandQueue("frames");
        target = makeTarget(320, 180);
        input.sceneMotion = 0.25f;   // motion speed 1: a step of scaled time is the frame's time
        input.rendering.particles = RenderDetail::medium;
    }

    std::shared_ptr<gpu::Texture> makeTarget(uint32_t width, uint32_t height)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height,
                                                                    gpu::textureUsageRenderTarget, "scene"));
    }

    // One frame; the passes it recorded.
    std::vector<RecordingDevice::Pass> frame(GeneratedVisualBackend& world, const VisualFrameInput& in,
                                              double delta = 1.0 / 60.0)
    {
        // Drops what earlier frames recorded; without it the pass counts and the passes[0],
        // passes[1] lookups in the tests would include old frames.
        device.clear();
        auto buffer = queue->makeCommandBuffer("frame");
        // The target is read from the fixture at each call, so a test resizes the scene just by
        // assigning a new texture to it. Time moves only through delta; the argument before it
        // stays 0.0.
        world.encode(in, target, *buffer, 0.0, delta);
        buffer->commit();
        buffer->waitUntilCompleted(1.0);
        return device.passes();
    }

    // Takes the input by value, so the caller's copy stays free of events. A test that wants
    // several events heard must raise the sequence each time, because a world takes a given
    // sequence once.
    static VisualFrameInput withEvent(VisualFrameInput in, uint64_t sequence, double captureTime = 0.0)
    {
        AudioRhythmEvent event;
        event.sequence = sequence;
        event.kind = AudioRhythmEventKind::lowFrequencyImpact;
        event.captureHostTime = captureTime;
        // With a strength of 0.8 and an evidence of 0.9, the tests expect a kick of 0.9.
        event.strength = 0.8f;
        event.lowFrequencyEvidence = 0.9f;
        in.audio.rhythmEvent = event;
        return in;
    }

    // Supplies the activity that lunar impacts depend on; the plain input leaves it out and so
    // serves as the silent case.
    static VisualFrameInput active(VisualFrameInput in)
    {
        in.audio.activity = AudioActivityState::active;
        in.audio.energy = 0.8f;
        in.audio.bass = 0.7f;
        in.audio.rms = 0.5f;
        in.musicalDynamics.bandDrive = {0.6f, 0.5f, 0.4f, 0.6f};
        return in;
    }

    // Compares whole command strings, so a changed count, index or label makes the match fail.
    static bool has(const std::vector<std::string>& commands, const std::string& command)
    {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    // No test here moves the clock, so a world advances only by the delta given to encode.
    ManualClock clock{1000.0};
    // Declared ahead of the queue and the target: members are destroyed in reverse order, so both
    // let go of their objects before the device ends.
    RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;
    VisualFrameInput input;
};

} // namespace

TEST(RunWorldResources, GridIndicesWalkTheLatticeRowByRowMirroredAboutTheRun)
{
    // Two columns and one row give vertices 0 1 2 over 3 4 5. The left cell is split along 0-4 and
    // the right one along 2-4, so the diagonals mirror each other about the middle.
    EXPECT_EQ(runWorldTerrainIndices(2, 1), (std::vector<uint32_t>{0, 1, 4, 0, 4, 3, 1, 2, 4, 4, 2, 5}));
    const auto indices = runWorldTerrainIndices(3, 2);
    // Three columns make four vertices per row, so the last cell has the corners 6, 7, 10 and 11.
    // It is split along 7-10, the form used right of the middle.
    EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()), (std::vector<uint32_t>{6, 7, 10, 10, 7, 11}));
}

TEST_F(RunWorldFrames, SizesFollowTheDetailsOrTheTier)
{
    // Builds settings with just these two details chosen; the other fields keep their defaults.
    auto detailed = [](RenderDetail particles, RenderDetail geometry) {
        RenderSceneSettings s;
        s.particles = particles;
        s.geometry = geometry;
        return std::optional<RenderSceneSettings>(s);
    };
    // One world to build and the sizes expected of it. Particles set the record count, geometry
    // sets columns and rows.
    struct Case {
        bool lunar;
        VisualQualityTier quality;
        std::optional<RenderSceneSettings> settings;
        int count, columns, rows;
    };
    // Without settings the tier decides. With settings the tier no longer matters: an economy
    // lunar world with full particles has 8192 records rather than 2048, and an ultra alpine one
    // with low particles has 1024.
    const Case cases[] = {
        {true, VisualQualityTier::standard, std::nullopt, 4096, 64, 144},
        {true, VisualQualityTier::economy, std::nullopt, 2048, 48, 96},
        {true, VisualQualityTier::ultra, std::nullopt, 8192, 96, 192},
        {true, VisualQualityTier::economy, detailed(RenderDetail::full, RenderDetail::medium), 8192, 64, 144},
        {false, VisualQualityTier::high, std::nullopt, 4096, 96, 256},
        {false, VisualQualityTier::economy, std::nullopt, 1024, 48, 128},
        {false, VisualQualityTier::ultra, detailed(RenderDetail::low, RenderDetail::high), 1024, 96, 256},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GeneratedVisualBackend> world;
        std::shared_ptr<gpu::Buffer> records, indices;
        int count, columns, rows;
        // The two worlds name their record buffers differently, so the values are read through the
        // concrete type. That has to happen before std::move, which leaves the typed pointer null.
        if (c.lunar) {
            auto roche = std::make_unique<RocheRunBackend>(device, c.quality, c.settings, clock);
            records = roche->debris();
            indices = roche->terrainIndices();
            count = roche->count(), columns = roche->columns(), rows = roche->rows();
            world = std::move(roche);
        } else {
            auto summit = std::make_unique<SummitfallBackend>(device, c.quality, c.settings, clock);
            records = summit->powder();
            indices = summit->terrainIndices();
            count = summit->count(), columns = summit->columns(), rows = summit->rows();
            world = std::move(summit);
        }
        SCOPED_TRACE(std::string(c.lunar ? "lunar " : "alpine ") + std::to_string(c.count));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        // Each record takes 48 bytes, so 4096 records need 196608. The hand-over test sizes its
        // buffers by the same figure.
        EXPECT_EQ(records->length(), size_t(c.count) * 48);
        EXPECT_EQ(records->storageMode(), gpu::StorageMode::private_);
        // A cell is two triangles, thus six indices of four bytes: 64 × 144 cells give 55296
        // indices or 221184 bytes.
        EXPECT_EQ(indices->length(), size_t(c.columns) * size_t(c.rows) * 6 * 4);
    }
    // The standard lunar grid and the high alpine grid of the catalogue's edge cases.
    EXPECT_EQ(RocheRunBackend(device, VisualQualityTier::standard, std::nullopt, clock).terrainIndices()->length() / 4, 55296u);
    // 96 × 256 cells × 6 indices make 147456; dividing by 4 turns the byte length into a count of
    // 32-bit indices.
    EXPECT_EQ(SummitfallBackend(device, VisualQualityTier::high, std::nullopt, clock).terrainIndices()->length() / 4, 147456u);
}

// Pins the order of passes, bindings and draws as exact lists, so a reordered draw or a uniform
// block of another size fails here. It then checks the three events that change a frame:
// simulation only, a new target size and a reset.
TEST_F(RunWorldFrames, LunarFrameSimulatesThenDrawsSkyTerrainRocksAndDust)
{
    RocheRunBackend world(device, VisualQualityTier::standard, std::nullopt, clock);
    world.reset(visualWorldSeed(world.systemID()));
    EXPECT_EQ(world.debris()->label(), "Roche Run retained rock and dust momentum");

    auto passes = frame(world, input);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].kind, gpu::PassKind::compute);
    EXPECT_EQ(passes[0].label, "Roche Run debris simulation");
    EXPECT_EQ(passes[0].pipelines, std::vector<std::string>{"vrama_roche_debris_update"});
    EXPECT_EQ(passes[0].dispatches, 1u);
    // The inline blocks are recorded by their size in bytes: 144 is room for nine Float4, 128 for
    // eight. A field added on the C++ side alone would show up here as a changed size.
    const std::vector<RecordingDevice::Binding> simulationBindings{
        {"storageBuffer", 0, "Roche Run retained rock and dust momentum"},
        {"bytes", 1, "144"},
        {"bytes", 2, "128"},
        {"bytes", 3, "4"}};
    EXPECT_EQ(passes[0].bindings, simulationBindings);
    EXPECT_EQ(world.lastUniforms()[0].w, 1.0f) << "the first pass fills the records from scratch";

    const auto& render = passes[1];
    EXPECT_EQ(render.label, "Roche Run terrain, planet and particles");
    EXPECT_EQ(render.colorTargets, std::vector<std::string>{"scene"});
    EXPECT_EQ(render.depthTarget, "Roche Run depth");
    // The ground goes first so the sky shades only what the ground leaves.
    EXPECT_EQ(render.pipelines, (std::vector<std::string>{"Roche Run: vrama_roche_terrain_vertex",
                                                          "Roche Run: vrama_roche_sky_vertex",
                                                          "Roche Run: vrama_roche_rock_vertex",
                                                          "Roche Run: vrama_roche_dust_vertex"}));
    EXPECT_TRUE(has(render.commands, "draw triangle 3x1"));
    EXPECT_TRUE(has(render.commands, "drawIndexed triangle 55296x1"));
    // 0.55 × 4096 is 2252 after dropping the fraction, and 2252 / 32 leaves 70 whole rocks of 192
    // vertices each.
    EXPECT_TRUE(has(render.commands, "draw triangle 192x70")) << "0.55 × 4096 / 32 rocks, instanced";
    EXPECT_TRUE(has(render.commands, "draw triangle 13512x1")) << "6 × 2252 dust vertices in one draw";
    EXPECT_TRUE(has(render.commands, "bytes 0 144"));
    EXPECT_TRUE(has(render.commands, "bytes 2 128"));
    EXPECT_TRUE(has(render.commands, "storageBuffer 1 Roche Run retained rock and dust momentum"));

    frame(world, input);
    // The flag has to fall after the first simulated frame; if it stayed at 1 the records would be
    // filled anew each time and would carry no momentum from frame to frame.
    EXPECT_EQ(world.lastUniforms()[0].w, 0.0f);

    // A simulation-only frame simulates and draws nothing.
    VisualFrameInput simulationOnly = input;
    simulationOnly.simulationOnly = true;
    passes = frame(world, simulationOnly);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].kind, gpu::PassKind::compute);

    // The depth texture follows the target's size.
    const auto depth = world.depth();
    // A simulation-only frame lies between taking the depth texture and this one, and the target
    // is unchanged, so the same texture must still be in use.
    frame(world, input);
    EXPECT_EQ(world.depth(), depth);
    // 160 × 90 instead of 320 × 180: the colour and depth attachments have to agree in size, so
    // the next drawn frame must bring a new depth texture.
    target = makeTarget(160, 90);
    frame(world, input);
    ASSERT_NE(world.depth(), depth);
    EXPECT_EQ(world.depth()->width(), 160u);
    EXPECT_EQ(world.depth()->pixelFormat(), gpu::PixelFormat::depth32Float);

    // After a reset the records are filled from scratch again.
    world.reset(7);
    frame(world, input);
    EXPECT_EQ(world.lastUniforms()[0].w, 1.0f);
}

// The alpine counterpart of the lunar frame test: the same two passes, but no instanced rocks and
// one uniform block fewer.
TEST_F(RunWorldFrames, AlpineFrameSimulatesThenDrawsSkyTerrainAndPowder)
{
    SummitfallBackend world(device, VisualQualityTier::high, std::nullopt, clock);
    world.reset(visualWorldSeed(world.systemID()));
    EXPECT_EQ(world.powder()->label(), "Summitfall retained powder momentum");
    auto passes = frame(world, input);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].label, "Summitfall powder simulation");
    // The four-byte block keeps index 3 although nothing is bound at 2, so it sits at the same
    // index as in the lunar simulation.
    const std::vector<RecordingDevice::Binding> simulationBindings{
        {"storageBuffer", 0, "Summitfall retained powder momentum"}, {"bytes", 1, "128"}, {"bytes", 3, "4"}};
    EXPECT_EQ(passes[0].bindings, simulationBindings) << "index 2 stays unbound";
    EXPECT_EQ(world.lastUniforms()[0].w, 1.0f);
    const auto& render = passes[1];
    EXPECT_EQ(render.label, "Summitfall mountain, clouds and powder");
    EXPECT_EQ(render.pipelines, (std::vector<std::string>{"Summitfall: vrama_summit_terrain_vertex",
                                                          "Summitfall: vrama_summit_sky_vertex",
                                                          "Summitfall: vrama_summit_dust_vertex"}));
    EXPECT_TRUE(has(render.commands, "draw triangle 3x1"));
    EXPECT_TRUE(has(render.commands, "drawIndexed triangle 147456x1"));
    // 0.55 × 4096 gives 2252 whole particles, and six vertices for each make 13512.
    EXPECT_TRUE(has(render.commands, "draw triangle 13512x1")) << "6 × 0.55 × 4096 powder vertices";

    frame(world, input);
    EXPECT_EQ(world.lastUniforms()[0].w, 0.0f);
    VisualFrameInput simulationOnly = input;
    simulationOnly.simulationOnly = true;
    passes = frame(world, simulationOnly);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].kind, gpu::PassKind::compute);
}

TEST(RunWorldKicks, LaneCrossingsAndEventsFollowTheirRules)
{
    // One call to listen: the lane's level, the age of the last kick, and whether a kick is
    // expected. The steps depend on their order, since a crossing is judged against the lane of
    // the step before.
    struct Step {
        float lane;
        float pulseAge;
        bool kick;
    };
    // Lunar: an upward crossing of 0.3 with more than 1.8 since the last kick.
    const Step lunar[] = {{0.2f, 5.0f, false}, {0.5f, 5.0f, true},  {0.2f, 0.1f, false}, {0.6f, 1.0f, false},
                          {0.2f, 1.9f, false}, {0.31f, 1.9f, true}, {0.9f, 4.0f, false}};
    RunWorldKick kick;
    AudioFeaturesSnapshot audio;
    for (const Step& s : lunar) {
        // The arguments after the audio are the lane, the age of the last kick, the gap that must
        // have passed, and the current time, against which an event's capture time is judged.
        const auto heard = kick.listen(audio, s.lane, s.pulseAge, 1.8f, 10.0);
        EXPECT_EQ(heard.kickStrength.has_value(), s.kick) << "lane " << s.lane << ", age " << s.pulseAge;
        // A kick from the lane carries the lane's own level as its strength.
        if (heard.kickStrength) { EXPECT_EQ(*heard.kickStrength, s.lane); }
    }
    // Alpine: no gap.
    RunWorldKick alpine;
    // With a gap of minus infinity even an age of 0 is old enough, so each upward crossing counts;
    // the lane still has to fall back below 0.3 in between.
    EXPECT_TRUE(alpine.listen(audio, 0.5f, 0.0f, -INFINITY, 10.0).kickStrength);
    EXPECT_FALSE(alpine.listen(audio, 0.2f, 0.0f, -INFINITY, 10.0).kickStrength);
    EXPECT_TRUE(alpine.listen(audio, 0.4f, 0.0f, -INFINITY, 10.0).kickStrength);

    // Events: taken once, fresh within −0.02 … 0.2 s, strength capped at 1.5; the lane is ignored meanwhile.
    RunWorldKick events;
    // Captured at 9.9 and heard at 10.0, the event is 0.1 s old and so fresh. Its strength of 1.9
    // meets the cap and comes out as 1.5.
    AudioRhythmEvent e{.sequence = 4, .captureHostTime = 9.9, .strength = 1.9f, .lowFrequencyEvidence = 0.5f};
    audio.rhythmEvent = e;
    auto heard = events.listen(audio, 0.9f, 5.0f, 1.8f, 10.0);
    EXPECT_TRUE(heard.freshEvent);
    ASSERT_TRUE(heard.kickStrength);
    EXPECT_EQ(*heard.kickStrength, 1.5f);
    // The event is still in the snapshot but already consumed. The lane stands at 0.9 with an age
    // of 5.0, so a missing kick also shows that the lane is not used as a fallback while an event
    // is present.
    heard = events.listen(audio, 0.9f, 5.0f, 1.8f, 10.0);
    EXPECT_FALSE(heard.freshEvent) << "the same event is taken once";
    EXPECT_FALSE(heard.kickStrength);
    audio.rhythmEvent->sequence = 5;
    audio.rhythmEvent->captureHostTime = 9.7;   // 0.3 s old: stale
    heard = events.listen(audio, 0.0f, 5.0f, 1.8f, 10.0);
    EXPECT_FALSE(heard.freshEvent);
    audio.rhythmEvent->sequence = 6;
    audio.rhythmEvent->captureHostTime = 10.0;
    audio.rhythmEvent->lowFrequencyEvidence = 0.1f;   // fresh, but no low end: no kick
    heard = events.listen(audio, 0.0f, 5.0f, 1.8f, 10.0);
    EXPECT_TRUE(heard.freshEvent);
    EXPECT_FALSE(heard.kickStrength);
    // A stream interruption forgets the consumed sequence.
    audio.rhythmEvent->lowFrequencyEvidence = 0.6f;
    // The event keeps sequence 6, which was consumed a moment ago. Only the changed discontinuity
    // number lets it through again, as after a restarted stream that counts its events from the
    // beginning.
    audio.streamDiscontinuitySequence = 1;
    heard = events.listen(audio, 0.0f, 5.0f, 1.8f, 10.0);
    EXPECT_TRUE(heard.kickStrength);
}

TEST_F(RunWorldFrames, LunarKickStrikesTheCraterAheadOfTheRoute)
{
    RocheRunBackend world(device, VisualQualityTier::economy, std::nullopt, clock);
    world.reset(1);
    // Takes the run away from its start, so that the distance used below is one reached by
    // travelling.
    for (int i = 0; i < 30; ++i) frame(world, input);
    // Read before the kick's frame, because the crater is looked up from where the run stood
    // before that frame moved it on.
    const float before = world.distance();
    frame(world, withEvent(input, 1));
    EXPECT_EQ(world.pulseAge(), 0.0f);
    EXPECT_FLOAT_EQ(world.kickStrength(), 0.9f);
    const float d = before + 30.0f;
    // The kick does not land on the route itself: the point 30 ahead only selects the nearest
    // crater, whose centre and radius become the origin and radius of the pulse.
    const TerrainFeature f = nearestTerrainFeature({rocheRunRouteOffset(d), d}).feature;
    EXPECT_EQ(world.kickOrigin(), (Float2{f.x, f.y}));
    EXPECT_EQ(world.pulseRadius(), f.radius);
    // Row 6 of the uniforms hands the shaders the origin, the pulse age and the strength, in that
    // order.
    EXPECT_EQ(world.lastUniforms()[6], (Float4{f.x, f.y, 0.0f, 0.9f}));
    // A second event within 1.8 of scaled time is no kick.
    frame(world, withEvent(input, 2));
    EXPECT_GT(world.pulseAge(), 0.0f);
}

TEST_F(RunWorldFrames, LunarImpactsComeOnlyInTheMiddleChaptersInTheirPattern)
{
    // Runs a new world from just inside the given chapter, checks each impact as it appears and
    // returns the list of them. Frames must be few enough to stay within the chapter, which is
    // checked on every frame.
    auto runInChapter = [&](int chapter, VisualFrameInput in, int frames) {
        auto world = std::make_unique<RocheRunBackend>(device, VisualQualityTier::economy, std::nullopt, clock);
        world->reset(1);
        VisualMotionSnapshot snapshot = *world->motionSnapshot();
        // Just inside the chapter: the journey is kept as bars into its chapter list.
        const auto& chapters = ProceduralWorldCatalog::rocheRunChapters();
        double bars = 0.0;
        for (int c = 0; c < chapter; ++c) bars += chapters[size_t(c)].bars;
        // Bars and chapter index have to describe the same place, so both are set. For chapter 2
        // the bars are those of chapters 0 and 1 plus 0.05, which keeps the start clear of the
        // boundary.
        snapshot.journeyState.bars = bars + 0.05;
        snapshot.journeyState.chapterIndex = chapter;
        world->restore(snapshot);
        std::vector<std::pair<float, int>> spawns;   // distance at the spawn, cursor after it
        for (int i = 0; i < frames; ++i) {
            // The cursor before the frame is the number of the impact that the frame may add; the
            // lane, the reach and the slot below all derive from it.
            const int cursor = world->impactCursor();
            frame(*world, in);
            EXPECT_EQ(world->journeyState()->chapterIndex, chapter) << "the journey left the chapter under test";
            if (world->impactCursor() != cursor) {
                spawns.emplace_back(world->distance(), world->impactCursor());
                const int n = cursor;
                // Impacts 0, 1 and 2 look 65, 83 and 101 ahead, then the pattern repeats. Unlike
                // the kick, the search starts from the distance after the frame's step.
                const float d = world->distance() + float(n % 3) * 18.0f + 65.0f;
                const TerrainFeature f =
                    nearestTerrainFeature({rocheRunRouteOffset(d) + (n % 2 ? 24.0f : -24.0f), d}).feature;
                // The slots form a ring of eight, so impact 8 overwrites impact 0.
                const Float4 impact = world->impacts()[size_t(n % 8)];
                EXPECT_EQ(impact.x, f.x);
                EXPECT_EQ(impact.y, f.y);
                EXPECT_FLOAT_EQ(impact.z, -0.8f);
                // The strength grows with the first band and is capped at 1: a band of 0.6 gives
                // 0.68.
                EXPECT_FLOAT_EQ(impact.w, std::min(world->bands().x * 0.3f + 0.5f, 1.0f));
            }
        }
        return spawns;
    };

    // With activity and nothing else, an impact comes once the cooldown passes 14.
    const VisualFrameInput quiet = active(input);
    // 30 seconds of frames have room for two waits of 14, ending near 28, but not for a third.
    const auto forced = runInChapter(2, quiet, 60 * 30);
    ASSERT_EQ(forced.size(), 2u);
    // The arc's impact drive brings them as soon as 5.5 have passed.
    VisualFrameInput driven = quiet;
    driven.musicalDynamics.arcDrive = {0.0f, 0.0f, 0.9f, 0.0f};
    // 19 seconds hold three waits of 5.5, which end near 16.5; a fourth would need 22.
    const auto arcSpawns = runInChapter(4, driven, 60 * 19);
    EXPECT_EQ(arcSpawns.size(), 3u);
    // Guards the loop below, which indexes up to chapter 5.
    ASSERT_GE(ProceduralWorldCatalog::rocheRunChapters().size(), 6u);
    // Eight seconds are longer than the 5.5 the drive needs, so an empty list means that the
    // chapter itself holds impacts back.
    for (int chapter : {0, 1, 5}) EXPECT_TRUE(runInChapter(chapter, driven, 60 * 8).empty()) << "chapter " << chapter;
    // Nothing without activity.
    VisualFrameInput silent = input;
    silent.musicalDynamics.arcDrive = {0.0f, 0.0f, 0.9f, 0.0f};
    // Chapter 3 and 16 seconds would satisfy both the 5.5 and the 14 rule, which leaves the
    // missing activity as the reason for the empty list.
    EXPECT_TRUE(runInChapter(3, silent, 60 * 16).empty());
}

TEST_F(RunWorldFrames, CamerasNeverSinkBelowTheirFloors)
{
    // A restored camera below the ground is lifted onto the lunar floor at once.
    RocheRunBackend roche(device, VisualQualityTier::economy, std::nullopt, clock);
    roche.reset(1);
    VisualMotionSnapshot sunk = *roche.motionSnapshot();
    // In this slot y is the distance and z the speed; the camera slot below puts the camera on the
    // route at the same distance but 40 below zero.
    sunk.rocheMotion = Float4{0.0f, 400.0f, 24.0f, 20.0f};
    sunk.rocheCamera = Float4{rocheRunRouteOffset(400.0f), -40.0f, 400.0f, 0.0f};
    roche.restore(sunk);
    for (int i = 0; i < 120; ++i) {
        frame(roche, active(input));
        const float d = roche.distance(), v = roche.speed();
        float ground = -INFINITY;
        // Repeats the look-ahead of the camera's floor: at a speed of 24 the samples lie 0, 1.92,
        // 3.84 and 5.76 ahead on the route. The highest of them counts, so the camera is up before
        // a rise arrives.
        for (float k : {0.0f, 0.08f, 0.16f, 0.24f}) {
            const float e = d + k * v;
            ground = std::max(ground, roche.terrainHeight({rocheRunRouteOffset(e), e}, 0.0f, 0.0f));
        }
        const auto camera = roche.cameraPosition();
        ASSERT_GE(camera.y, ground + 2.8f - 1e-4f) << "frame " << i;
        // The camera may stand beside the route, so the ground under its own x needs the same
        // clearance.
        ASSERT_GE(camera.y, roche.terrainHeight({camera.x, d}, 0.0f, 0.0f) + 2.8f - 1e-4f);
        ASSERT_GE(camera.y, 2.8f);
        // The first frame must land on the floor itself. This rules out a camera that eases up
        // from -40 and spends some frames underground.
        if (i == 0) { EXPECT_NEAR(camera.y, std::max(ground, roche.terrainHeight({camera.x, d}, 0, 0)) + 2.8f, 1e-4f); }
    }

    // The alpine camera: five samples ahead, 5 above the highest.
    SummitfallBackend summit(device, VisualQualityTier::economy, std::nullopt, clock);
    summit.reset(1);
    VisualMotionSnapshot low = *summit.motionSnapshot();
    low.summitMotion = Float4{0.0f, 700.0f, 60.0f, 20.0f};   // racing towards a ramp
    // A camera height of 0 starts below the floor, so the first frame has to lift it.
    low.summitCamera = Float4{0.0f, 0.0f, 0.0f, 20.0f};
    summit.restore(low);
    for (int i = 0; i < 240; ++i) {
        frame(summit, input);
        const float d = summit.distance(), v = summit.speed();
        float ground = SummitfallBackend::mountainHeight(d);
        // With the ground at the current distance these make the five samples; at a speed of 60
        // they reach 2.4, 4.8, 7.2 and 10.8 ahead. They use the distance and speed left by the
        // frame just run.
        for (float k : {0.04f, 0.08f, 0.12f, 0.18f}) ground = std::max(ground, SummitfallBackend::mountainHeight(d + k * v));
        ASSERT_GE(summit.cameraHeight(), ground + 5.0f - 1e-3f) << "frame " << i;
        if (i == 0) {
            EXPECT_NEAR(summit.cameraHeight(), ground + 5.0f, 1e-3f);
        }
    }
}

TEST_F(RunWorldFrames, AlpineJumpsChargeOnlyInTheWindowAndLandingsRestartTheAge)
{
    // Puts a world at a distance with a speed of 42 and the camera 9 above the ground, higher than
    // the floor of 5, so the floor does not have to lift it at the start.
    auto startAt = [&](SummitfallBackend& world, float distance) {
        world.reset(1);
        VisualMotionSnapshot s = *world.motionSnapshot();
        s.summitMotion = Float4{0.0f, distance, 42.0f, 20.0f};
        s.summitCamera = Float4{SummitfallBackend::mountainHeight(distance) + 9.0f, 0.0f, 0.0f, 20.0f};
        world.restore(s);
    };
    SummitfallBackend world(device, VisualQualityTier::economy, std::nullopt, clock);

    // Segment 0 has no ramp (its hash is 0.187): inside its window nothing lifts or charges.
    startAt(world, 240.0f);
    for (int i = 0; i < 40; ++i) {
        // A new sequence for each frame, as a repeated one would be ignored and prove nothing
        // about the missing ramp.
        frame(world, withEvent(input, uint64_t(i + 1)));
        ASSERT_EQ(world.lastUniforms()[6].y, 0.0f) << "no lift without a ramp";
        ASSERT_EQ(world.jumpBoost(), 0.0f) << "no charge without a ramp";
    }

    // Segment 1 has a ramp; its take-off window opens near distance 769.
    startAt(world, 762.0f);
    frame(world, input);
    // These two check the premise: if the terrain or the pace changes and the run is no longer
    // inside the window, they fail before the charge is looked at.
    ASSERT_LT(SummitfallBackend::jumpWindow(world.distance()).position, 0.18f);
    ASSERT_GT(SummitfallBackend::jumpWindow(world.distance()).position, -0.12f);
    // A kick from the rhythm lane alone charges nothing.
    EXPECT_EQ(world.jumpBoost(), 0.0f);
    frame(world, withEvent(input, 90));
    // Row 0 holds the frame's scaled time step in z. The decay is worked out from it, so the test
    // does not repeat how the world scales time.
    const float step = world.lastUniforms()[0].z;
    // The kick's 0.9 is added and then decays within the same frame: with a step of 1/60 it leaves
    // about 0.873, and the next frame brings that to about 0.848.
    EXPECT_NEAR(world.jumpBoost(), 0.9f * std::exp(-1.8f * step), 1e-6f);
    const float charged = world.jumpBoost();
    frame(world, input);
    EXPECT_NEAR(world.jumpBoost(), charged * std::exp(-1.8f * world.lastUniforms()[0].z), 1e-6f) << "then it decays";

    // Fly over the ramp: the lift rises, falls, and the touch-down sets the landing age to 0.
    float highest = 0.0f;
    bool landed = false;
    // Stops at the touch-down, or after 600 frames, ten seconds, if none comes; landed then stays
    // false and fails the test.
    for (int i = 0; i < 600 && !landed; ++i) {
        // Taken before the frame so that a touch-down can be seen as a crossing: a lift above 0.2
        // before the frame and at most 0.2 after it.
        const float before = world.previousLift();
        frame(world, input);
        const float lift = world.lastUniforms()[6].y;
        highest = std::max(highest, lift);
        if (lift <= 0.2f && before > 0.2f) {
            EXPECT_EQ(world.landingAge(), 0.0f);
            // The age that restarts is also the one the shaders get, in row 3.
            EXPECT_EQ(world.lastUniforms()[3].w, 0.0f);
            landed = true;
        }
    }
    EXPECT_GT(highest, 5.0f);
    EXPECT_TRUE(landed);
    frame(world, input);
    EXPECT_GT(world.landingAge(), 0.0f);
}

TEST_F(RunWorldFrames, AlpineRunProgressReachesOneAt6800)
{
    SummitfallBackend world(device, VisualQualityTier::economy, std::nullopt, clock);
    world.reset(1);
    VisualMotionSnapshot s = *world.motionSnapshot();
    s.summitMotion = Float4{0.0f, 3400.0f, 42.0f, 20.0f};
    world.restore(s);
    frame(world, input);
    // Compared with the distance after the step, which has moved on a little from 3400, so the
    // value is slightly above 0.5.
    EXPECT_NEAR(world.lastUniforms()[7].x, world.distance() / 6800.0f, 1e-6f);
    s.summitMotion = Float4{0.0f, 6790.0f, 42.0f, 20.0f};
    world.restore(s);
    // One second at a speed near 42 covers far more than the 10 that are left.
    for (int i = 0; i < 60; ++i) frame(world, input);
    EXPECT_GT(world.distance(), 6800.0f);
    // Beyond the end the progress holds at exactly 1; it neither grows further nor starts again.
    EXPECT_EQ(world.lastUniforms()[7].x, 1.0f);
}

TEST_F(RunWorldFrames, RestoreTakesOnlyRecordBuffersOfTheRightLength)
{
    RocheRunBackend world(device, VisualQualityTier::economy, std::nullopt, clock);
    world.reset(1);
    const auto own = world.debris();
    VisualMotionSnapshot snapshot = *world.motionSnapshot();
    EXPECT_FALSE(snapshot.rocheDebris.has_value()) << "no records before a simulation pass";
    // An economy lunar world has 2048 records, so a buffer for 4096 does not fit. It is turned
    // down, and the world stays uninitialised and keeps its own buffer.
    snapshot.rocheDebris = device.makeBuffer(4096 * 48, gpu::StorageMode::private_, nullptr, "other");
    world.restore(snapshot);
    EXPECT_FALSE(world.initialized());
    EXPECT_EQ(world.debris(), own);

    auto matching = device.makeBuffer(2048 * 48, gpu::StorageMode::private_, nullptr, "handed over");
    snapshot.rocheDebris = matching;
    world.restore(snapshot);
    EXPECT_TRUE(world.initialized());
    EXPECT_EQ(world.debris(), own) << "records are copied in, the buffer is not shared";
    // Restore only notes the copy; the next frame carries it out as a blit ahead of the
    // simulation, which makes three passes instead of two. In any other order the simulation would
    // work on records not yet handed over.
    auto passes = frame(world, input);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].kind, gpu::PassKind::blit);
    EXPECT_TRUE(has(passes[0].commands, "copy handed over -> Roche Run retained rock and dust momentum"));
    // The copied records count as filled. A 1 here would make the simulation overwrite them in the
    // very frame that brought them.
    EXPECT_EQ(world.lastUniforms()[0].w, 0.0f);
    EXPECT_EQ(frame(world, input).size(), 2u) << "copied once";

    // Every other slot comes back; a missing pulse radius means 10.
    world.reset(1);
    VisualMotionSnapshot slots = *world.motionSnapshot();
    // The pulse age appears twice, as 0.7 in w here and as 0.25 in z of the cue, so the check
    // below can tell which one is used.
    slots.rocheMotion = Float4{3.0f, 120.0f, 30.0f, 0.7f};
    slots.rocheCue = Float4{4.0f, 5.0f, 0.25f, 1.1f};
    slots.rocheCamera = Float4{1.0f, 12.0f, 120.0f, 0.0f};
    slots.rochePulseRadius.reset();
    world.restore(slots);
    EXPECT_EQ(world.distance(), 120.0f);
    EXPECT_EQ(world.pulseAge(), 0.25f) << "the cue's pulse age wins over the motion's";
    EXPECT_EQ(world.kickOrigin(), (Float2{4.0f, 5.0f}));
    EXPECT_EQ(world.pulseRadius(), 10.0f);
    EXPECT_EQ(world.cameraPosition().y, 12.0f);
}

TEST_F(RunWorldFrames, FactoryBuildsOnlyTheRunWorldsAndPreparesTheirPipelines)
{
    ASSERT_EQ(runWorldIdentifiers().size(), 2u);
    EXPECT_EQ(runWorldIdentifiers()[0].rawValue(), "local.tolvik.velorama.visual.roche-run");
    EXPECT_EQ(runWorldIdentifiers()[1].rawValue(), "local.tolvik.velorama.visual.summitfall");
    auto roche = makeRunWorldBackend(device, ProceduralWorldCatalog::rocheRun(), VisualQualityTier::standard, std::nullopt, clock);
    ASSERT_TRUE(dynamic_cast<RocheRunBackend*>(roche.get()));
    EXPECT_TRUE(roche->requiresPresentationYFlip());
    auto summit = makeRunWorldBackend(device, ProceduralWorldCatalog::summitfall(), VisualQualityTier::economy, std::nullopt, clock);
    ASSERT_TRUE(dynamic_cast<SummitfallBackend*>(summit.get()));
    EXPECT_EQ(dynamic_cast<SummitfallBackend*>(summit.get())->count(), 1024);
    // For a world outside the two identifiers the factory returns null, so a caller has to test
    // the result before using it.
    EXPECT_FALSE(makeRunWorldBackend(device, ProceduralWorldCatalog::depthPointCloud(), VisualQualityTier::standard,
                                     std::nullopt, clock));

    GeneratedVisualPipelineSetBuilders builders;
    registerRunWorldPipelineSets(builders);
    ASSERT_TRUE(builders.rocheRun);
    ASSERT_TRUE(builders.summitfall);
    // A device of its own, because the worlds built above may have made pipelines on the fixture's
    // device, and those would hide a builder that makes none.
    RecordingDevice fresh;
    builders.rocheRun(fresh);
    builders.summitfall(fresh);
    const auto made = fresh.madePipelines();
    // Render pipelines are listed as the world's name and the vertex function, compute pipelines
    // by the function alone. The list is a sample, not the full set.
    for (const char* label : {"Roche Run: vrama_roche_sky_vertex", "Roche Run: vrama_roche_dust_vertex",
                              "vrama_roche_debris_update", "Summitfall: vrama_summit_terrain_vertex",
                              "vrama_summit_debris_update"})
        EXPECT_NE(std::find(made.begin(), made.end(), label), made.end()) << label;
}
