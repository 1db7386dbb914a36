// The output frame loop on llvmpipe with paint worlds and fake surfaces:
// cadence limit, in-flight limits, preview cadence beside a stage, frames no
// surface accepts, deferred resizes, the scheduler's running state, the
// context line, the workload table and GPU failure recovery.

#include "OutputControllerTestSupport.h"

#include "rendering/DisplayRenderingSettings.h"
#include "visuals/framework/ControlledFenceDevice.h"

#include <map>
#include "rendering/RenderSceneSummary.h"

namespace velorama::testing {
namespace {

// Each test starts with a controller that has a renderer but no surface. Tests that need another
// device or profile reset `output` and build their own.
class OutputFrameLoop : public OutputControllerTest {
protected:
    void SetUp() override
    {
        OutputControllerTest::SetUp();
        makeOutput();
    }
    // One tick at the clock's next 60 Hz refresh; settles the frame unless told not to.
    void tick(bool settleAfter = true, double step = 1.0 / 60.0)
    {
        clock.advance(step);
        // Calls the frame function directly instead of waiting for the scheduler, so these tests
        // work without prepare(). The clock has to move first, because the cadence limit depends
        // on the time since earlier frames.
        output->renderScheduledFrame();
        if (settleAfter) settle();
    }
    // Counts run up over the controller's whole life, so later expectations in a test state
    // totals, not differences.
    int64_t skips(const char* reason) const { return output->frameTrace().skipCount(reason); }
    void setMotion(DisplayMotionRendering motion)
    {
        // Starts from default settings, so any other display setting made earlier is replaced as
        // well.
        DisplayRenderingSettings settings;
        settings.motion = motion;
        output->setDisplayRenderingSettings(settings);
    }
};

TEST_F(OutputFrameLoop, AtTarget30EverySecondSixtyHertzTickIsCadenceLimited)
{
    surface(OutputPresentationRole::stage);
    setMotion(DisplayMotionRendering::fps30);
    ASSERT_EQ(output->targetFrameRate(), 30);
    // Ten ticks at 60 Hz last a sixth of a second, which holds five frames at 30 fps: five ticks
    // render and five are skipped.
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(skips("cadence-limit"), 5);
    EXPECT_EQ(output->frameTrace().completedCount(), 5);

    setMotion(DisplayMotionRendering::fps60);
    for (int i = 0; i < 10; ++i) tick();
    // Still the 5 from the first half: the ten ticks at 60 added none.
    EXPECT_EQ(skips("cadence-limit"), 5) << "no cadence limit at 60";
}

TEST_F(OutputFrameLoop, AFrameStillOnTheGpuDropsTheNextTickInEitherWorkloadMode)
{
    surface(OutputPresentationRole::stage);
    for (auto mode : {RenderingWorkloadMode::dedicated, RenderingWorkloadMode::sharedLaptop}) {
        SCOPED_TRACE(int(mode));
        output->applyWorkloadMode(mode);
        // A step of one full target period keeps the cadence limit out of the way, so the second
        // tick can only be dropped for the frame in flight.
        const double step = 1.0 / output->targetFrameRate();
        const auto dropped = output->droppedFrameCount();
        // Without settle() the executor is not pumped, so the frame counts as in flight even if
        // the GPU has already finished it.
        tick(false, step);
        EXPECT_EQ(output->framesInFlight(), 1);
        tick(false, step);
        EXPECT_EQ(output->framesInFlight(), 1);
        EXPECT_EQ(output->droppedFrameCount(), dropped + 1);
        // Clears the frame before the mode changes. Otherwise the next pass would start with one
        // in flight and its first tick would be dropped too.
        settle();
        EXPECT_EQ(output->framesInFlight(), 0);
    }
    // One skip for each of the two modes.
    EXPECT_EQ(skips("engine-inflight-limit"), 2);
}

TEST_F(OutputFrameLoop, OnlyFramesASurfaceWillShowAreRendered)
{
    // A stage still busy with its last frame gets no new one rendered.
    auto stage = surface(OutputPresentationRole::stage, "stage");
    // `accepting` stays true: the stage still wants frames, it just cannot take one now. The tick
    // is skipped before rendering, so present() is not called.
    stage->ready = false;
    tick();
    EXPECT_EQ(output->frameTrace().completedCount(), 0);
    EXPECT_EQ(stage->presented, 0);
    EXPECT_EQ(skips("no-surface-ready"), 1);
    stage->ready = true;
    tick();
    EXPECT_EQ(output->frameTrace().completedCount(), 1);
    EXPECT_EQ(stage->presented, 1);

    // Beside a busy stage, a frame is rendered only when the preview is due
    // (every second 60 Hz tick).
    auto preview = surface(OutputPresentationRole::preview, "preview");
    stage->ready = false;
    // Of the four ticks, two are due for the preview and render, and two find no taker. Completed
    // frames go from 1 to 3, and skips from 1 to 3.
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(preview->presented, 2);
    EXPECT_EQ(output->frameTrace().completedCount(), 3);
    EXPECT_EQ(skips("no-surface-ready"), 3);
}

// A GPU that takes three frame periods for every frame: the loop never queues
// a second frame behind the one the GPU is on, and each frame it renders is
// built from the snapshot that is newest at that tick, so the picture is never
// more than a frame period plus one render behind the music.
TEST_F(OutputFrameLoop, AnOverloadedGpuSkipsTicksAndRendersTheNewestSnapshot)
{
    // The old controller goes before the default device is swapped, because makeOutput builds its
    // renderer on the device that is the default at that moment. The assertion on device() below
    // confirms it.
    output.reset();
    ControlledFenceDevice slow;
    gpu::setDefaultDevice(&slow);
    makeOutput();
    ASSERT_NE(output->renderer(), nullptr);
    ASSERT_EQ(&output->renderer()->device(), &slow);
    surface(OutputPresentationRole::stage);

    constexpr double period = 1.0 / 60.0;
    constexpr int renderTicks = 3;   // each frame takes 50 ms on this GPU
    // Remembers when each fence was first seen, so the loop can signal it three ticks later: a
    // frame executed at tick 0 is released at the start of tick 3.
    std::map<uintptr_t, int> executedAt;   // fence → tick
    int maxFramesInFlight = 0;
    for (int t = 0; t < 60; ++t) {
        clock.advance(period);
        // The analysis publishes a snapshot every tick.
        session->state.audio.analysisHostTime = clock.now();
        // Signals come before the render call, so a GPU that finishes on this tick is already free
        // when the controller looks. Signalling a fence again on later ticks is part of the loop,
        // as entries are never removed.
        for (const auto& [fence, tick] : executedAt)
            if (t - tick >= renderTicks) slow.signal(fence);
        output->renderScheduledFrame();
        executor.pump();
        maxFramesInFlight = std::max(maxFramesInFlight, output->framesInFlight());
        // Fences are numbered from 1 up to executedCount(). try_emplace leaves known fences alone,
        // so each keeps the tick it first appeared in.
        for (uintptr_t fence = 1; fence <= slow.executedCount(); ++fence) executedAt.try_emplace(fence, t);
    }
    // The last frame may still be waiting on its fence. Signalling, polling and pumping complete
    // it, so its latency is checked too and nothing is pending when the controller is destroyed.
    slow.signalAll();
    output->renderer()->queue()->poll();
    executor.pump();

    EXPECT_EQ(maxFramesInFlight, 1);
    // A frame that holds the GPU for three ticks leaves at least two of them to be skipped, so
    // about 40 of the 60 are expected. The bound of 30 leaves slack, as does the 10 for the
    // latency records.
    EXPECT_GE(skips("engine-inflight-limit"), 30) << "ticks the GPU was busy were skipped, not queued";
    ASSERT_GE(session->latencyRecords.size(), 10u);
    for (const auto& r : session->latencyRecords) {
        EXPECT_DOUBLE_EQ(r.analysisHostTime, r.frameStart) << "each frame carries the snapshot of its own tick";
        // Two periods of 16.7 ms plus 50 ms of rendering allow 83.3 ms. The 1e-9 only absorbs
        // rounding.
        EXPECT_LE(r.completion - r.analysisHostTime, 2 * period + renderTicks * period + 1e-9)
            << "within two frame periods and one frame's render";
    }
    // `slow` is a local, so the controller that uses it has to be gone, and the fixture's device
    // has to be the default again, before the function returns.
    output.reset();
    gpu::setDefaultDevice(device.get());
}

TEST_F(OutputFrameLoop, BesideAStageAt60HzThePreviewGetsEverySecondFrame)
{
    auto stage = surface(OutputPresentationRole::stage, "stage");
    auto preview = surface(OutputPresentationRole::preview, "preview");
    for (int i = 0; i < 12; ++i) tick();
    EXPECT_EQ(stage->presented, 12);
    EXPECT_EQ(preview->presented, 6);

    // A shared laptop with paused previews leaves them out; without a stage they get every frame.
    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    output->setLaptopPreviewRefresh(LaptopPreviewRefresh::paused);
    for (int i = 0; i < 4; ++i) tick(true, 1.0 / 30.0);
    EXPECT_EQ(preview->presented, 6);
    // Hides the SDL window only and leaves the fake's `hidden` false, so the window's own
    // visibility is enough to take the stage out. The preview then gets all four frames: 6 + 4 =
    // 10.
    SDL_HideWindow(stage->window);
    for (int i = 0; i < 4; ++i) tick(true, 1.0 / 30.0);
    EXPECT_EQ(preview->presented, 10);
}

TEST_F(OutputFrameLoop, AFrameNoSurfaceAcceptsStillCompletesButIsNotCounted)
{
    auto stage = surface(OutputPresentationRole::stage);
    stage->accepts = false;
    // Left unsettled to show that a refused frame still occupies the in-flight slot until its
    // command buffer completes.
    tick(false);
    EXPECT_EQ(output->framesInFlight(), 1);
    settle();
    EXPECT_EQ(stage->presented, 1);
    EXPECT_EQ(stage->label, "Velorama surface presentation");
    EXPECT_EQ(output->framesInFlight(), 0);
    EXPECT_EQ(output->frameTrace().completedCount(), 0);
    EXPECT_EQ(session->latencies, 0) << "a frame that reached no screen measures no latency";
    // The rendered visual follows what the renderer drew, whether or not a surface took the frame.
    EXPECT_EQ(output->renderedVisualID(), output->renderer()->sceneID());

    stage->accepts = true;
    tick();
    EXPECT_EQ(session->latencies, 1) << "a presented frame does";
}

TEST_F(OutputFrameLoop, AResizeWaitsUntilNoFrameIsInFlight)
{
    surface(OutputPresentationRole::stage);
    tick(false);
    // Changing the screen list is the whole trigger: no call tells the controller, which finds the
    // new size on its next tick.
    screens.list = {fakeScreen("stage", 160, 90)};
    tick(false);
    tick(false);
    // Both ticks are skipped under the reconfiguration reason, not the in-flight limit, and the
    // renderer keeps its 128 pixels until the frame has completed.
    EXPECT_EQ(skips("reconfiguration-inflight"), 2);
    EXPECT_EQ(output->renderer()->width(), 128);
    settle();
    tick();
    EXPECT_EQ(output->renderer()->width(), 160);
    EXPECT_EQ(output->renderer()->height(), 90);
}

TEST_F(OutputFrameLoop, TheSchedulerRunsOnlyForAVisibleSurfaceOfARunningUnpausedOutput)
{
    auto stage = surface(OutputPresentationRole::stage);
    auto* scheduler = output->frameScheduler();
    ASSERT_NE(scheduler, nullptr);
    EXPECT_FALSE(scheduler->isRunning()) << "suspended before prepare";

    output->prepare();
    ASSERT_TRUE(scheduler->isRunning());
    EXPECT_EQ(scheduler->timingScreen()->identity, "stage");
    // Here the scheduler itself produces the tick: advancing the clock makes it due and the pump
    // runs it, with no direct call to renderScheduledFrame.
    clock.advance(1.0 / 60.0);
    executor.pump();
    ASSERT_TRUE(output->lastFrameStartedAt());
    EXPECT_EQ(output->frameTrace().ticks(), 1);

    // Stopping has to clear the last frame's start as well as halt the scheduler, so both are
    // checked for each cause.
    const auto stoppedAndCleared = [&](const char* what) {
        EXPECT_FALSE(scheduler->isRunning()) << what;
        EXPECT_EQ(output->lastFrameStartedAt(), std::nullopt) << what;
    };
    output->setSessionPaused(true);
    stoppedAndCleared("paused");
    output->setSessionPaused(false);
    EXPECT_TRUE(scheduler->isRunning());
    // Renders a frame after the pause, so that lastFrameStartedAt is set again and the hidden case
    // below has something to clear.
    clock.advance(1.0 / 60.0);
    executor.pump();
    SDL_MinimizeWindow(stage->window);
    stage->hidden = true;
    // The fake's `hidden` is a plain field that notifies nobody, so the controller has to be asked
    // to look again.
    output->updateFrameScheduler();
    stoppedAndCleared("hidden");
    // A preview alone keeps the output running, on the main screen.
    surface(OutputPresentationRole::preview, "preview");
    output->updateFrameScheduler();
    ASSERT_TRUE(scheduler->isRunning());
    EXPECT_EQ(scheduler->timingScreen()->identity, "stage");
    EXPECT_EQ(scheduler->framesPerSecond(), output->targetFrameRate());
    output->stop();
    stoppedAndCleared("stopped");
}

TEST_F(OutputFrameLoop, TheContextLineDescribesTheOutput)
{
    output.reset();
    makeOutput(false);
    // makeOutput has attached the fixture's session, which has to be removed for the line to read
    // scene=preparing.
    output->setSession({});
    output->renderScheduledFrame();
    // The preferences and effects are taken from the controller's own settings, so a changed
    // default does not break the test. The rest of the line is pinned word for word.
    const std::string expected = "platform=Linux role=engine device=unknown destination=local scene=preparing preferences=" +
                                 jsonDescription(output->activeRenderingSettings()) +
                                 " resolvedInternalHeight=72 allocated=Preparing renderer appOutput=128x72 refresh=60"
                                 " target=60 interpolation=Preparing effects=" +
                                 summary(output->effectiveSceneSettings()) +
                                 " reason=Chosen settings workload=dedicated:0";
    EXPECT_EQ(output->frameTrace().context(), expected);

    // A session's world forces a new line at once.
    output->setSession(session);
    clock.advance(0.1);
    output->renderScheduledFrame();
    EXPECT_NE(output->frameTrace().context().find(" scene=" + session->state.activeVisualSystemID.rawValue() + " "),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Workload samples

struct Frame {
    // Times in milliseconds, passed to recordWorkloadSample in this order.
    double cpu, gpu, wait;
};
// Differs from `light` only in CPU time, 5 against 1, so CPU time alone makes the difference
// between overload and recovery.
constexpr Frame heavy{5, 3, 1};
constexpr Frame light{1, 3, 1};

class OutputWorkload : public OutputFrameLoop {
protected:
    // Feeds frames of 1/30 s until the level changes or `seconds` have passed; returns the seconds fed.
    double feed(Frame f, double seconds)
    {
        const int before = output->workloadLevel();
        double fed = 0;
        // Sums of 1/30 are not exact. Without the 1e-9, a total a hair under the limit would feed
        // one frame too many.
        while (fed < seconds - 1e-9) {
            clock.advance(1.0 / 30.0);
            fed += 1.0 / 30.0;
            output->recordWorkloadSample(f.cpu, f.gpu, f.wait, 1.0 / 30.0);
            if (output->workloadLevel() != before) break;
        }
        return fed;
    }
};

TEST_F(OutputWorkload, LoadRaisesAfterTwoSecondsAndRecoveryLowersAfterSixty)
{
    output->recordWorkloadSample(50, 50, 50, 1.0 / 30.0);
    EXPECT_EQ(output->workloadBudget().overloadSeconds, 0) << "dedicated mode takes no samples";

    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    // Taken after the mode change, so that any scheduler update caused by the change itself is not
    // counted.
    const int updates = schedulerUpdates;
    // Two seconds are 60 frames of 1/30 s. The limit of 10 is not reached, because feed stops at
    // the rise.
    EXPECT_NEAR(feed(heavy, 10), 2.0, 0.05);
    EXPECT_EQ(output->workloadLevel(), 1);
    EXPECT_EQ(output->workloadReason(), RenderingWorkloadBudget::Reason::load);
    EXPECT_EQ(schedulerUpdates, updates + 1) << "the scheduler hears of level changes only";
    EXPECT_NEAR(feed(heavy, 10), 5.0, 0.05) << "the next rise waits for the hold";
    EXPECT_EQ(output->workloadLevel(), 2);

    EXPECT_NEAR(feed(light, 200), 60.0, 0.1);
    EXPECT_EQ(output->workloadLevel(), 1);
    EXPECT_EQ(output->workloadReason(), RenderingWorkloadBudget::Reason::shared);
    EXPECT_NEAR(feed(light, 200), 60.0, 0.1) << "recovery counts again from 0";
    EXPECT_EQ(output->workloadLevel(), 0);

    // Under a manual floor of 1 the drop to it carries the reason manual, and stops there.
    output->restoreSharedLaptopDefaults();
    // feed stops at the first change and load raises one level at a time, so ending at 2 shows
    // that the floor had already put the level at 1.
    feed(heavy, 10);
    EXPECT_EQ(output->workloadLevel(), 2);
    feed(light, 200);
    EXPECT_EQ(output->workloadLevel(), 1);
    EXPECT_EQ(output->workloadReason(), RenderingWorkloadBudget::Reason::manual);
    // The full 200 seconds come back: more than three recovery periods pass without going below
    // the floor.
    EXPECT_NEAR(feed(light, 200), 200.0, 0.1);
    EXPECT_EQ(output->workloadLevel(), 1);

    // A queue wait of 5 ms on a light frame neither overloads nor recovers; 9 ms overloads.
    feed({1, 3, 5}, 1);
    EXPECT_EQ(output->workloadBudget().overloadSeconds, 0);
    EXPECT_EQ(output->workloadBudget().recoverySeconds, 0);
    // Thirty frames of 1/30 s, all overloaded by their queue wait alone, add up to one second.
    feed({1, 3, 9}, 1);
    EXPECT_NEAR(output->workloadBudget().overloadSeconds, 1.0, 0.05);

    // A cadence of 0 changes nothing.
    const auto budget = output->workloadBudget();
    output->recordWorkloadSample(5, 5, 5, 0);
    EXPECT_EQ(output->workloadBudget(), budget);
}

TEST_F(OutputWorkload, PressuresLiftTheLevelToTheirFloorAtOnce)
{
    struct Case {
        const char* name;
        const char* temperature;
        bool lowPower;
        bool memory;
        int level;
        RenderingWorkloadBudget::Reason reason;
    };
    using R = RenderingWorkloadBudget::Reason;
    // With trips at 90 and 100 °C, 92 °C already counts as serious and 99 °C as critical, one
    // degree short of the critical trip.
    const Case cases[] = {
        {"critical", "99000", false, false, 3, R::heat},
        {"serious", "92000", false, false, 2, R::heat},
        {"low power", "45000", true, false, 1, R::lowPower},
        {"memory", "45000", false, true, 2, R::memory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case keeps one case's level, holds or memory deadline from
        // carrying over into the next.
        output.reset();
        makeOutput();
        setThermal(c.temperature, c.lowPower);
        output->prepare();
        output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
        if (c.memory) {
            // The slot is filled when the controller resumes its source, and calling an empty
            // handler would fail, so this is checked first.
            ASSERT_TRUE(*memoryHandler);
            (*memoryHandler)(MemoryPressureLevel::warning);
            executor.pump();
            // The warning lasts 30 seconds from its delivery, so the sample one frame later falls
            // well inside it.
            EXPECT_DOUBLE_EQ(output->memoryPressureUntil(), clock.now() + 30.0);
        }
        clock.advance(1.0 / 30.0);
        // A light sample, which by itself would leave the level at 0, so the level reached comes
        // from the pressure's floor alone, after a single sample.
        output->recordWorkloadSample(1, 3, 1, 1.0 / 30.0);
        EXPECT_EQ(output->workloadLevel(), c.level);
        EXPECT_EQ(output->workloadReason(), c.reason);
        output->stop();
    }
}

TEST_F(OutputWorkload, ThermalProtectionWaitsForRearmThenStepsAfterFifteenSeconds)
{
    ThermalRenderingProtection protection;
    protection.rearmAt = clock.now() + 10;
    output->setThermalProtection(protection);
    setThermal("92000", false);   // serious
    tick();
    // The tick falls 1/60 s into the 10 s wait: the heat is noted in `state`, but no level is
    // taken yet.
    EXPECT_EQ(output->thermalProtection().level, 0);
    EXPECT_EQ(output->thermalProtection().state, thermalSerious);
    // With the two ticks this makes 10 s and 2/60, just past rearmAt, so the first step is due.
    clock.advance(10);
    tick();
    EXPECT_EQ(output->thermalProtection().level, 1);
    EXPECT_NE(output->frameTrace().context().find("reason=Thermal protection"), std::string::npos);
    // The tick adds 1/60 s to the 15, which puts it past the interval since the last step.
    clock.advance(15);
    tick();
    EXPECT_EQ(output->thermalProtection().level, 2);
}

// ---------------------------------------------------------------------------
// Detail: the lowest device class starts at economy, and "protect performance"
// steps the detail down while frames miss the target rate.

TEST_F(OutputWorkload, TheLowestDeviceClassStartsAtEconomyUntilTheUserPicksAQuality)
{
    // The device profile is fixed at construction, so the fixture's controller is replaced by one
    // built for the lowest class.
    output.reset();
    ProfessionalOutputControllerServices s{*defaults, screens, clock, RenderingResolutionProfile::belowApple7,
                                           &thermal, {}, &executor};
    s.renderer.emplace(services());
    output = std::make_unique<ProfessionalOutputController>(std::move(s));
    output->setSession(session);
    const auto scene = output->effectiveSceneSettings();
    for (auto detail : {scene.simulation, scene.particles, scene.geometry, scene.atmosphere})
        EXPECT_EQ(detail, RenderDetail::low);
    EXPECT_EQ(output->effectiveFluidDetail(), FluidFieldDetail::low);
    EXPECT_EQ(output->renderer()->qualityTier(), VisualQualityTier::economy);
    EXPECT_EQ(output->qualityReasonText(), "Economy detail for this GPU");

    DisplayRenderingSettings chosen;
    // An explicit choice takes the place of the economy start, although the device class stays the
    // same.
    chosen.qualityLevel = 3;   // "Maximum"
    output->setDisplayRenderingSettings(chosen);
    EXPECT_EQ(output->effectiveSceneSettings().simulation, RenderDetail::full);
    EXPECT_EQ(output->effectiveFluidDetail(), FluidFieldDetail::extreme);
}

TEST_F(OutputWorkload, ProtectionStepsTheDetailDownUntilTheRateHoldsAndBackWhenThereIsRoom)
{
    surface(OutputPresentationRole::stage);
    ASSERT_EQ(output->effectiveSceneSettings().simulation, RenderDetail::full);
    // Frames at 5 a second against 60: a level goes every few seconds, down to low.
    std::vector<RenderDetail> steps;
    // At most 150 ticks of 0.2 s, or 30 seconds, so a protection that never reaches low ends the
    // loop and fails the comparison below instead of hanging.
    for (int i = 0; i < 150 && output->effectiveSceneSettings().simulation != RenderDetail::low; ++i) {
        const auto before = output->effectiveSceneSettings().simulation;
        tick(true, 0.2);
        // Records each change as it happens, so the comparison proves the order and that no level
        // was jumped.
        if (output->effectiveSceneSettings().simulation != before) steps.push_back(output->effectiveSceneSettings().simulation);
    }
    EXPECT_EQ(steps, (std::vector<RenderDetail>{RenderDetail::high, RenderDetail::medium, RenderDetail::low}));
    // The last step came during the previous tick, and the renderer takes the lowered detail over
    // on the next one.
    tick();
    EXPECT_EQ(output->renderer()->qualityTier(), VisualQualityTier::economy) << "the renderer follows";
    EXPECT_EQ(output->qualityReasonText(), "Performance protection · detail lowered to hold the frame rate");
    EXPECT_LT(int(output->effectiveFluidDetail()), int(FluidFieldDetail::extreme));

    // Frames at the target rate with time to spare give the levels back one at a time.
    for (int i = 0; i < 60 * 45 && output->detailProtection().level == 3; ++i) output->recordDetailSample(1.0 / 60.0, 0.002);
    EXPECT_EQ(output->detailProtection().level, 2);

    // Turned off, the protection gives everything back at once and takes nothing.
    DisplayRenderingSettings unprotected;
    unprotected.protectPerformance = false;
    output->setDisplayRenderingSettings(unprotected);
    // Eight seconds of frames at 5 a second, the load that took levels away above, now have to
    // leave the level at 0.
    for (int i = 0; i < 40; ++i) output->recordDetailSample(0.2, 0.19);
    EXPECT_EQ(output->detailProtection().level, 0);
    EXPECT_EQ(output->effectiveSceneSettings().simulation, RenderDetail::full);
}

// ---------------------------------------------------------------------------
// GPU failures

TEST_F(OutputFrameLoop, ThreeFailedFramesInARowRebuildTheRenderer)
{
    surface(OutputPresentationRole::stage);
    const uint64_t generation = output->rendererGeneration();
    const auto frame = [&](bool fails) {
        // Arms a failure for the next execution only, so each failing frame has to ask for its
        // own.
        if (fails) device->failNextExecution("context lost");
        tick();
    };
    // Four frames fail, but the good one in the middle starts the count again: 1, 2, 0, 1, 2. The
    // limit of three in a row is not reached.
    for (bool fails : {true, true, false, true, true}) frame(fails);
    EXPECT_EQ(output->rendererGeneration(), generation);
    EXPECT_EQ(output->consecutiveGPUFailures(), 2);
    EXPECT_EQ(output->lastError(), "A GPU output frame failed: context lost");

    // The third in a row. The rebuild raises the generation by one and sets the count back to 0,
    // so the new renderer gets three tries of its own.
    frame(true);
    EXPECT_EQ(output->rendererGeneration(), generation + 1);
    EXPECT_EQ(output->consecutiveGPUFailures(), 0);
    EXPECT_EQ(output->lastError(), "The visual engine recovered after repeated GPU frame failures.");
    tick();
    EXPECT_EQ(output->lastError(), std::nullopt) << "a good frame shows the renderer's own state again";
}

} // namespace
} // namespace velorama::testing
