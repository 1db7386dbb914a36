// The renderer's frame encode on llvmpipe: output modes, transitions held by
// freeze and pause, world time, cues, resize and the Craft hand-over.

#include "RendererTestSupport.h"

#include "output/CraftGeneratedVisualBackend.h"
#include "output/InternalResources.h"
#include "visuals/framework/VisualSimulationDriver.h"
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include <cmath>

namespace velorama::testing {
namespace {

const VisualSystemID A = world("aurora-field-test-a");
const VisualSystemID B = world("aurora-field-test-b");

class RendererFrameTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        colors[A.rawValue()] = {1.0f, 0.0f, 0.0f, 1.0f};
        colors[B.rawValue()] = {0.0f, 1.0f, 0.0f, 1.0f};
    }
    // Shows B with a plan and returns the time its transition started.
    double changeToB(VisualTransitionPlan plan)
    {
        makeRenderer(A);
        frame();
        clock.advance(1.0 / 60.0);
        state.transitionPlan = plan;
        show(B);
        return clock.now() - 1.0 / 60.0;
    }
    // Two frames committed, a sixtieth of a second apart, then a third left
    // open for its passes to be read.
    std::optional<MasterOutputFrame> thirdFrame()
    {
        std::optional<MasterOutputFrame> f;
        for (int i = 0; i < 3; ++i) {
            clock.advance(1.0 / 60.0);
            f = frame();
            if (!f) return f;
            if (i < 2) f->commandBuffer->commit();
        }
        return f;
    }
};

TEST_F(RendererFrameTest, BlackoutIsOpaqueBlackAndAFreezeHeldThroughItKeepsItsPicture)
{
    makeRenderer(A);
    auto first = frame();
    ASSERT_TRUE(first);
    const auto shown = sdrCenter(*first);
    EXPECT_GT(shown[0], shown[1] + 40);   // the red world
    const double worldTime = renderer->visualAnimationTime();

    state.isFrozen = true;
    clock.advance(0.1);
    auto frozen = frame();
    ASSERT_TRUE(frozen);
    EXPECT_EQ(sdrCenter(*frozen), shown);
    EXPECT_EQ(renderer->visualAnimationTime(), worldTime);

    state.isBlackout = true;   // blackout wins over freeze, frame after frame
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.1);
        auto black = frame();
        ASSERT_TRUE(black);
        EXPECT_EQ(sdrCenter(*black), (std::array<int, 4>{0, 0, 0, 255}));
    }
    state.isBlackout = false;
    clock.advance(0.1);
    auto again = frame();
    ASSERT_TRUE(again);
    EXPECT_EQ(sdrCenter(*again), shown);
    EXPECT_EQ(renderer->visualAnimationTime(), worldTime);
}

TEST_F(RendererFrameTest, TransitionPlanIsClampedToThreeSecondsAndRevealPointThreeQuarters)
{
    const double start = changeToB({VisualTransitionKind::additiveDissolve, 10.0, 0.9f});
    clock.set(start + 1.5);
    auto f = frame();
    ASSERT_TRUE(f);
    auto t = transition(*f);
    ASSERT_TRUE(t);
    EXPECT_NEAR((*t)[0], 0.5f, 1e-4);
    EXPECT_FLOAT_EQ((*t)[1], 0.75f);
    // The plan's kind is the pipeline's own.
    EXPECT_EQ(pipelineOf(*pass(*f->commandBuffer, "Velorama transition")),
              renderer->transitionPipeline(VisualTransitionKind::additiveDissolve).get());

    clock.set(start + 2.99);
    ASSERT_TRUE(transition(*frame()));
    clock.set(start + 3.0);
    frame();
    EXPECT_FALSE(renderer->isTransitionRunning());
    clock.advance(0.1);
    EXPECT_FALSE(transition(*frame()));
}

