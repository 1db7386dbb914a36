/*
 * Checks the landscape and nebula point worlds in two ways: as command lists on a recording
 * device, and as pictures read back from a headless GL device. The recording tests build a
 * backend, give it cues or frames, and compare its counts, shared anchors, motion state and passes
 * with expected values. The picture tests send synthesised kicks or silence through the ring
 * buffer and the analyser into the frame input, then compare the last frames of separate worlds.
 * Anchors are cached outside the single backend, so cache keys begin with the device's registry ID
 * and the tests look only for entries of their own device.
 */
#include "audio/AudioAnalyzer.h"
#include "audio/PCMFloatRingBuffer.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/PictureStatistics.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/MusicalPointWorldBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

using namespace velorama;

namespace {

// Returned by reference, and the picture tests rely on it: they take the address as their
// parameter and compare it again when they name the cases, so two calls must give the same object.
const VisualSystemID& landscape() { return ProceduralWorldCatalog::depthPointCloud(); }
const VisualSystemID& nebula() { return ProceduralWorldCatalog::fiberNebula(); }

// The two details limit different things: `particles` caps the number of points and `geometry` the
// number of strands. Leaving `geometry` at full lets the quality tier alone decide the strands.
RenderSceneSettings detail(RenderDetail particles, RenderDetail geometry = RenderDetail::full)
{
    RenderSceneSettings settings;
    settings.particles = particles;
    settings.geometry = geometry;
    return settings;
}

// Copies the anchors out of the buffer's mapped memory, so the result stays valid after the
// backend is gone. The copy takes the buffer's full length, so that length must be a whole number
// of anchors; a remainder would write past the vector.
std::vector<MusicalPointAnchor> anchorsOf(const MusicalPointWorldBackend& world)
{
    const auto& buffer = *world.anchors();
    std::vector<MusicalPointAnchor> anchors(buffer.length() / sizeof(MusicalPointAnchor));
    std::memcpy(anchors.data(), buffer.contents(), buffer.length());
    return anchors;
}

// The world on a device that lists what it would draw.
struct RecordedWorld {
    // The queue is made from the device in its initialiser, so the device has to be declared
    // first; it is then also destroyed after the queue.
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("frames");
    ManualClock clock{700.0};

    std::shared_ptr<gpu::Texture> target(uint32_t width, uint32_t height)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height,
                                                                    gpu::textureUsageRenderTarget, "scene"));
    }

    // The frame time is fixed at 0, so a world moves here only by `dt`. The assertion at the end
    // leaves just this helper when it fails; the calling test goes on.
    void encode(MusicalPointWorldBackend& world, const VisualFrameInput& input,
                const std::shared_ptr<gpu::Texture>& target, double dt = 1.0 / 60.0)
    {
        auto buffer = queue->makeCommandBuffer("frame");
        world.encode(input, target, *buffer, 0.0, dt);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(5.0));
    }
};

} // namespace

TEST(MusicalPointWorld, CountsFollowTheLowerOfQualityAndDetail)
{
    using Q = VisualQualityTier;
    using D = RenderDetail;
    // The tier and the detail each allow a number and the smaller one wins: ultra alone gives
    // 32768 points, but medium detail holds it to 16384, while economy stays at 8192 even at full
    // detail.
    EXPECT_EQ(MusicalPointWorldBackend::pointCount(Q::ultra, D::medium), 16384);
    EXPECT_EQ(MusicalPointWorldBackend::pointCount(Q::economy, D::full), 8192);
    EXPECT_EQ(MusicalPointWorldBackend::pointCount(Q::high, D::full), 24576);
    EXPECT_EQ(MusicalPointWorldBackend::pointCount(Q::ultra, D::full), 32768);
    EXPECT_EQ(MusicalPointWorldBackend::fiberCount(Q::ultra, D::low), 32);
    EXPECT_EQ(MusicalPointWorldBackend::fiberCount(Q::standard, D::full), 48);
    EXPECT_EQ(MusicalPointWorldBackend::fiberCount(Q::ultra, D::high), 72);

    RecordedWorld recorded;
    // Particles at medium and geometry at high show that the limits do not mix: the points drop to
    // 16384 and the strands only to 72. At 48 bytes an anchor, the buffer takes 786432 bytes.
    MusicalPointWorldBackend world(recorded.device, nebula(), Q::ultra, detail(D::medium, D::high), recorded.clock);
    EXPECT_EQ(world.count(), 16384);
    EXPECT_EQ(world.strandCount(), 72);
    EXPECT_EQ(world.anchors()->length(), 16384u * 48u);
    EXPECT_EQ(world.anchors()->label(), "Stable musical point anchors");
}

