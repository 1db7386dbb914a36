// Next-world preparation with a real worker queue: one task owned by its
// token, late results dropped, the failed-world mark, pre-warming and the
// wait for a world.

#include "RendererTestSupport.h"

#include "platform/TaskCancelledError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velorama::testing {
namespace {

const VisualSystemID A = world("prep-test-a");
const VisualSystemID G = world("prep-test-g");
const VisualSystemID F = world("prep-test-broken");
const VisualSystemID J1 = world("glacier-run");
const VisualSystemID J2 = world("moonwake");

// A journey asset step that holds the first world until the test lets it go.
struct HeldAssets {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    bool released = false;

    VisualBackendFactory::AssetStep step()
    {
        return [this](const VisualBackendAssetRequest& r, std::stop_token) -> std::shared_ptr<const void> {
            std::unique_lock lock(mutex);
            started.push_back(r.world.rawValue());
            changed.notify_all();
            if (r.world == J1) changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
            return std::make_shared<const std::string>("assets of " + r.world.rawValue());
        };
    }
    size_t startedCount()
    {
        std::lock_guard lock(mutex);
        return started.size();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class WorldPreparationTest : public RendererTest {
protected:
    // The outcome of a wait: nothing yet, success (empty text) or the failure's message.
    std::optional<std::string> outcome;
    std::function<void(std::exception_ptr)> record()
    {
        return [this](std::exception_ptr error) {
            outcome = "";
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        };
    }
};

TEST_F(WorldPreparationTest, SecondRequestCancelsTheFirstAndItsLateResultIsDropped)
{
    HeldAssets held;
    std::vector<std::string> builtWithAssets;
    factory.install(VisualBackendKind::journey,
                    [&, inner = paintMaker()](const VisualBackendRequest& r) {
                        if (auto text = std::static_pointer_cast<const std::string>(r.preparedAssets))
                            builtWithAssets.push_back(*text);
                        return inner(r);
                    },
                    held.step());
    makeRenderer(A);

    EXPECT_FALSE(renderer->prepareWorldIfNeeded(J1, VisualQualityTier::ultra));
    ASSERT_TRUE(pumpUntil([&] { return held.startedCount() == 1; }));
    EXPECT_FALSE(renderer->prepareWorldIfNeeded(J1, VisualQualityTier::ultra));   // still working: no new task
    EXPECT_FALSE(renderer->prepareWorldIfNeeded(J2, VisualQualityTier::ultra));
    EXPECT_EQ(renderer->worldPreparationID(), J2);
    held.release();

    ASSERT_TRUE(pumpUntil([&] { return renderer->preparedVisualID() == J2; }));
    EXPECT_FALSE(renderer->isPreparingWorld());
    EXPECT_EQ(builtWithAssets, (std::vector<std::string>{"assets of " + J2.rawValue()}));
    EXPECT_TRUE(renderer->prepareWorldIfNeeded(J2, VisualQualityTier::ultra));
    // Give J1's late result every chance to arrive: it must change nothing.
    ASSERT_TRUE(pumpUntil([&] { return held.startedCount() == 2; }));
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.01);
        executor.pump();
    }
    EXPECT_EQ(log.builds[J1.rawValue()], 0);
    EXPECT_EQ(renderer->preparedVisualID(), J2);