TEST_F(RendererFrameTest, HeldTransitionResumesAtItsProgress)
{
    struct Case {
        const char* name;
        bool freeze;
    };
    for (const Case c : {Case{"frozen 5 s", true}, Case{"paused 4 s", false}}) {
        SCOPED_TRACE(c.name);
        const double start = changeToB({VisualTransitionKind::crossfade, 1.0, 0.5f});
        clock.set(start + 0.4);
        ASSERT_NEAR((*transition(*frame()))[0], 0.4f, 1e-4);
        double resumed;
        if (c.freeze) {
            state.isFrozen = true;
            for (double t : {0.4, 1.0, 3.0, 5.4}) {
                clock.set(start + t);
                auto held = frame();
                ASSERT_TRUE(held);
                EXPECT_FALSE(transition(*held));
            }
            state.isFrozen = false;
            resumed = start + 5.4;
        } else {
            renderer->pauseSession(start + 0.4);
            renderer->resumeSession(start + 4.4);
            resumed = start + 4.4;
        }
        clock.set(resumed);
        auto f = frame();
        ASSERT_TRUE(f);
        auto t = transition(*f);
        ASSERT_TRUE(t);
        EXPECT_NEAR((*t)[0], 0.4f, 1e-4);
        state = PerformanceSessionState{};
        renderer.reset();
    }
}

TEST_F(RendererFrameTest, WorldTimeFollowsSceneMotionAndStepsOverGaps)
{
    makeRenderer(A);
    state.sceneMotion = 0.5f;
    frame();
    const double before = renderer->visualAnimationTime();
    for (int i = 0; i < 60; ++i) {
        clock.advance(1.0 / 60.0);
        frame();
    }
    EXPECT_NEAR(renderer->visualAnimationTime() - before, 2.0, 1e-6);   // twice real time

    clock.advance(0.01);   // leaves part of a step owed in the world's driver
    frame();
    const auto* driver = renderer->visualBackend()->simulationDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_GT(driver->accumulator(), 0.005);

    state.sceneMotion = 1.0f;
    const double held = renderer->visualAnimationTime();
    const float motion = renderer->smoothedSceneMotion();
    clock.advance(0.3);
    ASSERT_TRUE(frame());
    // Over a gap above the limit, time moves one fixed step (the motion
    // eases toward its new value over that step alone), not 0.3 s.
    const float eased = motion + (1.0f - motion) * float(1.0 - std::exp(-8.0 / 60.0));
    EXPECT_NEAR(renderer->smoothedSceneMotion(), eased, 1e-6);
    const double stepped = renderer->visualAnimationTime() - held;
    EXPECT_GT(stepped, 0.0);
    EXPECT_LE(stepped, 3.0 / 60.0 + 1e-9);   // the fastest speed over one step
    EXPECT_EQ(driver->accumulator(), 0.0);   // the driver saw the raw 0.3 s gap and owes nothing after its step

    // A machine whose every frame takes longer than the limit still animates.
    for (int i = 0; i < 3; ++i) {
        const double t = renderer->visualAnimationTime();
        clock.advance(0.4);
        ASSERT_TRUE(frame());
        EXPECT_GT(renderer->visualAnimationTime(), t);
    }
}

TEST_F(RendererFrameTest, NewSemanticEventsReachTheWorldAsArcCues)
{
    makeRenderer(A);
    const std::vector<std::pair<PerformanceEvent, std::optional<PerformanceArcState>>> table = {
        {PerformanceEvent::build, PerformanceArcState::build},
        {PerformanceEvent::drop, PerformanceArcState::impact},
        {PerformanceEvent::breakdown, PerformanceArcState::release},
        {PerformanceEvent::flash, std::nullopt},
        {PerformanceEvent::freeze, std::nullopt},
    };
    std::vector<PerformanceArcState> expected;
    for (const auto& [event, cue] : table) {
        state.semanticEvent = event;
        ++state.semanticEventSequence;
        frame();
        frame();   // the same sequence again hands nothing on
        if (cue) expected.push_back(*cue);
    }
    EXPECT_EQ(log.cues, expected);
}