// The constructor throws for an identifier it does not know, while the factory answers the same
// request with null. A refused construction must not leave anchors behind under this device's key.
TEST(MusicalPointWorld, AnotherWorldFailsAndLeavesNoCacheEntry)
{
    RecordedWorld recorded;
    try {
        MusicalPointWorldBackend world(recorded.device, VisualSystemID::geometry(), VisualQualityTier::high,
                                       detail(RenderDetail::full), recorded.clock);
        FAIL() << "built a point world for geometry";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "unknown point world");
    }
    // The colon ends the number, so device 1 does not match the keys of device 12. Searching
    // backwards from position 0 can match only at the start, which makes this a prefix test; keys
    // of other devices may be present and pass.
    const std::string device = std::to_string(recorded.device.registryID()) + ":";
    for (const auto& key : MusicalPointWorldBackend::anchorCacheKeys()) EXPECT_NE(key.rfind(device, 0), 0u) << key;

    EXPECT_EQ(makeMusicalPointWorldBackend(recorded.device, VisualSystemID::geometry(), VisualQualityTier::high,
                                           detail(RenderDetail::full), recorded.clock),
              nullptr);
    // The retired attractor identifier lands on the landscape.
    const VisualSystemID retired{"local.tolvik.velorama.visual.reactive-attractor"};
    auto made = makeMusicalPointWorldBackend(recorded.device, retired, VisualQualityTier::economy,
                                             detail(RenderDetail::low), recorded.clock);
    ASSERT_NE(made, nullptr);
    // The cast is to a reference, so a backend of another type throws here instead of giving a
    // null pointer to read from. Style 0 is the landscape.
    EXPECT_EQ(dynamic_cast<MusicalPointWorldBackend&>(*made).style(), 0);
    EXPECT_EQ(musicalPointWorldIDs(), (std::unordered_set<VisualSystemID>{landscape(), nebula()}));
}

// The cache holds one entry for a device and style. Equal sizes share its buffer, and a new size
// takes the entry's place, while the older backends keep the anchors they were built with.
TEST(MusicalPointWorld, BackendsOfOneSizeShareAnchorsAndAnotherSizeReplacesThem)
{
    RecordedWorld recorded;
    const auto settings = detail(RenderDetail::medium);
    MusicalPointWorldBackend first(recorded.device, landscape(), VisualQualityTier::ultra, settings, recorded.clock);
    MusicalPointWorldBackend second(recorded.device, landscape(), VisualQualityTier::ultra, settings, recorded.clock);
    EXPECT_EQ(first.anchors(), second.anchors());
    // The key is made of device, style, points and strands. Ultra with medium particles gives
    // 16384 points, and full geometry leaves the tier's 96 strands, which are part of the
    // landscape's key as well.
    const auto firstKey = MusicalPointWorldBackend::anchorKey(recorded.device.registryID(), 0, 16384, 96);
    EXPECT_EQ(MusicalPointWorldBackend::cachedAnchors(firstKey), first.anchors());

    // The nebula keeps its own entry; a landscape of another size drops the first.
    MusicalPointWorldBackend fibers(recorded.device, nebula(), VisualQualityTier::ultra, settings, recorded.clock);
    // Economy brings this landscape down to 8192 points and 32 strands, so its key differs from
    // the first one. The nebula's entry has style 2 and must survive the replacement.
    MusicalPointWorldBackend third(recorded.device, landscape(), VisualQualityTier::economy, settings, recorded.clock);
    EXPECT_NE(third.anchors(), first.anchors());
    EXPECT_EQ(MusicalPointWorldBackend::cachedAnchors(firstKey), nullptr);
    EXPECT_EQ(MusicalPointWorldBackend::cachedAnchors(
                  MusicalPointWorldBackend::anchorKey(recorded.device.registryID(), 0, 8192, 32)),
              third.anchors());
    EXPECT_EQ(MusicalPointWorldBackend::cachedAnchors(
                  MusicalPointWorldBackend::anchorKey(recorded.device.registryID(), 2, 16384, 96)),
              fibers.anchors());
}