    show(J2);   // the change takes the prepared backend, building nothing more
    EXPECT_EQ(log.builds[J2.rawValue()], 1);
}

// A world's assets are made on the worker while its pipelines compile; it is
// built once both are in, and a failed compile stops the asset side.
TEST_F(WorldPreparationTest, AssetsAreMadeWhileThePipelinesCompile)
{
    std::vector<std::promise<void>> compiles;
    pipelineCompile = [&](gpu::Device&, std::vector<gpu::RenderPipelineDescriptor>,
                          std::vector<std::shared_ptr<const gpu::ShaderFunction>>, std::stop_token) {
        compiles.emplace_back();
        return compiles.back().get_future();
    };
    HeldAssets held;
    std::atomic<bool> stopSeen{false};
    factory.install(VisualBackendKind::journey, paintMaker(),
                    [&, inner = held.step()](const VisualBackendAssetRequest& r, std::stop_token stop) {
                        auto assets = inner(r, stop);
                        if (stop.stop_requested()) stopSeen = true;
                        return assets;
                    });
    makeRenderer(A);

    renderer->prepareWorldIfNeeded(J2, VisualQualityTier::ultra);
    ASSERT_TRUE(pumpUntil([&] { return held.startedCount() == 1 && compiles.size() == 1; }));
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.01);
        executor.pump();
    }
    EXPECT_EQ(renderer->preparedVisualID(), std::nullopt) << "built before its pipelines were compiled";
    compiles[0].set_value();
    ASSERT_TRUE(pumpUntil([&] { return renderer->preparedVisualID() == J2; }));

    // J1's assets are held while its compile fails: the world fails with the
    // compile's error and its asset step is told to stop.
    renderer->prepareWorldIfNeeded(J1, VisualQualityTier::ultra);
    ASSERT_TRUE(pumpUntil([&] { return held.startedCount() == 2 && compiles.size() == 2; }));
    compiles[1].set_exception(std::make_exception_ptr(std::runtime_error("the driver refused")));
    ASSERT_TRUE(pumpUntil([&] { return renderer->failedWorldPreparationID() == J1; }));
    EXPECT_NE(renderer->scenePreparationError().value_or("").find("the driver refused"), std::string::npos);
    held.release();
    ASSERT_TRUE(pumpUntil([&] { return stopSeen.load(); }));
    EXPECT_EQ(log.builds[J1.rawValue()], 0);
}

// A wait (the readying of worlds ahead of a show) and the show's own change
// to another world must not cancel each other on every poll: the change keeps
// its preparation, and the wait's world follows once it is done.
TEST_F(WorldPreparationTest, AWaitNeverCancelsTheShowsOwnChange)
{
    HeldAssets held;
    factory.install(VisualBackendKind::journey, paintMaker(), held.step());
    makeRenderer(A);

    // The wait gives up after a minute of the test's clock: the clock
    // moves with real time (a step per couple of milliseconds), so the
    // worker's compiles on a loaded machine are not mistaken for a minute.
    const auto pumpInStep = [&](const std::function<bool()>& done) {
        const double giveUp = monotonicNow() + 30.0;
        while (!done()) {
            if (monotonicNow() > giveUp) return false;
            clock.advance(0.002);
            executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    TaskHandle wait = renderer->waitUntilWorldReady(J2, record());
    EXPECT_EQ(renderer->worldPreparationID(), J2);
    renderer->prepareWorldIfNeeded(J1, VisualQualityTier::ultra);   // the show asks for J1, held on the worker
    ASSERT_TRUE(pumpInStep([&] { return held.startedCount() >= 1; }));
    for (int i = 0; i < 100; ++i) {
        clock.advance(0.01);
        executor.pump();
        ASSERT_EQ(renderer->worldPreparationID(), J1) << "the wait took the preparation over after " << i << " polls";
    }
    held.release();
    ASSERT_TRUE(pumpInStep([&] { return renderer->isWorldReady(J1, VisualQualityTier::ultra); }));
    show(J1);
    ASSERT_TRUE(pumpInStep([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, "");
    EXPECT_EQ(renderer->sceneID(), J1);
    EXPECT_EQ(renderer->preparedVisualID(), J2) << "the wait's world followed";
}

TEST_F(WorldPreparationTest, FailedWorldIsTriedAgainOnlyAfterAnotherWorldStarts)
{
    log.failing.insert(F.rawValue());
    makeRenderer(A);

    renderer->prepareWorldIfNeeded(F, VisualQualityTier::ultra);
    ASSERT_TRUE(pumpUntil([&] { return renderer->failedWorldPreparationID() == F; }));
    ASSERT_TRUE(renderer->scenePreparationError());
    EXPECT_NE(renderer->scenePreparationError()->find("prep-test-broken"), std::string::npos);

    EXPECT_FALSE(renderer->prepareWorldIfNeeded(F, VisualQualityTier::ultra));
    EXPECT_FALSE(renderer->isPreparingWorld());

    renderer->prepareWorldIfNeeded(G, VisualQualityTier::ultra);
    EXPECT_FALSE(renderer->failedWorldPreparationID());
    ASSERT_TRUE(pumpUntil([&] { return renderer->preparedVisualID() == G; }));

    renderer->prepareWorldIfNeeded(F, VisualQualityTier::ultra);
    EXPECT_TRUE(renderer->isPreparingWorld());
    EXPECT_EQ(renderer->worldPreparationID(), F);
}

TEST_F(WorldPreparationTest, WaitingForAWorld)
{
    makeRenderer(A);
    {
        SCOPED_TRACE("the world on screen is ready at the first check");
        auto handle = renderer->waitUntilWorldReady(A, record());
        EXPECT_EQ(outcome, "");
    }
    {
        SCOPED_TRACE("a world made ready by its preparation");
        outcome.reset();
        auto handle = renderer->waitUntilWorldReady(G, record());
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 0.05));
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(renderer->preparedVisualID(), G);
    }
    {
        SCOPED_TRACE("this world's failure while waiting");
        log.failing.insert(F.rawValue());
        outcome.reset();
        auto handle = renderer->waitUntilWorldReady(F, record());
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 0.05));
        EXPECT_EQ(outcome->rfind("The output effects could not be prepared: ", 0), 0u);
        EXPECT_NE(outcome->find("prep-test-broken"), std::string::npos);
    }
}