TEST_F(RendererFrameTest, FirstFrameAfterResizeShowsTheNewWorldWithoutTransition)
{
    changeToB({VisualTransitionKind::crossfade, 1.0, 0.5f});
    clock.advance(2.0);
    frame();
    ASSERT_FALSE(renderer->isTransitionRunning());

    renderer->resize(80, 46, 46);
    internalHeight = 46;
    state.activeVisualSystemID = A;   // still cached: ready at once
    clock.advance(1.0 / 60.0);
    auto f = frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(renderer->sceneID(), A);
    EXPECT_FALSE(transition(*f));
    EXPECT_FALSE(renderer->isTransitionRunning());
    EXPECT_EQ(f->sdrTexture->width(), 80u);
    const auto c = sdrCenter(*f);
    EXPECT_GT(c[0], c[1] + 40);
}

TEST_F(RendererFrameTest, FailedResizeKeepsTheOldSizeAndPicture)
{
    makeRenderer(A);
    const auto shown = sdrCenter(*frame());
    try {
        renderer->resize(1 << 20, 36, 36);   // beyond any GPU's texture size
        FAIL() << "an impossible size was accepted";
    } catch (const OutputRendererError& e) {
        EXPECT_EQ(e.kind(), OutputRendererError::Kind::textureAllocation);
        EXPECT_EQ(e.width(), 1 << 20);
    }
    EXPECT_EQ(renderer->width(), outputWidth);
    clock.advance(1.0 / 60.0);
    auto f = frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sdrTexture->width(), uint32_t(outputWidth));
    EXPECT_EQ(sdrCenter(*f), shown);
}

// The output's own passes: a world already at the output size is read where it
// is, and a frame whose extended-range picture nobody reads is graded and
// converted in one pass to the same SDR picture; at another size the upscale
// runs and the post reads its result.
TEST_F(RendererFrameTest, TheOutputPassesRunOnlyWhereTheirResultIsRead)
{
    makeRenderer(A);
    auto textureAt = [](const gpu::EncodedPass& p, uint32_t index) -> const gpu::Texture* {
        for (const auto& c : p.commands)
            if (auto* t = std::get_if<gpu::command::SetTexture>(&c); t && t->index == index) return t->texture;
        return nullptr;
    };
    auto settled = [&] {
        std::optional<MasterOutputFrame> f;
        for (int i = 0; i < 3; ++i) {   // the shared post's trails settle on the flat world
            clock.advance(1.0 / 60.0);
            f = frame();
            EXPECT_TRUE(f);
        }
        return *f;
    };

    const auto kept = settled();
    const auto* post = pass(*kept.commandBuffer, "Velorama EDR post");
    ASSERT_NE(post, nullptr);
    EXPECT_NE(pass(*kept.commandBuffer, "Velorama SDR conversion"), nullptr);
    EXPECT_EQ(pass(*kept.commandBuffer, "Velorama copy"), nullptr);
    EXPECT_EQ(pass(*kept.commandBuffer, "Velorama spatial upscale"), nullptr);
    EXPECT_EQ(textureAt(*post, 0), textureAt(*post, 1)) << "the world picture itself is graded";
    ASSERT_TRUE(kept.masterTexture);
    const auto keptCentre = sdrCenter(kept);

    renderer->setKeepsExtendedRangeFrame(false);
    const auto direct = settled();
    EXPECT_EQ(pass(*direct.commandBuffer, "Velorama EDR post"), nullptr);
    EXPECT_EQ(pass(*direct.commandBuffer, "Velorama SDR conversion"), nullptr);
    const auto* sdrPost = pass(*direct.commandBuffer, "Velorama SDR post");
    ASSERT_NE(sdrPost, nullptr);
    EXPECT_EQ(sdrPost->renderPass.colorAttachments[0].texture, direct.sdrTexture);
    EXPECT_EQ(direct.masterTexture, nullptr);
    const auto directCentre = sdrCenter(direct);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(directCentre[k], keptCentre[k], 1) << k;

    state.isFrozen = true;   // the freeze holds the SDR picture alone
    clock.advance(0.1);
    auto frozen = frame();
    ASSERT_TRUE(frozen);
    EXPECT_EQ(frozen->masterTexture, nullptr);
    EXPECT_EQ(frozen->sdrTexture, direct.sdrTexture);
    state.isFrozen = false;

    renderer->resize(outputWidth, outputHeight, outputHeight / 2);
    internalHeight = outputHeight / 2;
    const auto enlarged = settled();
    const auto* upscale = pass(*enlarged.commandBuffer, "Velorama spatial upscale");
    ASSERT_NE(upscale, nullptr);
    sdrPost = pass(*enlarged.commandBuffer, "Velorama SDR post");
    ASSERT_NE(sdrPost, nullptr);
    EXPECT_EQ(textureAt(*sdrPost, 0), upscale->renderPass.colorAttachments[0].texture.get());
    const auto enlargedCentre = sdrCenter(enlarged);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(enlargedCentre[k], keptCentre[k], 2) << k;
}

