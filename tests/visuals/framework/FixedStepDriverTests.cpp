#include "ControlledFenceDevice.h"
#include "StepRecordingBackend.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "visuals/framework/VisualSimulationDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace velorama;
using velorama::testing::ControlledFenceDevice;
using velorama::testing::StepRecordingBackend;

namespace {

constexpr double step = 1.0 / 60.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

AudioRhythmEvent event(uint64_t sequence, double captured)
{
    AudioRhythmEvent e;
    e.sequence = sequence;
    e.captureHostTime = captured;
    e.strength = 0.8f;
    return e;
}

// One world on a device that runs nothing, driven frame by frame.
class FixedStepDriving : public ::testing::Test {
protected:
    void SetUp() override
    {
        input.sceneMotion = 0.25f;   // motion speed 1
        target = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 64, 48,
                                                                      gpu::textureUsageRenderTarget, "scene"));
    }

    // Runs one display frame and spells out what it did: per step "D" (a draw
    // that does not advance), "s" (simulation only) or "S" (drawn step), "C" for
    // a copy of the retained frame, "r" when the frame was retained.
    std::string frame(double delta)
    {
        const size_t before = world.steps.size();
        if (std::isfinite(delta) && delta > 0) time += delta;
        auto buffer = queue->makeCommandBuffer();
        world.encodeFixedStepFrame(input, target, *buffer, time, delta);
        std::string spelled;
        for (size_t i = before; i < world.steps.size(); ++i) {
            const auto& s = world.steps[i];
            spelled += s.deltaTime == 0.0 ? 'D' : s.simulationOnly ? 's' : 'S';
        }
        for (const auto& pass : buffer->passes()) {
            if (pass.label == "show retained simulation frame") spelled += 'C';
            if (pass.label == "retain simulation frame") spelled += 'r';
        }
        buffer->commit();
        queue->poll();
        return spelled;
    }

    void TearDown() override { queue->waitUntilIdle(1.0); }

    const VisualSimulationDriver& driver() const { return *world.simulationDriver(); }

    ManualClock clock{1000.0};
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("frames");
    StepRecordingBackend world{device, clock};
    std::shared_ptr<gpu::Texture> target;
    VisualFrameInput input;
    double time = 10.0;
};