TEST(MusicalPointWorld, AnchorsMatchTheirLayouts)
{
    RecordedWorld recorded;
    MusicalPointWorldBackend fibers(recorded.device, nebula(), VisualQualityTier::economy, detail(RenderDetail::full),
                                    recorded.clock);
    const auto woven = anchorsOf(fibers);
    ASSERT_EQ(woven.size(), 8192u);
    // The samples include both sides of the wrap from strand 31 to strand 0 and both ends of the
    // buffer. Anchor 4097 is 128 × 32 + 1, so it belongs to strand 1.
    for (size_t i : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(4097), size_t(8191)}) {
        EXPECT_EQ(woven[i].assembled.x, float(i % 32)) << i;
        // Exact comparison works because dividing by 8192, a power of two, loses nothing in a
        // float for these indices.
        EXPECT_EQ(woven[i].detail.w, float(i) / 8192.0f) << i;
        // The released place is a ring around the y axis with a radius from 5 to 11. The small
        // margins only take up the rounding of the square root.
        const float r = std::hypot(woven[i].released.x, woven[i].released.z);
        EXPECT_GE(r, 5.0f - 1e-4f);
        EXPECT_LE(r, 11.0f + 1e-4f);
    }

    // Numbers printed by tests/visuals/reference/motion_reference.py.
    MusicalPointWorldBackend ground(recorded.device, landscape(), VisualQualityTier::economy, detail(RenderDetail::full),
                                    recorded.clock);
    const auto spread = anchorsOf(ground);
    struct Expected {
        size_t index;
        std::array<float, 10> values;   // assembled xyz, released xyz, detail xyzw
    };
    // The last column is the anchor's index over the count: 1 / 8192 is 0.00012207 and 8191 / 8192
    // is 0.99987793. A change of the count therefore changes these rows too.
    const Expected expected[] = {
        {0, {31.9921875f, 0, 41.2109375f, 1.42798185f, 2.26158762f, 8.92182255f, 0.95703125f, 0.580078125f, 0.4296875f, 0}},
        {1, {-26.796875f, 0, 79.2871094f, 0.809948981f, 2.06038332f, 9.07710934f, 0.1171875f, 0.852050781f,
             0.19140625f, 0.000122070312f}},
        {8191, {-20.3369141f, 0, -30.703125f, -0.860015035f, 7.40020895f, -0.082971707f, 0.209472656f, 0.06640625f,
                0.868164062f, 0.99987793f}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.index);
        const MusicalPointAnchor& a = spread[e.index];
        const float actual[10] = {a.assembled.x, a.assembled.y, a.assembled.z, a.released.x, a.released.y,
                                  a.released.z,  a.detail.x,    a.detail.y,    a.detail.z,   a.detail.w};
        // The attractor runs 16,782 steps before the last anchor: allow its rounding to drift.
        const float tolerance = e.index < 8 ? 1e-4f : 2e-2f;
        // Entries 3 to 5 are the released place and get the looser tolerance, because each step of
        // the attractor builds on the rounding of the one before. The others must match within
        // 0.00001 even for the last anchor.
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(actual[k], e.values[size_t(k)], k >= 3 && k < 6 ? tolerance : 1e-5f) << k;
        EXPECT_EQ(a.assembled.w, 1.0f);
        EXPECT_EQ(a.released.w, 1.0f);
    }
}