TEST_F(WorldPreparationTest, WaitTimesOutAfterSixtySecondsAndIgnoresEarlierErrors)
{
    auto s = services();
    s.resourceFolder.reset();   // nothing can be prepared
    renderer = std::make_unique<MasterOutputRenderer>(std::move(s), outputWidth, outputHeight, VisualQualityTier::ultra,
                                                      outputHeight, false, OutputReconstructionPreference::automatic,
                                                      RenderSceneSettings{}, FluidFieldDetail::detailed, A);
    log.failing.insert(F.rawValue());
    renderer->makeBackend(F, VisualQualityTier::ultra);   // an error from before the wait
    ASSERT_TRUE(renderer->scenePreparationError());

    const double start = clock.now();
    auto handle = renderer->waitUntilWorldReady(G, record());
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 0.05));
    EXPECT_EQ(outcome, "The output effects could not be prepared: Preparing the next world timed out.");
    EXPECT_NEAR(clock.now() - start, 60.0, 0.06);
}

TEST_F(WorldPreparationTest, PrewarmingFollowsItsSettingAndYieldsToCraft)
{
    RenderSceneSettings off;
    off.prewarming = false;
    makeRenderer(A, off);
    renderer->prewarmVisualSystem(G, VisualQualityTier::ultra);
    EXPECT_FALSE(renderer->isPreparingWorld());

    renderer->setSceneSettings(RenderSceneSettings{});
    renderer->prewarmVisualSystem(A, VisualQualityTier::ultra);   // the world on screen
    EXPECT_FALSE(renderer->isPreparingWorld());
    renderer->prewarmVisualSystem(G, VisualQualityTier::ultra);
    ASSERT_TRUE(pumpUntil([&] { return renderer->preparedVisualID() == G; }));
    renderer->prewarmVisualSystem(world("prep-test-b"), VisualQualityTier::ultra);
    EXPECT_TRUE(renderer->isPreparingWorld());

    publishLiveCraft();
    frame();
    EXPECT_FALSE(renderer->isPreparingWorld());
}

} // namespace
} // namespace velorama::testing