TEST_F(FixedStepDriving, DisplayRatesRunSixtyStepsPerSecondAndCopyBetween)
{
    struct Case {
        const char* rate;
        double delta;
        std::vector<std::string> frames;   // after a first frame with delta 0
    };
    const Case cases[] = {
        {"60 Hz", 1.0 / 60.0, {"Sr", "Sr", "Sr", "Sr"}},
        {"30 Hz", 1.0 / 30.0, {"sSr", "sSr", "sSr"}},
        {"120 Hz", 1.0 / 120.0, {"C", "Sr", "C", "Sr", "C", "Sr"}},
        {"240 Hz", 1.0 / 240.0, {"C", "C", "C", "Sr", "C", "C", "C", "Sr"}},
        {"20 Hz", 1.0 / 20.0, {"ssSr", "ssSr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        world.reset(1);
        EXPECT_EQ(frame(0.0), "Dr");
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(frame(c.delta), c.frames[i]) << "frame " << i + 1;
    }
}

TEST_F(FixedStepDriving, EveryDisplayRateSimulatesSixtyStepsPerSecond)
{
    for (int rate : {24, 30, 48, 50, 59, 60, 72, 75, 90, 100, 120, 144, 165, 240}) {
        SCOPED_TRACE(rate);
        world.reset(1);
        world.steps.clear();
        for (int i = 0; i < rate; ++i) frame(1.0 / rate);
        int advancing = 0;
        for (const auto& s : world.steps) advancing += s.deltaTime > 0 ? 1 : 0;
        EXPECT_EQ(advancing, 60);
    }
}

TEST_F(FixedStepDriving, StepTimesLieOneScaledStepApartEndingAtTheRemainder)
{
    input.sceneMotion = 0.5f;   // motion speed 2
    ASSERT_FLOAT_EQ(input.motionSpeedMultiplier(), 2.0f);
    frame(0.0);
    world.steps.clear();

    // 0.045 s owes 2 steps and leaves 0.045 − 2/60 behind.
    frame(0.045);
    const double remainder = 0.045 - 2.0 / 60.0;
    ASSERT_EQ(world.steps.size(), 2u);
    EXPECT_NEAR(world.steps[0].time, time - (step + remainder) * 2.0, 1e-9);
    EXPECT_NEAR(world.steps[1].time, time - remainder * 2.0, 1e-9);
    EXPECT_EQ(world.steps[0].deltaTime, step);
    EXPECT_EQ(world.steps[1].deltaTime, step);
    EXPECT_NEAR(driver().accumulator(), remainder, 1e-12);

    // No step due: a draw that does not advance, at time − owed × speed.
    world.reset(1);
    world.steps.clear();
    frame(0.01);
    ASSERT_EQ(world.steps.size(), 1u);
    EXPECT_EQ(world.steps[0].deltaTime, 0.0);
    EXPECT_NEAR(world.steps[0].time, time - 0.01 * 2.0, 1e-9);
}

TEST_F(FixedStepDriving, LongDeltasDropWhatIsOwedAndBadDeltasAddNothing)
{
    EXPECT_EQ(frame(0.0), "Dr");
    EXPECT_EQ(frame(1.0 / 120.0), "C");
    EXPECT_NEAR(driver().accumulator(), 1.0 / 120.0, 1e-12);

    // Negative and not-a-number deltas neither add nor reset.
    for (double bad : {-0.5, -1e-9, nan}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(frame(bad), "C");
        EXPECT_NEAR(driver().accumulator(), 1.0 / 120.0, 1e-12);
    }

    // Above 0.25 s (infinity included) the owed time is dropped, not caught
    // up: the frame takes one step and owes nothing after it.
    for (double stall : {0.3, 5.0, infinity}) {
        SCOPED_TRACE(stall);
        EXPECT_EQ(frame(stall), "Sr");
        EXPECT_EQ(driver().accumulator(), 0.0);
        EXPECT_EQ(frame(1.0 / 120.0), "C");
    }

    // Frames that each take longer than the limit still move the world.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(0.4), "Sr");

    // Exactly 0.25 s is caught up: 15 steps, all but the last simulation-only.
    EXPECT_EQ(frame(0.25), "ssssssssssssssSr");
}

TEST_F(FixedStepDriving, LongDeltaWithoutRetainedFrameTakesOneStep)
{
    EXPECT_EQ(frame(0.3), "Sr");
    EXPECT_EQ(driver().accumulator(), 0.0);
}

TEST_F(FixedStepDriving, ResizedTargetIsDrawnUntilARetainedFrameFitsAgain)
{
    frame(0.0);
    EXPECT_EQ(frame(1.0 / 120.0), "C");
    target = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 32, 32,
                                                                  gpu::textureUsageRenderTarget, "resized"));
    EXPECT_EQ(frame(1.0 / 120.0), "Sr");
    EXPECT_EQ(driver().cachedFrame()->width(), 32u);
    EXPECT_EQ(frame(1.0 / 120.0), "C");

    // The same size in another format is no fit either.
    target = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 32, 32,
                                                                  gpu::textureUsageRenderTarget, "other format"));
    EXPECT_EQ(frame(0.0), "Dr");
    EXPECT_EQ(frame(0.0), "C");
}

TEST_F(FixedStepDriving, CopiesOfTheRetainedFrameWaitForImageStoresAndDraws)
{
    frame(0.0);
    frame(1.0 / 120.0);   // shows the retained frame
    const uint32_t needed = gpu::barrierShaderImage | gpu::barrierTextureUpdate | gpu::barrierFramebuffer;
    int copies = 0;
    for (const auto& pass : device.passes()) {
        if (pass.label != "retain simulation frame" && pass.label != "show retained simulation frame") continue;
        ++copies;
        SCOPED_TRACE(pass.label);
        ASSERT_EQ(pass.commands.size(), 2u);
        ASSERT_EQ(pass.commands[0].rfind("barrier ", 0), 0u) << "the copy comes first: " << pass.commands[0];
        const uint32_t barriers = uint32_t(std::stoul(pass.commands[0].substr(8)));
        EXPECT_EQ(barriers & needed, needed);
    }
    EXPECT_EQ(copies, 2);
}

TEST_F(FixedStepDriving, SimulationOnlyFramesStepButRetainNothing)
{
    input.simulationOnly = true;
    EXPECT_EQ(frame(1.0 / 30.0), "ss");
    EXPECT_EQ(driver().cachedFrame(), nullptr);
    input.simulationOnly = false;
    EXPECT_EQ(frame(1.0 / 120.0), "Dr");
}

// A world that draws a picture of its own leaves the target alone: its picture
// stands between steps, so nothing is copied to keep it or to show it; once
// it draws into the target again, the target is kept as before.
TEST_F(FixedStepDriving, AWorldThatLeavesTheTargetAloneIsNeitherRetainedNorShown)
{
    world.ownPicture = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 32, 24,
                                                                            gpu::textureUsageRenderTarget, "own"));
    EXPECT_EQ(frame(0.0), "D");
    for (const char* expected : {"", "S", "", "S"}) EXPECT_EQ(frame(1.0 / 120.0), expected);
    EXPECT_EQ(frame(1.0 / 30.0), "sS");

    world.ownPicture.reset();
    EXPECT_EQ(frame(1.0 / 120.0), "") << "its own picture stands until the next drawn step";
    EXPECT_EQ(frame(1.0 / 120.0), "Sr");
    EXPECT_EQ(frame(1.0 / 120.0), "C");
}