// A signature goes into the slot under the cursor, which then moves on. The state also keeps the
// newest one by itself, so both copies are checked.
TEST(MusicalPointWorld, CuesWriteSignaturesOnlyForImpactAndRelease)
{
    RecordedWorld recorded;
    MusicalPointWorldBackend world(recorded.device, nebula(), VisualQualityTier::economy, detail(RenderDetail::low),
                                   recorded.clock);
    world.reset(visualWorldSeed(nebula()));
    // The remainder lies between 0 and 10006, so the state's seed is at least 0 and below 1
    // however large the world's seed is.
    EXPECT_EQ(world.state().seed, float(visualWorldSeed(nebula()) % 10007) / 10007.0f);
    // A copy, not a reference: the triggers below change the world's state, and this must keep the
    // values from right after the reset.
    const ProceduralMotionState fresh = world.state();

    world.trigger(PerformanceArcState::peak);
    EXPECT_EQ(world.state(), fresh);

    world.trigger(PerformanceArcState::release);
    EXPECT_EQ(world.state().signature.strength, 0.5f);
    EXPECT_EQ(world.state().signature.kind, 2.0f);
    EXPECT_EQ(world.state().signature.age, 0.0f);
    // A slot holds age, strength, kind and token in that order. A release starts at age 0 with
    // half strength and kind 2; an impact has full strength and kind 1.
    EXPECT_EQ(world.state().signatures[0], (Float4{0.0f, 0.5f, 2.0f, world.state().signatureToken}));
    EXPECT_EQ(world.state().signatureCursor, 1);

    world.trigger(PerformanceArcState::impact);
    EXPECT_EQ(world.state().signatures[1].y, 1.0f);
    EXPECT_EQ(world.state().signatures[1].z, 1.0f);
    // Different tokens keep two signatures apart even when their ages are equal, as they are here
    // with no frame between them.
    EXPECT_NE(world.state().signatures[1].w, world.state().signatures[0].w);
    EXPECT_EQ(world.state().pulses, fresh.pulses);   // cues do not pulse this world
}

TEST(MusicalPointWorld, FramesDrawTheMiddleLayerThenThePointsIntoTheirOwnDepth)
{
    RecordedWorld recorded;
    VisualFrameInput input;
    input.systemID = landscape();
    MusicalPointWorldBackend world(recorded.device, landscape(), VisualQualityTier::economy, detail(RenderDetail::low),
                                   recorded.clock);
    MusicalPointWorldBackend fibers(recorded.device, nebula(), VisualQualityTier::standard, detail(RenderDetail::full),
                                    recorded.clock);
    auto target = recorded.target(64, 36);

    // Simulation only: the state moves, nothing is drawn and no depth is made.
    input.simulationOnly = true;
    // Taken before the frame as a plain number, so that the comparison sees the old time and not
    // the advanced one.
    const float before = world.state().time;
    recorded.encode(world, input, target);
    EXPECT_GT(world.state().time, before);
    EXPECT_GT(world.motion().worldAge(), 0.0f);
    EXPECT_TRUE(recorded.device.passes().empty());
    EXPECT_EQ(world.depthTexture(), nullptr);

    input.simulationOnly = false;
    recorded.encode(world, input, target);
    input.systemID = nebula();
    // Both worlds record on one device, so the list has the landscape's pass first and the
    // nebula's second. The simulation-only frame before them added nothing to it.
    recorded.encode(fibers, input, target);
    const auto passes = recorded.device.passes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].label, "Living Particle Landscape");
    EXPECT_EQ(passes[1].label, "Fiber Nebula");
    EXPECT_EQ(passes[0].depthTarget, "Velorama Point World Depth");
    // Keeps pipeline changes and draws in their recorded order and drops other commands, so the
    // check fails when a layer moves, but not when some binding is added.
    auto draws = [](const gpu::RecordingDevice::Pass& pass) {
        std::vector<std::string> lines;
        for (const auto& c : pass.commands)
            if (c.rfind("draw", 0) == 0 || c.rfind("pipeline", 0) == 0) lines.push_back(c);
        return lines;
    };
    EXPECT_EQ(draws(passes[0]),
              (std::vector<std::string>{"pipeline musical terrain", "draw triangle 73728x1", "pipeline musical background",
                                        "draw triangle 3x1", "pipeline musical points", "draw point 8192x1"}));
    // Full geometry on the standard tier gives 48 strands, so 36864 vertices are 768 for each
    // strand, or 256 triangles. The point draw follows the tier as well, with 16384 points.
    EXPECT_EQ(draws(passes[1]),
              (std::vector<std::string>{"pipeline musical background", "draw triangle 3x1", "pipeline musical fibers",
                                        "draw triangle 36864x1", "pipeline musical points", "draw point 16384x1"}));
    // Counts uploads of exactly 304 bytes at one binding. That size is expected at index 0 in both
    // passes, so only the index tells the landscape's own record apart.
    const auto bytes = [&](size_t pass, uint32_t index) {
        return std::count(passes[pass].bindings.begin(), passes[pass].bindings.end(),
                          gpu::RecordingDevice::Binding{"bytes", index, "304"});
    };
    EXPECT_GE(bytes(0, 0), 1);
    EXPECT_GE(bytes(0, MusicalPointWorldBackend::landscapeFrameIndex), 1);   // the landscape's frame record
    EXPECT_GE(bytes(1, 0), 1);
    EXPECT_EQ(bytes(1, MusicalPointWorldBackend::landscapeFrameIndex), 0);

    // The depth texture follows the target's size only.
    const auto depth = world.depthTexture();
    recorded.encode(world, input, target);
    EXPECT_EQ(world.depthTexture(), depth);
    recorded.encode(world, input, recorded.target(80, 45));
    EXPECT_NE(world.depthTexture(), depth);
    EXPECT_EQ(world.depthTexture()->width(), 80u);
}

