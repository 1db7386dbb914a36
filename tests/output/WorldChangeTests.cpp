// A world change as the audience sees it, frame by frame at 60 Hz: the world
// on screen plays on while the next one is prepared, the title (the world the
// renderer reports) changes in the very frame the transition starts, every
// tick presents a fresh frame, none of them black, and a world that cannot be
// built leaves the current world and its title in place with the reason.

#include "RendererTestSupport.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <condition_variable>
#include <mutex>

namespace velorama::testing {
namespace {

const VisualSystemID A = world("change-test-a");
const VisualSystemID J = world("glacier-run");   // a journey: its assets are prepared on the worker

// An asset step that holds its world until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool started = false;

    VisualBackendFactory::AssetStep step()
    {
        return [this](const VisualBackendAssetRequest&, std::stop_token) -> std::shared_ptr<const void> {
            std::unique_lock lock(mutex);
            started = true;
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            return nullptr;
        };
    }
    bool hasStarted()
    {
        std::lock_guard lock(mutex);
        return started;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class WorldChangeTest : public RendererTest {
protected:
    struct Shown {
        VisualSystemID world;
        std::array<int, 4> centre;
        bool transition;
    };

    // One display tick: the frame is rendered, presented (read back) and the
    // main loop runs; every tick must give a frame.
    Shown tick()
    {
        ++ticks;
        for (auto& [backend, colour] : live) {
            const float t = float(ticks % 40) / 40.0f;
            (*colour)[1] = 0.04f + 0.2f * t;   // green ramps each tick, so no two ticks look alike (and never clips)
        }
        auto f = frame();
        EXPECT_TRUE(f.has_value()) << "tick " << ticks << " presented nothing (the stage would repeat a frame)";
        Shown shown{renderer->sceneID(), {0, 0, 0, 0}, false};
        if (f) {
            shown.transition = transition(*f).has_value();
            shown.centre = sdrCenter(*f);
        }
        renderer->queue()->poll();
        clock.advance(1.0 / 60.0);
        executor.pump();
        return shown;
    }

    // Gives a paint world a colour that changes every tick.
    void animate(const std::shared_ptr<GeneratedVisualBackend>& backend, std::array<float, 4> base)
    {
        auto* paint = dynamic_cast<PaintBackend*>(backend.get());
        ASSERT_NE(paint, nullptr);
        live.emplace_back(backend, std::make_unique<std::array<float, 4>>(base));
        paint->liveColour = live.back().second.get();
    }

    static bool black(const std::array<int, 4>& c) { return c[0] < 4 && c[1] < 4 && c[2] < 4; }

    int ticks = 0;
    std::vector<std::pair<std::shared_ptr<GeneratedVisualBackend>, std::unique_ptr<std::array<float, 4>>>> live;
};

TEST_F(WorldChangeTest, TitleAndPictureChangeTogetherAndEveryTickPresentsAFreshFrame)
{
    Gate gate;
    factory.install(VisualBackendKind::journey, paintMaker(), gate.step());
    makeRenderer(A);
    animate(renderer->visualBackend(), {0.3f, 0.05f, 0.03f, 1.0f});   // red
    state.transitionPlan.durationSeconds = 0.5;

    std::vector<Shown> shown;
    for (int i = 0; i < 3; ++i) shown.push_back(tick());
    state.activeVisualSystemID = J;   // the session asks for the next world
    // The current world plays while the next one's assets are on the worker.
    for (int i = 0; i < 30; ++i) shown.push_back(tick());
    ASSERT_TRUE(gate.hasStarted());
    EXPECT_EQ(renderer->sceneID(), A) << "the title stays with the picture on screen";
    gate.release();
    for (int i = 0; i < 600 && !renderer->preparedVisualBackend() && renderer->sceneID() != J; ++i) shown.push_back(tick());
    ASSERT_TRUE(renderer->preparedVisualBackend()) << "the next world was never prepared";
    animate(renderer->preparedVisualBackend(), {0.03f, 0.05f, 0.3f, 1.0f});   // blue
    for (int i = 0; i < 60; ++i) shown.push_back(tick());

    // The title changes exactly in the frame the transition starts, and not before.
    size_t change = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        if (shown[i].world != shown[i - 1].world) {
            EXPECT_EQ(change, 0u) << "the title changed twice";
            change = i;
        }
    ASSERT_GT(change, 0u) << "the change never happened";
    EXPECT_EQ(shown[change].world, J);
    EXPECT_TRUE(shown[change].transition) << "the title changed without the picture";
    EXPECT_FALSE(shown[change - 1].transition);
    for (size_t i = 0; i < change; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(shown[i].centre[0], shown[i].centre[2]) << "the first world is red until the change";
    }
    EXPECT_GT(shown.back().centre[2], shown.back().centre[0]) << "the transition ends on the new world";

    // Every tick a frame of its own: no picture repeats for two frame periods, none is black.
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(black(shown[i].centre));
        if (i >= 2) { EXPECT_FALSE(shown[i].centre == shown[i - 1].centre && shown[i - 1].centre == shown[i - 2].centre); }
    }
}

TEST_F(WorldChangeTest, AWorldThatCannotBeBuiltLeavesTheCurrentWorldAndItsTitle)
{
    const VisualSystemID broken = VisualSystemID::tidalHorizon();
    log.failing.insert(broken.rawValue());
    makeRenderer(A);
    animate(renderer->visualBackend(), {0.3f, 0.05f, 0.03f, 1.0f});

    state.activeVisualSystemID = broken;
    for (int i = 0; i < 180; ++i) {
        const Shown s = tick();
        ASSERT_EQ(s.world, A) << "tick " << i;
        EXPECT_FALSE(s.transition);
        EXPECT_FALSE(black(s.centre));
        EXPECT_GT(s.centre[0], s.centre[2]);
    }
    ASSERT_TRUE(renderer->scenePreparationError());
    const auto* descriptor = VisualSystemCatalog::descriptor(broken);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_NE(renderer->scenePreparationError()->find(descriptor->displayName), std::string::npos)
        << *renderer->scenePreparationError();
    EXPECT_NE(renderer->scenePreparationError()->find("current world plays on"), std::string::npos);

    // Blackout is the only black the stage shows.
    state.isBlackout = true;
    EXPECT_TRUE(black(tick().centre));
}

// Counts every encode of a paint world, simulation steps included.
VisualBackendFactory::Maker countingMaker(VisualBackendFactory::Maker inner, int& encodes, int& steps)
{
    return [inner = std::move(inner), &encodes, &steps](const VisualBackendRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
        struct Counting final : GeneratedVisualBackend {
            Counting(const VisualBackendRequest& r, std::unique_ptr<GeneratedVisualBackend> inner, int& encodes,
                     int& steps)
                : GeneratedVisualBackend(r.device, r.world, r.tier, r.clock), inner_(std::move(inner)),
                  encodes_(encodes), steps_(steps)
            {
            }
            void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                        gpu::CommandBuffer& buffer, double time, double dt) override
            {
                if (!input.simulationOnly) ++encodes_;
                ++steps_;
                inner_->encode(input, target, buffer, time, dt);
            }
            void resetState(uint64_t) override {}
            std::unique_ptr<GeneratedVisualBackend> inner_;
            int& encodes_;
            int& steps_;
        };
        return std::make_unique<Counting>(r, inner(r), encodes, steps);
    };
}

TEST_F(WorldChangeTest, TheNextWorldsFirstFrameIsDrawnBeforeItIsReady)
{
    int encodes = 0, steps = 0;
    factory.install(VisualBackendKind::journey, countingMaker(paintMaker(), encodes, steps));
    makeRenderer(A);
    renderer->prepareWorldIfNeeded(J, VisualQualityTier::ultra);
    ASSERT_TRUE(pumpUntil([&] { return renderer->preparedVisualID() == J; }));
    EXPECT_EQ(encodes, 1) << "ready means its first frame has been drawn";
    EXPECT_EQ(renderer->sceneID(), A);
}

// On a slow machine frames come a fifth of a second apart: a world put on
// screen must not spend its first frame catching up on time it never lived
// (a dozen simulation steps before its first picture); from its second frame
// on it keeps time as any world.
TEST_F(WorldChangeTest, AWorldPutOnScreenTakesNoCatchUpStepsInItsFirstFrame)
{
    int encodes = 0, steps = 0;
    factory.install(VisualBackendKind::journey, countingMaker(paintMaker(), encodes, steps));
    makeRenderer(A);
    for (int i = 0; i < 3; ++i) tick();
    state.activeVisualSystemID = J;
    ASSERT_TRUE(pumpUntil([&] {
        if (auto f = frame()) f->commandBuffer->commit();
        return renderer->sceneID() == J;
    }, 0.2));
    EXPECT_LE(steps, 2) << "the first frame drawn while prepared, and at most one step when shown";

    const int before = steps;
    clock.advance(0.2);
    ASSERT_TRUE(frame().has_value());
    EXPECT_GE(steps - before, 10) << "its second frame steps through the fifth of a second that passed";
}

} // namespace
} // namespace velorama::testing