// At the economy tier the output pass finishes the world frame: the shared
// post stops after its eighth-size glow and no pass writes a full-size
// finished world frame; the trails' history is the output pass's second
// target. A frame whose finished world something else reads takes the usual
// path, and a transition away from a frame finished this way departs from
// that frame's picture.
TEST_F(RendererFrameTest, AtTheEconomyTierTheOutputPassFinishesTheWorldFrame)
{
    tier = VisualQualityTier::economy;
    makeRenderer(A);
    renderer->setKeepsExtendedRangeFrame(false);
    auto labels = [](const MasterOutputFrame& f) {
        std::vector<std::string> out;
        for (const auto& p : f.commandBuffer->passes()) out.push_back(p.label);
        return out;
    };
    auto writesTreated = [&](const MasterOutputFrame& f) {
        for (const auto& p : f.commandBuffer->passes())
            for (const auto& a : p.renderPass.colorAttachments)
                for (const auto& t : renderer->internalResources().treatedRenderTextures)
                    if (a.texture && a.texture == t) return true;
        return false;
    };
    auto f = thirdFrame();
    ASSERT_TRUE(f);
    EXPECT_TRUE(renderer->lastFrameFinishedWorldInOutput());
    EXPECT_EQ(labels(*f), (std::vector<std::string>{"paint", "retain simulation frame", "Velorama Bloom Extract",
                                                    "Velorama Bloom Blur", "Velorama SDR post"}));
    EXPECT_FALSE(writesTreated(*f)) << "the post writes no finished world frame";
    const auto* sdrPost = pass(*f->commandBuffer, "Velorama SDR post");
    ASSERT_NE(sdrPost, nullptr);
    EXPECT_EQ(sdrPost->renderPass.colorAttachments[0].texture, f->sdrTexture);
    ASSERT_TRUE(sdrPost->renderPass.colorAttachments[1].texture) << "the trails' history beside the picture";
    EXPECT_EQ(pipelineOf(*sdrPost), renderer->economyPostPipeline(0, true).get());
    const auto folded = sdrCenter(*f);

    // The same world through the usual path (the extended-range frame kept): the same picture.
    renderer->setKeepsExtendedRangeFrame(true);
    clock.advance(1.0 / 60.0);
    auto usual = frame();
    ASSERT_TRUE(usual);
    EXPECT_FALSE(renderer->lastFrameFinishedWorldInOutput());
    EXPECT_NE(pass(*usual->commandBuffer, "Velorama Economy Post"), nullptr);
    EXPECT_TRUE(writesTreated(*usual));
    const auto usualCentre = sdrCenter(*usual);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(folded[k], usualCentre[k], 2) << k;
    renderer->setKeepsExtendedRangeFrame(false);
    clock.advance(1.0 / 60.0);
    frame()->commandBuffer->commit();
    ASSERT_TRUE(renderer->lastFrameFinishedWorldInOutput());

    // A change of world: the frames of A while B is prepared are finished in
    // the output pass, and B's first frame finishes A's last into the
    // departing picture instead of copying a frame nobody wrote.
    state.transitionPlan = {VisualTransitionKind::crossfade, 1.0, 0.5f};
    state.activeVisualSystemID = B;
    std::optional<MasterOutputFrame> arriving;
    for (int i = 0; i < 600 && renderer->sceneID() != B; ++i) {
        clock.advance(1.0 / 60.0);
        arriving = frame();
        ASSERT_TRUE(arriving);
        if (renderer->sceneID() != B) {
            EXPECT_TRUE(renderer->lastFrameFinishedWorldInOutput());
            arriving->commandBuffer->commit();
            renderer->queue()->poll();
        }
        executor.pump();
    }
    ASSERT_EQ(renderer->sceneID(), B);
    EXPECT_FALSE(renderer->lastFrameFinishedWorldInOutput()) << "a transition reads the finished world";
    EXPECT_EQ(pass(*arriving->commandBuffer, "Velorama copy"), nullptr);
    const auto* departure = pass(*arriving->commandBuffer, "Velorama Economy Post");
    ASSERT_NE(departure, nullptr);
    EXPECT_EQ(departure->renderPass.colorAttachments[0].texture, renderer->internalResources().interruptedDepartureTexture);
    ASSERT_TRUE(transition(*arriving));
    EXPECT_NEAR((*transition(*arriving))[0], 0.0f, 1e-4);
    const auto departing = sdrCenter(*arriving);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(departing[k], folded[k], 2) << k;
    clock.advance(2.0);
    frame()->commandBuffer->commit();
    clock.advance(1.0 / 60.0);
    frame()->commandBuffer->commit();
    EXPECT_TRUE(renderer->lastFrameFinishedWorldInOutput()) << "after the transition";

    // A look that reads beside the pixel needs the finished frame.
    renderer.reset();
    makeRenderer(VisualSystemID::geometry());
    renderer->setKeepsExtendedRangeFrame(false);
    auto geometry = frame();
    ASSERT_TRUE(geometry);
    EXPECT_FALSE(renderer->lastFrameFinishedWorldInOutput());
    EXPECT_NE(pass(*geometry->commandBuffer, "Velorama Economy Post"), nullptr);
    geometry->commandBuffer->commit();
}