// One impact and a single step of half a second are enough: the expected values are worked out
// from the age the state really reached, not from the step.
TEST(MusicalPointWorld, LandscapeFrameRecordSpreadsEachSignatureFrontFromTheFocus)
{
    RecordedWorld recorded;
    MusicalPointWorldBackend world(recorded.device, landscape(), VisualQualityTier::economy,
                                   detail(RenderDetail::low), recorded.clock);
    world.reset(visualWorldSeed(landscape()));
    world.trigger(PerformanceArcState::impact);
    VisualFrameInput input;
    input.systemID = landscape();
    recorded.encode(world, input, recorded.target(32, 18), 0.5);

    // Read after the frame, when the age has moved on from 0. Slot 0 is the one the impact has
    // just filled, because the reset put the cursor back to the start.
    const Float4 signature = world.state().signatures[0];
    ASSERT_GT(signature.x, 0.0f);
    // The record keeps the distance multiplied by `focus.z`, so the check divides it out. An age
    // of 0.5 with a token of 0.5 gives 0.5 × 14 × 1.0 = 7 units.
    const auto& frame = world.lastLandscapeFrame();
    // A front travels 14 units a second, scaled by its token, and fades with its age.
    EXPECT_NEAR(frame.frontPlaces[0].x / frame.focus.z, signature.x * 14.0f * (0.8f + 0.4f * signature.w), 1e-3f);
    // An impact has strength 1, so only the fade shows in the value. At an age of 0.5 the front
    // would still have about 0.80, while the quicker flash below would be down to 0.33.
    EXPECT_NEAR(frame.frontStrengths[0].x, std::exp(-0.45f * signature.x), 1e-5f);
    EXPECT_NEAR(frame.points.x, std::exp(-2.2f * signature.x), 1e-5f);   // the flash
    // Empty slots light nothing.
    EXPECT_EQ(frame.frontStrengths[0].y + frame.frontStrengths[0].z + frame.frontStrengths[0].w, 0.0f);
    // Each of these vectors holds four slots, so the second one covers slots 4 to 7, which a
    // single impact leaves empty.
    EXPECT_EQ(frame.frontStrengths[1], Float4{});
    // The fronts spread from 16 units ahead of the eye.
    const auto& lanes = world.lastUniforms().lanes;
    // The focus is a place on the ground plane: its x and y hold the world's x and z. Height plays
    // no part in it.
    EXPECT_NEAR(frame.focus.x, lanes[7].x + 16.0f * lanes[10].x, 1e-4f);
    EXPECT_NEAR(frame.focus.y, lanes[7].z + 16.0f * lanes[10].z, 1e-4f);
}

