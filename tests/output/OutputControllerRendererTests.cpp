// The output controller's renderer: built on the session's world, released by
// stop and rebuilt for world preparation, rebuilt once per new framing, the
// memory relief of the workload commands, and the status text.

#include "OutputControllerTestSupport.h"

#include "output/OutputRendererError.h"
#include "platform/Logger.h"
#include "output/VisualSystemsPreparation.h"

namespace velorama::testing {
namespace {

const VisualSystemID A = world("aurora-field-test-a");
const VisualSystemID B = world("aurora-field-test-b");

using OutputControllerRenderer = OutputControllerTest;

TEST_F(OutputControllerRenderer, ARebuiltRendererStartsOnTheSessionsWorldAndStopReleasesIt)
{
    makeOutput();
    ASSERT_NE(output->renderer(), nullptr);
    EXPECT_EQ(output->lastError(), std::nullopt);
    EXPECT_EQ(output->renderingSummary(), "Native 128×72");

    // The rebuild takes its world from the session state at the time of the call, so the state has
    // to be set first.
    session->state.activeVisualSystemID = B;
    ASSERT_TRUE(output->rebuildRenderer());
    EXPECT_EQ(output->renderer()->sceneID(), B);

    output->prepare();
    EXPECT_FALSE(output->isSuspended());
    output->stop();
    EXPECT_TRUE(output->isSuspended());
    EXPECT_EQ(output->renderer(), nullptr);
    // Without a renderer there are no sizes to report, and the summary falls back to this text.
    EXPECT_EQ(output->renderingSummary(), "Preparing renderer");
    EXPECT_EQ(output->framesInFlight(), 0);

    // Prepared again, the output builds a new renderer.
    output->prepare();
    ASSERT_NE(output->renderer(), nullptr);
    EXPECT_EQ(output->renderer()->sceneID(), B);
}

TEST_F(OutputControllerRenderer, AfterStopWorldPreparationRebuildsTheRendererAndReportsEachWorld)
{
    makeOutput();
    session->state.activeVisualSystemID = A;
    output->prepare();
    // Stopping releases the renderer, so the preparation below has to build one itself, on the
    // session's world A.
    output->stop();

    std::vector<std::pair<int, int>> reports;
    // The outer optional tells "not called yet" from "finished without error", which arrives as a
    // null exception pointer.
    std::optional<std::exception_ptr> result;
    auto preparation = output->prepareVisualSystems(
        {A, B, A}, [&](int done, int total) { reports.emplace_back(done, total); },
        [&](std::exception_ptr error) { result = error; });
    ASSERT_NE(preparation, nullptr);
    // The renderer is there as soon as the call returns, before the executor has been pumped.
    ASSERT_NE(output->renderer(), nullptr);
    EXPECT_EQ(output->renderer()->sceneID(), A);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, nullptr);
    // Progress counts list entries, not distinct worlds: the repeated A is reported too, and the
    // total is 3.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // B, the first listed world not on screen, is the prepared next world.
    EXPECT_EQ(output->renderer()->preparedVisualID(), B);

    // Cancelling keeps the preparation for the session's world and drops the prepared one.
    output->cancelVisualSystemPreparation();
    EXPECT_EQ(output->renderer()->preparedVisualID(), std::nullopt);
    EXPECT_EQ(output->journeyState(B), std::nullopt) << "B is not on screen";
}

// Each world put on screen is reported once, when its first frame has been
// presented, with how long that was after the frame that first asked for it.
TEST_F(OutputControllerRenderer, AWorldsFirstPresentedFrameIsReportedOnceWithItsWait)
{
    makeOutput();
    auto stage = surface(OutputPresentationRole::stage, "stage");
    std::vector<std::string> shown;
    setLogSink([&](LogLevel, std::string_view line) {
        if (line.find("RENDER_TRACE worldShown=") != std::string_view::npos) shown.emplace_back(line);
    });
    const auto tick = [&] {
        // One frame: render, let the work settle, then move the manual clock by a sixtieth of a
        // second. The reported wait is compared with this clock, so it grows only through ticks.
        output->renderScheduledFrame();
        settle();
        clock.advance(1.0 / 60.0);
        executor.pump();
    };
    // The renderer's first world, built with it, counts from the renderer's making.
    ASSERT_NE(output->renderer(), nullptr);
    const VisualSystemID first = output->renderer()->sceneID();
    // If the first world were already B, the switch below would change nothing and no second
    // report would come.
    ASSERT_NE(first, B);
    tick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("worldShown=" + first.rawValue() + " afterSec="), std::string::npos) << shown[0];