TEST_F(RendererFrameTest, CraftPublicationCrossfadesFromThePostProcessedPictureWithLookZero)
{
    makeRenderer(VisualSystemID::geometry());
    ASSERT_NE(dynamic_cast<const HighFidelitySceneAugmentedBackend*>(renderer->visualBackend().get()), nullptr);
    auto before = frame();
    const auto* post = pass(*before->commandBuffer, "Velorama EDR post");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(pipelineOf(*post), renderer->postPipeline({4, false}).get());   // geometry's look

    auto copiedFrom = [](const MasterOutputFrame& f) -> const gpu::Texture* {
        const auto* copy = pass(*f.commandBuffer, "Velorama copy");
        if (!copy) return nullptr;
        return std::get<gpu::command::CopyTextureToTexture>(copy->commands.front()).source;
    };
    auto isOneOf = [](const gpu::Texture* t, const std::array<std::shared_ptr<gpu::Texture>, 2>& pair) {
        return t == pair[0].get() || t == pair[1].get();
    };

    const auto world = sdrCenter(*before);
    ASSERT_GT(world[0] + world[1] + world[2], 30);
    publishLiveCraft();
    clock.advance(1.0 / 60.0);
    const double start = clock.now();
    auto f = frame();
    ASSERT_TRUE(f);
    EXPECT_TRUE(isOneOf(copiedFrom(*f), renderer->internalResources().treatedRenderTextures));
    post = pass(*f->commandBuffer, "Velorama EDR post");
    EXPECT_EQ(pipelineOf(*post), renderer->postPipeline({0, false}).get());
    ASSERT_TRUE(transition(*f));
    clock.set(start + 0.31);
    EXPECT_NEAR((*transition(*frame()))[0], 0.5f, 1e-3);
    clock.set(start + 0.62);
    frame();
    EXPECT_FALSE(renderer->isTransitionRunning());
    clock.advance(0.1);
    // The Craft backend's ground, opaque black, has replaced the world.
    const auto ground = sdrCenter(*frame());
    EXPECT_LE(ground[0] + ground[1] + ground[2], 6);

    craft.deactivate();   // back to the world, from the Craft render itself
    clock.advance(1.0 / 60.0);
    auto back = frame();
    ASSERT_TRUE(back);
    EXPECT_TRUE(isOneOf(copiedFrom(*back), renderer->internalResources().renderTextures));
    EXPECT_TRUE(transition(*back));
}