TEST(MusicalPointWorld, RestoreTakesTheProceduralStateOnlyWhenTheSnapshotHasOne)
{
    RecordedWorld recorded;
    MusicalPointWorldBackend world(recorded.device, landscape(), VisualQualityTier::economy, detail(RenderDetail::low),
                                   recorded.clock);
    world.reset(visualWorldSeed(landscape()));
    world.trigger(PerformanceArcState::impact);
    auto snapshot = world.motionSnapshot();
    ASSERT_TRUE(snapshot->procedural.has_value());
    EXPECT_EQ(*snapshot->procedural, world.state());

    // A second world with the same seed differs from the first only by the impact, so its cursor
    // shows whether the procedural state was taken over.
    MusicalPointWorldBackend next(recorded.device, landscape(), VisualQualityTier::economy, detail(RenderDetail::low),
                                  recorded.clock);
    next.reset(visualWorldSeed(landscape()));
    // A copy, because the state is removed from it, and the untouched snapshot is needed for the
    // full restore afterwards.
    VisualMotionSnapshot withoutState = *snapshot;
    withoutState.procedural.reset();
    next.restore(withoutState);
    EXPECT_EQ(next.state().signatureCursor, 0);
    next.restore(*snapshot);
    EXPECT_EQ(next.state(), world.state());
}

namespace {

// Both worlds on llvmpipe at 160 × 90, fed by the real analyser.
class PointWorldPictures : public ::testing::TestWithParam<const VisualSystemID*> {
protected:
    static constexpr uint32_t width = 160, height = 90;
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        queue = device->makeCommandQueue("pictures");
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "scene"));
    }

    // Work may still be running when a test stops early, so the queue is drained before the target
    // and the device go. The queue is null if the setup failed before making it.
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // A fixed seed for each world makes its start the same in every test, so a difference between
    // two pictures comes from the sound or the restored snapshot.
    std::unique_ptr<MusicalPointWorldBackend> makeWorld()
    {
        auto world = std::make_unique<MusicalPointWorldBackend>(*device, *GetParam(), VisualQualityTier::economy,
                                                                detail(RenderDetail::low), clock);
        world->reset(visualWorldSeed(*GetParam()));
        return world;
    }

    // Kicks at 120 BPM (or silence) through the analyser, one display frame per
    // 1/60 s, for `frames` frames; returns the last picture as floats.
    std::vector<float> play(MusicalPointWorldBackend& world, bool kicks, int frames)
    {
        // Ring and analyser are new in each call, so nothing heard in an earlier run reaches this
        // one. The clock is shared and simply runs on.
        auto ring = std::make_shared<PCMFloatRingBuffer>();
        AudioAnalyzer analyzer(ring, rate, clock);
        const int perFrame = int(rate / 60.0);
        VisualFrameInput input;
        input.systemID = *GetParam();
        input.intensity = 0.9f;
        int64_t sample = 0;
        std::vector<float> block(size_t(perFrame), 0.0f);
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < perFrame; ++i, ++sample) {
                // The offset moves the first kick to sample 3000. A run of 4 frames has 3200
                // samples, so it gets only the first 200 of that kick, in its last frame; a run of
                // 60 frames has a second kick at sample 27000.
                const int64_t into = (sample + 21000) % 24000;   // the last kick lands just before the end
                const double t = double(into) / rate;
                // The phase is the integral of a falling pitch, 150 Hz at the start and 50 Hz
                // after 0.12 s. That is the 5760 samples a kick lasts, at whose end the level is
                // down from 0.8 to about 0.02.
                const double phase = 2.0 * std::numbers::pi * (150.0 * t - 100.0 / 0.12 * t * t / 2.0);
                block[size_t(i)] = kicks && into < 5760 ? float(0.8 * std::exp(-t * 30.0) * std::sin(phase)) : 0.0f;
            }
            // The block is stamped with the time of its first sample, and the clock moves on
            // before the write, so the analyser runs at the block's end.
            const double first = clock.now();
            clock.advance(1.0 / 60.0);
            EXPECT_TRUE(ring->write(block.data(), perFrame, first, rate));
            analyzer.runAvailable();
            input.audio = analyzer.latestSnapshot();
            auto buffer = queue->makeCommandBuffer("frame");
            world.encodeFixedStepFrame(input, target, *buffer, double(f) / 60.0, 1.0 / 60.0);
            buffer->commit();
            EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        }
        const auto bytes = device->readPixels(*target);
        std::vector<float> rgb;
        rgb.reserve(width * height * 3);
        for (size_t p = 0; p < size_t(width) * height; ++p)
            for (size_t c = 0; c < 3; ++c) {
                // A pixel has 8 bytes, four halves, and the fourth is left out. The blue of pixel
                // 1 is at byte 1 × 8 + 2 × 2 = 12; copying the bytes avoids reading them through a
                // pointer of the wrong type.
                uint16_t h;
                std::memcpy(&h, bytes.data() + p * 8 + c * 2, 2);
                rgb.push_back(velorama::testing::halfToFloat(h));
            }
        return rgb;
    }

    // With VELORAMA_PICTURE_DIR set, keeps the picture as a PPM, upright as presented.
    void save(const std::vector<float>& rgb, const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_PICTURE_DIR");
        if (!folder) return;
        // Takes what follows the last dot of the identifier. Without a dot the search gives the
        // largest index, adding 1 wraps it to 0, and the whole identifier is used.
        const std::string slug = GetParam()->rawValue().substr(GetParam()->rawValue().rfind('.') + 1);
        std::ofstream out(std::string(folder) + "/" + slug + "-" + name + ".ppm", std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = rgb[(size_t(height - 1 - y) * width + x) * 3 + size_t(c)];
                    // Compresses the open range of light into 0 to 1 and then applies the display
                    // gamma: a value of 1 becomes 0.5, then about 0.73, and is stored as 186.
                    const float mapped = std::pow(std::clamp(v / (1.0f + v), 0.0f, 1.0f), 1.0f / 2.2f);
                    out.put(char(uint8_t(mapped * 255.0f + 0.5f)));
                }
    }

    // Standard deviation of the luminance: a flat picture has none.
    static double contrast(const std::vector<float>& rgb)
    {
        const velorama::testing::LuminanceSummary summary = velorama::testing::summariseLuminance(rgb);
        EXPECT_TRUE(summary.finite);
        return summary.spread;
    }

    ManualClock clock{900.0};
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;
};

} // namespace