TEST_F(FixedStepDriving, ResetStartsTheNextFrameFresh)
{
    frame(0.0);
    frame(1.0 / 120.0);
    ASSERT_NE(world.simulationDriver(), nullptr);
    world.reset(7);
    EXPECT_EQ(world.seeds.back(), 7u);
    EXPECT_EQ(world.simulationDriver(), nullptr);
    EXPECT_EQ(frame(1.0 / 120.0), "Dr");   // nothing owed, nothing retained
    EXPECT_EQ(frame(1.0 / 120.0), "Sr");
}

TEST_F(FixedStepDriving, EncodeFailureEndsTheFrameAtThatStep)
{
    frame(0.0);
    world.failAtStep = world.steps.size() + 1;   // the first step of a 30 Hz frame
    auto buffer = queue->makeCommandBuffer();
    try {
        world.encodeFixedStepFrame(input, target, *buffer, time, 1.0 / 30.0);
        FAIL() << "the world's error must come out";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
    }
    EXPECT_EQ(world.steps.size(), 2u);      // the draw of frame 0 and the failing step
    EXPECT_TRUE(buffer->passes().empty());  // nothing retained
    EXPECT_EQ(driver().accumulator(), 0.0); // the steps were owed and are gone
}

TEST_F(FixedStepDriving, RetainedFrameThatCannotBeCopiedIsAnEncoderError)
{
    frame(0.0);
    auto buffer = queue->makeCommandBuffer();
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    auto open = buffer->makeRenderCommandEncoder(pass, "still open");
    try {
        world.encodeFixedStepFrame(input, target, *buffer, time, 1.0 / 120.0);
        FAIL() << "expected an encoder error";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::encoderCreation);
        EXPECT_EQ(e.payload(), "retained simulation frame");
        EXPECT_STREQ(e.what(), "The GPU could not encode retained simulation frame.");
    }
    open.endEncoding();
}

TEST_F(FixedStepDriving, FrameThatCannotBeRetainedIsDrawnAgainNextTime)
{
    // No blit encoder while retaining: no error, and the stale copy is not shown later.
    frame(0.0);
    world.leaveEncoderOpen = true;
    auto buffer = queue->makeCommandBuffer();
    EXPECT_NO_THROW(world.encodeFixedStepFrame(input, target, *buffer, time, 1.0 / 60.0));
    EXPECT_EQ(driver().cachedFrame(), nullptr);
    world.openEncoder.reset();
    world.leaveEncoderOpen = false;
    buffer->commit();
    EXPECT_EQ(frame(1.0 / 120.0), "Dr");

    // A device that cannot make the retained texture: every no-step frame draws.
    ControlledFenceDevice failing;
    failing.failAllocations = true;
    StepRecordingBackend starved(failing, clock);
    auto failingQueue = failing.makeCommandQueue("starved");
    for (double delta : {0.0, 1.0 / 120.0, 1.0 / 120.0}) {
        auto b = failingQueue->makeCommandBuffer();
        EXPECT_NO_THROW(starved.encodeFixedStepFrame(input, target, *b, time, delta));
        b->commit();
    }
    failing.signalAll();
    failingQueue->waitUntilIdle(1.0);
    ASSERT_EQ(starved.steps.size(), 3u);
    EXPECT_EQ(starved.steps[1].deltaTime, 0.0);   // drawn, not copied
    EXPECT_EQ(starved.simulationDriver()->cachedFrame(), nullptr);
}

TEST_F(FixedStepDriving, RhythmEventsAreHandedOutOnePerStepOldestFirst)
{
    frame(0.0);
    const double now = clock.now();
    input.audio.recentRhythmEvents = {event(1, now), event(2, now), event(3, now)};
    input.audio.rhythmEvent = event(3, now);
    world.steps.clear();

    // One step per frame: the oldest first, the rest wait for later steps.
    for (int i = 0; i < 3; ++i) frame(1.0 / 60.0);
    ASSERT_EQ(world.steps.size(), 3u);
    EXPECT_EQ(world.steps[0].eventSequence, 1u);
    EXPECT_EQ(world.steps[1].eventSequence, 2u);
    EXPECT_EQ(world.steps[2].eventSequence, 3u);

    // One new event and three steps: every step carries it.
    input.audio.recentRhythmEvents = {event(4, now)};
    input.audio.rhythmEvent = event(4, now);
    world.steps.clear();
    EXPECT_EQ(frame(0.05), "ssSr");
    for (const auto& s : world.steps) EXPECT_EQ(s.eventSequence, 4u);

    // Nothing new: steps keep the snapshot's own event; a copy frame takes none.
    input.audio.recentRhythmEvents.clear();
    input.audio.rhythmEvent.reset();
    world.steps.clear();
    EXPECT_EQ(frame(1.0 / 120.0), "C");
    EXPECT_EQ(driver().pendingCount(), 0u);
    frame(1.0 / 120.0);
    ASSERT_EQ(world.steps.size(), 1u);
    EXPECT_EQ(world.steps[0].eventSequence, std::nullopt);
}