// At the economy tier a live Craft visual draws at the reduced scene size;
// the grade reads that picture where it is and scales it with its filtered
// read (no upscaling pass, and no copy of the untouched target is kept), and
// a departure from it scales it to the whole departing picture rather than
// copying it into a corner.
TEST_F(RendererFrameTest, AnEconomyCraftPictureDrawnSmallIsScaledByTheGradeAndByADepartureFromIt)
{
    tier = VisualQualityTier::economy;
    makeRenderer(A);
    renderer->setKeepsExtendedRangeFrame(false);
    renderer->resize(800, 480, 480);
    internalHeight = 480;
    auto textureZero = [](const gpu::EncodedPass& p) -> const gpu::Texture* {
        const gpu::Texture* found = nullptr;
        for (const auto& c : p.commands)
            if (auto* t = std::get_if<gpu::command::SetTexture>(&c); t && t->index == 0)
                found = t->texture;
        return found;
    };
    frame()->commandBuffer->commit();

    publishLiveCraft();
    clock.advance(1.0 / 60.0);
    const double start = clock.now();
    frame()->commandBuffer->commit();
    clock.set(start + 0.7);
    frame()->commandBuffer->commit();
    EXPECT_FALSE(renderer->isTransitionRunning());
    clock.advance(1.0 / 60.0);
    auto f = frame();
    ASSERT_TRUE(f);
    EXPECT_NE(pass(*f->commandBuffer, "Craft Graph Final Copy"), nullptr);
    const auto& picture = renderer->craftVisualBackend()->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 600u);
    EXPECT_EQ(picture->height(), 360u);
    const auto* post = pass(*f->commandBuffer, "Velorama SDR post");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(textureZero(*post), picture.get());
    EXPECT_EQ(pass(*f->commandBuffer, "Velorama spatial upscale"), nullptr);
    EXPECT_EQ(pass(*f->commandBuffer, "retain simulation frame"), nullptr) << "the target holds nothing to keep";
    EXPECT_EQ(f->sdrTexture->width(), 800u);
    f->commandBuffer->commit();

    craft.deactivate();
    clock.advance(1.0 / 60.0);
    auto back = frame();
    ASSERT_TRUE(back);
    EXPECT_EQ(pass(*back->commandBuffer, "Velorama copy"), nullptr);
    const auto* scaled = pass(*back->commandBuffer, "Velorama spatial upscale");
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(textureZero(*scaled), picture.get());
    EXPECT_EQ(scaled->renderPass.colorAttachments[0].texture.get(),
              renderer->internalResources().interruptedDepartureTexture.get());
    EXPECT_TRUE(transition(*back));
    back->commandBuffer->commit();
}