TEST_P(PointWorldPictures, KicksAndSilenceLookClearlyDifferent)
{
    auto quiet = makeWorld();
    const auto silence = play(*quiet, false, 60);
    auto driven = makeWorld();
    const auto kicks = play(*driven, true, 60);
    save(silence, "silence");
    save(kicks, "kicks");
    EXPECT_GT(contrast(silence), 0.005);
    EXPECT_GT(contrast(kicks), 0.005);
    EXPECT_GT(velorama::testing::meanAbsoluteDifference(silence, kicks), 0.01);
    // The sequence is empty until an event has arrived, and an empty one counts as 0 here. The
    // check shows that the kicks reached the world as events and not only as levels.
    EXPECT_GT(driven->state().lastEventSequence.value_or(0), 0u);
}

TEST_P(PointWorldPictures, JourneyChaptersLookDifferent)
{
    std::vector<float> pictures[2];
    for (int chapter : {0, 2}) {
        auto world = makeWorld();
        // Starts from the new world's own snapshot, so only the journey differs between the two
        // runs. The third chapter begins after 8 + 8 = 16 bars, and half of its 12 makes 22.
        VisualMotionSnapshot snapshot = *world->motionSnapshot();
        // Chapters of 8, 8, 12 … bars: halfway through the first and the third.
        snapshot.journeyState.bars = chapter == 0 ? 4.0 : 22.0;
        snapshot.journeyState.chapterIndex = chapter;
        snapshot.journeyState.chapterProgress = 0.5f;
        world->restore(snapshot);
        // Chapters 0 and 2 go to places 0 and 1. Only four frames are played, so the journey stays
        // close to the bar it was set to.
        pictures[chapter / 2] = play(*world, true, 4);
        save(pictures[chapter / 2], "chapter" + std::to_string(chapter));
    }
    EXPECT_GT(velorama::testing::meanAbsoluteDifference(pictures[0], pictures[1]), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Worlds, PointWorldPictures, ::testing::Values(&landscape(), &nebula()),
                         [](const auto& info) { return info.param == &landscape() ? "Landscape" : "Nebula"; });