    session->state.activeVisualSystemID = B;
    const double asked = clock.now();
    // Preparing B takes several frames, so the loop runs until the report appears, for at most 600
    // ticks or ten seconds of clock time.
    for (int i = 0; i < 600 && shown.size() < 2; ++i) tick();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("worldShown=" + B.rawValue() + " afterSec="), std::string::npos) << shown[1];
    // Nine characters skip past "afterSec=" to the number; stod stops by itself at whatever
    // follows it.
    const double after = std::stod(shown[1].substr(shown[1].find("afterSec=") + 9));
    EXPECT_GT(after, 0.0) << "B was prepared over several frames first";
    // The wait cannot be longer than the clock time since the switch, give or take a millisecond.
    EXPECT_LE(after, clock.now() - asked + 0.001);

    for (int i = 0; i < 30; ++i) tick();
    setLogSink(nullptr);
    EXPECT_EQ(shown.size(), 2u) << "a world is reported once, at its first frame";
    // One tick for the first world, at least one for B and the thirty above make more than 30, so
    // presenting went on while nothing further was reported.
    EXPECT_GT(stage->presented, 30);
}

TEST_F(OutputControllerRenderer, WithoutAGpuPreparationFailsAndTheOutputStaysSuspended)
{
    makeOutput(false);
    EXPECT_EQ(output->renderer(), nullptr);
    EXPECT_EQ(output->lastError(), std::string(OutputRendererError::metalUnavailable().what()));
    output->prepare();
    EXPECT_TRUE(output->isSuspended());

    std::optional<std::exception_ptr> result;
    // The failure comes through the completion callback and not as a throw from the call. The
    // progress callback may be left empty.
    auto preparation = output->prepareVisualSystems({A}, {}, [&](std::exception_ptr error) { result = error; });
    executor.pump();
    // Both halves matter: the callback has run, and the error it delivered is not null.
    ASSERT_TRUE(result && *result);
    try {
        // Rethrowing is the way to see the type behind the pointer; an exception of another type
        // passes the handler and fails the test.
        std::rethrow_exception(*result);
    } catch (const OutputRendererError& e) {
        EXPECT_EQ(e.kind(), OutputRendererError::Kind::metalUnavailable);
    }
}

TEST_F(OutputControllerRenderer, AnEqualFramingWritesNothingAndANewOneRebuildsOnce)
{
    makeOutput();
    const uint64_t generation = output->rendererGeneration();
    // Automatic is already in force here, so the call must neither store the key nor build a
    // renderer.
    output->setFramingPreference(VisualizationFramingPreference::automatic);
    // Flushing first makes sure a write that was merely waiting would be seen by the next check.
    defaults->flush();
    EXPECT_FALSE(defaults->contains(ProfessionalOutputController::framingKey));
    EXPECT_EQ(output->rendererGeneration(), generation);

    output->setFramingPreference(VisualizationFramingPreference::fourByThree);
    EXPECT_EQ(output->rendererGeneration(), generation + 1);
    // The value now equals the one just set, so the generation stays where the first call put it.
    output->setFramingPreference(VisualizationFramingPreference::fourByThree);
    EXPECT_EQ(output->rendererGeneration(), generation + 1);
}

TEST_F(OutputControllerRenderer, SharedLaptopModeReleasesCachedBackendsButNotTheShownOne)
{
    session->state.activeVisualSystemID = A;
    makeOutput();
    ASSERT_TRUE(output->rebuildRenderer());
    // The reference holds only while the renderer is not rebuilt. The workload command must
    // therefore empty the caches in place, on this same object.
    auto& r = *output->renderer();
    const auto shown = r.visualBackend();
    const auto tier = r.qualityTier();
    r.makeBackend(B, tier);
    // A third world is left in the middle of its preparation, so the command also has unfinished
    // work to drop.
    r.prepareWorldIfNeeded(world("aurora-field-test-c"), tier);
    ASSERT_TRUE(r.isPreparingWorld());
    ASSERT_EQ(r.backendCache().size(), 2u);

    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    // The shown backend must survive as the same object although the cache is emptied, or the
    // picture would break off.
    EXPECT_EQ(r.visualBackend(), shown);
    EXPECT_TRUE(r.backendCache().empty());
    EXPECT_TRUE(r.backendAccessOrder().empty());
    EXPECT_FALSE(r.isPreparingWorld());
    // Both worlds leave a snapshot behind, the one still shown included. It keeps the world's age
    // but not its procedural field.
    ASSERT_EQ(r.livingSceneSnapshots().count(A), 1u);
    ASSERT_EQ(r.livingSceneSnapshots().count(B), 1u);
    for (const auto& [id, snapshot] : r.livingSceneSnapshots()) {
        EXPECT_FALSE(snapshot.proceduralField) << id.rawValue();
        EXPECT_GT(snapshot.worldAge, 0.0f) << "the motion itself is kept";
    }
}

TEST_F(OutputControllerRenderer, StatusTextNamesBothSizesAndTheUpscaler)
{
    makeOutput();
    DisplayRenderingSettings settings;
    settings.renderResolution = DisplayRenderResolution::p720;
    output->setDisplayRenderingSettings(settings);
    ASSERT_TRUE(output->rebuildRenderer());
    const std::string text = output->renderingSummary();
    // A match at position 0 makes this a prefix check: render size, arrow, output size. What
    // follows the dot is left open.
    EXPECT_EQ(text.rfind("1280×720 → 128×72 · ", 0), 0u) << text;
}

} // namespace
} // namespace velorama::testing