// Any world that keeps its economy frame in a smaller picture of its own
// (ownPicture) is brought up by the grade's filtered read: no pass scales it
// and nothing keeps the untouched target. Where the frame is not finished in
// the grade (a transition), and for a departure from a folded frame, the
// picture is scaled into a texture of the frame's size first.
TEST_F(RendererFrameTest, AnEconomyWorldPictureDrawnSmallIsReadByTheGradeWithNoUpscale)
{
    tier = VisualQualityTier::economy;
    log.paintsOwnPicture = {A.rawValue(), B.rawValue()};
    makeRenderer(A);
    renderer->setKeepsExtendedRangeFrame(false);
    auto textureAt = [](const gpu::EncodedPass& p, uint32_t index) -> const gpu::Texture* {
        const gpu::Texture* found = nullptr;
        for (const auto& c : p.commands)
            if (auto* t = std::get_if<gpu::command::SetTexture>(&c); t && t->index == index) found = t->texture;
        return found;
    };
    auto writes = [](const gpu::EncodedPass& p, const std::shared_ptr<gpu::Texture>& texture) {
        return std::any_of(p.renderPass.colorAttachments.begin(), p.renderPass.colorAttachments.end(),
                           [&](const auto& a) { return a.texture && a.texture == texture; });
    };
    auto f = thirdFrame();
    ASSERT_TRUE(f);
    const auto backend = renderer->visualBackend();
    ASSERT_TRUE(backend && backend->leftTargetAlone());
    const auto picture = backend->ownPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), uint32_t(outputWidth / 2));
    EXPECT_TRUE(renderer->lastFrameFinishedWorldInOutput());
    EXPECT_EQ(pass(*f->commandBuffer, "Velorama spatial upscale"), nullptr);
    EXPECT_EQ(pass(*f->commandBuffer, "retain simulation frame"), nullptr) << "the target holds nothing to keep";
    for (const auto& p : f->commandBuffer->passes())
        for (const auto& target : renderer->internalResources().renderTextures)
            EXPECT_FALSE(writes(p, target)) << p.label;
    const auto* extract = pass(*f->commandBuffer, "Velorama Bloom Extract");
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(textureAt(*extract, 0), picture.get());
    const auto* sdrPost = pass(*f->commandBuffer, "Velorama SDR post");
    ASSERT_NE(sdrPost, nullptr);
    EXPECT_EQ(textureAt(*sdrPost, 2), picture.get());
    EXPECT_EQ(pipelineOf(*sdrPost), renderer->economyPostPipeline(0, true, true).get()) << "the filtered read";
    EXPECT_NE(pipelineOf(*sdrPost), renderer->economyPostPipeline(0, true, false).get());
    const auto shown = sdrCenter(*f);
    EXPECT_GT(shown[0], shown[1] + 40);   // the red world, read from its picture

    // A change to B: A's folded frame departs scaled, and B's picture, not
    // finished in the grade while the transition runs, is scaled into the
    // frame's render texture for the post.
    clock.advance(1.0 / 60.0);
    state.transitionPlan = {VisualTransitionKind::crossfade, 1.0, 0.5f};
    state.activeVisualSystemID = B;
    std::optional<MasterOutputFrame> change;
    for (int i = 0; i < 600 && !change; ++i) {
        auto next = frame();
        ASSERT_TRUE(next);
        if (renderer->sceneID() == B) change = std::move(next);
        else next->commandBuffer->commit();
        renderer->queue()->poll();
        clock.advance(1.0 / 60.0);
        executor.pump();
    }
    ASSERT_TRUE(change);
    const auto& renderTextures = renderer->internalResources().renderTextures;
    const gpu::EncodedPass* departed = nullptr;
    for (const auto& p : change->commandBuffer->passes())
        if (p.label == "Velorama Economy Post" && writes(p, renderer->internalResources().interruptedDepartureTexture))
            departed = &p;
    ASSERT_NE(departed, nullptr);
    const auto* departingScene = textureAt(*departed, 0);
    EXPECT_TRUE(departingScene == renderTextures[0].get() || departingScene == renderTextures[1].get())
        << "A's picture is scaled to the frame's size before the post's own pass reads it texel for texel";
    clock.advance(1.0 / 60.0);
    change->commandBuffer->commit();
    auto during = frame();
    ASSERT_TRUE(during);
    ASSERT_TRUE(transition(*during));
    const auto arriving = renderer->visualBackend()->ownPicture();
    ASSERT_TRUE(arriving);
    const gpu::EncodedPass* scaled = nullptr;
    for (const auto& p : during->commandBuffer->passes())
        if (p.label == "Velorama spatial upscale" && textureAt(p, 0) == arriving.get()) scaled = &p;
    ASSERT_NE(scaled, nullptr);
    EXPECT_TRUE(writes(*scaled, renderTextures[0]) || writes(*scaled, renderTextures[1]));
    const auto mixed = sdrCenter(*during);
    EXPECT_GT(mixed[0], 20);   // red departing
    EXPECT_GT(mixed[1], 20);   // green arriving
}

TEST_F(RendererFrameTest, WithoutADefaultDeviceTheGpuIsUnavailable)
{
    gpu::setDefaultDevice(nullptr);
    try {
        makeRenderer(A);
        FAIL() << "built without a device";
    } catch (const OutputRendererError& e) {
        EXPECT_EQ(e.kind(), OutputRendererError::Kind::metalUnavailable);
    }
}

} // namespace
} // namespace velorama::testing