// takeRhythmEvents on its own, with the uptime given.
class RhythmEventHandOut : public ::testing::Test {
protected:
    std::vector<uint64_t> take(const std::vector<AudioRhythmEvent>& recent, int count, uint64_t stream = 1)
    {
        AudioFeaturesSnapshot audio;
        audio.streamDiscontinuitySequence = stream;
        audio.recentRhythmEvents = recent;
        VisualSimulationDriver::TakenEvents taken;
        driver.takeRhythmEvents(audio, count, now, taken);
        std::vector<uint64_t> sequences;
        for (int i = 0; i < taken.count; ++i) sequences.push_back(taken.events[size_t(i)].sequence);
        return sequences;
    }

    VisualSimulationDriver driver;
    const double now = 500.0;
};

TEST_F(RhythmEventHandOut, AcceptsEventsCapturedWithinTheWindowAroundNow)
{
    struct Case {
        double age;   // now − capture time
        bool accepted;
    };
    const Case cases[] = {{0.0, true},  {0.19, true},  {-0.01, true},  {0.21, false},
                          {0.25, false}, {-0.03, false}, {-5.0, false}, {100.0, false}};
    uint64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        ++sequence;
        const auto taken = take({event(sequence, now - c.age)}, 1);
        EXPECT_EQ(taken.size(), c.accepted ? 1u : 0u);
    }
    // Without a capture time an event is always on time.
    EXPECT_EQ(take({event(++sequence, 0.0)}, 1).size(), 1u);
    EXPECT_EQ(take({event(++sequence, -3.0)}, 1).size(), 1u);
}

TEST_F(RhythmEventHandOut, StaleEventsStillAdvanceTheSequence)
{
    EXPECT_TRUE(take({event(5, now - 0.25)}, 1).empty());
    EXPECT_EQ(driver.sequence(), 5u);
    // Nothing at or below 5 is taken again in this stream, however fresh.
    EXPECT_TRUE(take({event(4, now), event(5, now)}, 2).empty());
    EXPECT_EQ(take({event(5, now), event(6, now)}, 2), std::vector<uint64_t>{6});
}

TEST_F(RhythmEventHandOut, EachEventIsTakenOnceAndOldestFirst)
{
    EXPECT_EQ(take({event(1, now), event(2, now), event(3, now)}, 1), std::vector<uint64_t>{1});
    EXPECT_EQ(driver.pendingCount(), 2u);
    // The same history again brings nothing new; the pending ones follow in order.
    EXPECT_EQ(take({event(1, now), event(2, now), event(3, now)}, 5), (std::vector<uint64_t>{2, 3}));
    EXPECT_TRUE(take({event(3, now)}, 5).empty());
    // Sequence numbers compare unsigned, up to the largest.
    EXPECT_EQ(take({event(UINT64_MAX - 1, now), event(UINT64_MAX, now)}, 2),
              (std::vector<uint64_t>{UINT64_MAX - 1, UINT64_MAX}));
}

TEST_F(RhythmEventHandOut, NewStreamDiscardsPendingAndRestartsTheSequence)
{
    EXPECT_EQ(take({event(40, now), event(41, now)}, 1, 1), std::vector<uint64_t>{40});
    EXPECT_EQ(take({event(2, now)}, 4, 2), std::vector<uint64_t>{2});   // 41 was discarded
    EXPECT_EQ(driver.stream(), 2u);
}

TEST_F(RhythmEventHandOut, KeepsOnlyTheNewestSixtyFourPending)
{
    std::vector<AudioRhythmEvent> burst;
    for (uint64_t s = 1; s <= 70; ++s) burst.push_back(event(s, now));
    EXPECT_TRUE(take(burst, 0).empty());
    EXPECT_EQ(driver.pendingCount(), 64u);
    const auto first = take({}, 16);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.front(), 7u);
    EXPECT_EQ(first.back(), 22u);
}

TEST_F(RhythmEventHandOut, FallsBackToTheSnapshotsOwnEvent)
{
    AudioFeaturesSnapshot audio;
    audio.rhythmEvent = event(9, now);
    VisualSimulationDriver::TakenEvents taken;
    driver.takeRhythmEvents(audio, 3, now, taken);
    ASSERT_EQ(taken.count, 1);
    EXPECT_EQ(taken.events[0].sequence, 9u);
}

} // namespace
