// The hybrid 30-to-60 presentation on llvmpipe: a frame interpolator whose
// midpoint is a known blend (a quarter of the previous frame, three quarters of
// the new one), worlds that paint the colour the test sets for each frame, and
// the controller's frame loop driven by a ManualClock. Pictures are read back
// at the centre, where the reaction pass leaves a frame unchanged in silence.

#include "OutputControllerTestSupport.h"

#include "output/OutputRenderPipelines.h"
#include "platform/gpu/CommandQueue.h"
#include "rendering/DisplayRenderingSettings.h"

#include <fstream>

namespace velorama::testing {
namespace {

// The weights are unequal so that swapped inputs show up: a previous value of 0.8 and a new one of
// 0.1 give 0.275, but 0.625 the other way round. texelFetch reads the output pixel's own position
// without filtering, so both inputs must have the output's size.
constexpr const char* knownBlend = R"(#version 450 core
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 interpolated;
layout(binding = 0) uniform sampler2D previousColor;
layout(binding = 1) uniform sampler2D newColor;
layout(binding = 2) uniform sampler2D midpoint;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    interpolated = 0.25 * texelFetch(previousColor, p, 0) + 0.75 * texelFetch(newColor, p, 0);
}
)";

// The shipped shaders with the known blend in place of the interpolation pass.
const std::filesystem::path& blendingShaders()
{
    // The folder is a function-local static, made on the first call and shared by later tests in
    // the process, so the returned path stays valid between them.
    static const PipelineShaderFolder folder({"vrama_frame_interpolate"});
    // Initialising a static runs the lambda once, after the folder exists. The temporary stream is
    // closed at the end of its statement, so the shader is complete on disk before the path is
    // returned.
    static const bool written = [] {
        std::ofstream(folder.path() / "vrama_frame_interpolate.frag") << knownBlend;
        return true;
    }();
    (void)written;
    return folder.path();
}

// Shaders without the interpolation pass: no interpolator can be made.
const std::filesystem::path& shadersWithoutInterpolation()
{
    // Nothing is written in place of the named pass here, which is the only difference from
    // blendingShaders.
    static const PipelineShaderFolder folder({"vrama_frame_interpolate"});
    return folder.path();
}

using Rgb = std::array<float, 3>;

// Reads the red, green and blue of the middle pixel as floats. The offset assumes tightly packed
// rows of 8-byte pixels, hence the format check: at 64 by 36 the pixel starts at (18 * 64 + 32) *
// 8 = 9472.
Rgb centreOf(gpu::GlDevice& device, const gpu::Texture& texture)
{
    EXPECT_EQ(texture.pixelFormat(), gpu::PixelFormat::rgba16Float);
    const auto bytes = device.readPixels(texture);
    const size_t w = texture.width(), h = texture.height();
    const size_t at = ((h / 2) * w + w / 2) * 8;
    Rgb c{};
    for (int k = 0; k < 3; ++k) {
        uint16_t half;
        // Copying the two bytes avoids reading a uint16_t through a pointer of another type or
        // alignment.
        std::memcpy(&half, bytes.data() + at + size_t(k) * 2, 2);
        c[size_t(k)] = halfToFloat(half);
    }
    return c;
}

// The tolerance of 0.004 per channel leaves room for half-float rounding but is far below the
// colour steps the tests make.
void expectNear(const Rgb& actual, const Rgb& expected, const char* what)
{
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 4e-3) << what << " channel " << k;
}

// Runs the output controller with painted worlds and the known blend. A test sets colour, ticks
// the clock one presented frame at a time and reads the picture from the stage surface's last
// master.
class HybridPresentation : public OutputControllerTest {
protected:
    void SetUp() override
    {
        OutputControllerTest::SetUp();
        // Every backend kind except sceneAugmented is replaced by a painter, so changing world
        // still gives a picture the test controls.
        for (size_t k = 0; k < visualBackendKindCount; ++k)
            if (VisualBackendKind(k) != VisualBackendKind::sceneAugmented)
                factory.install(VisualBackendKind(k), [this](const VisualBackendRequest& r) {
                    auto made = std::make_unique<PaintBackend>(r, colour, log);
                    // The painter keeps a pointer to the fixture's colour, so a later assignment
                    // changes the next real frame without making a new backend.
                    made->liveColour = &colour;   // each real frame shows the colour set for it
                    return made;
                });
        // The folder has to be chosen before makeOutput, and the stage surface can be looked up
        // only after it.
        shaderFolder = blendingShaders();
        makeOutput();
        stage = surface(OutputPresentationRole::stage);
        setMotion(DisplayMotionRendering::hybrid);
    }

    void setMotion(DisplayMotionRendering motion)
    {
        // Starts from the current settings so that only the motion mode differs.
        DisplayRenderingSettings settings = output->renderingSettings();
        settings.motion = motion;
        output->setDisplayRenderingSettings(settings);
    }
    // One presented frame at 60 Hz. Passing false leaves the submitted work unsettled, which is
    // how a test gets a frame in flight for the next tick to meet.
    void tick(bool settleAfter = true)
    {
        clock.advance(1.0 / 60.0);
        output->renderScheduledFrame();
        if (settleAfter) settle();
    }
    int64_t skips(const char* reason) const { return output->frameTrace().skipCount(reason); }
    // Needs a master on the stage. Off the hybrid path lastMaster is null, so this must not be
    // called there.
    Rgb shown() { return centreOf(*device, *stage->lastMaster); }
    // Compares texture identity, not content: a real frame shown directly looks the same but is
    // not one of the renderer's hybrid targets.
    bool showsHybridTarget() const
    {
        const auto& targets = output->renderer()->hybridMasterTextures();
        return std::find(targets.begin(), targets.end(), stage->lastMaster) != targets.end();
    }
    // At least warm-up, reaction and a real tick with a midpoint, so the next tick is odd.
    void runUntilMidpoint()
    {
        // From empty, three ticks bring the counter to 3 and the loop ends. From 3, three ticks
        // give 6, which is even, so a fourth brings it to 7. The bound of 8 stops the loop if the
        // counter never becomes odd.
        for (int i = 0; i < 8 && (i < 3 || output->hybridState().tick % 2 == 0); ++i) tick();
        ASSERT_EQ(output->hybridState().tick % 2, 1u);
        ASSERT_TRUE(output->hybridState().previousRealFrame);
    }

    std::array<float, 4> colour{0.8f, 0.1f, 0.1f, 1.0f};
    std::shared_ptr<FakeSurface> stage;
};

// Even counter values render a real frame and odd ones react on the frame already there. Each
// colour is therefore set one tick before it is rendered, and a reaction must still show the older
// one.
TEST_F(HybridPresentation, FromEmptyItWarmsUpReactsThenShowsTheMidpointOfTheLastTwoRealFrames)
{
    ASSERT_TRUE(output->takesHybridPath());

    tick();
    EXPECT_EQ(skips("interpolation-warmup"), 1);
    EXPECT_EQ(stage->label, "Velorama hybrid surface presentation");
    EXPECT_FALSE(showsHybridTarget()) << "the warm-up shows the real frame itself";
    const Rgb real1 = shown();

    // The next tick is a reaction, so this colour must not appear yet; the third tick renders it
    // as real 2.
    colour = {0.1f, 0.2f, 0.9f, 1.0f};
    tick();
    EXPECT_TRUE(showsHybridTarget()) << "the second tick reacts on the first real frame";
    expectNear(shown(), real1, "reaction on real 1");
    EXPECT_EQ(output->hybridState().tick, 2u);
    // Only one real frame exists so far, so there is no pair to interpolate.
    EXPECT_EQ(output->hybridState().previousRealFrame, std::nullopt);

    tick();
    EXPECT_TRUE(showsHybridTarget());
    const Rgb midpoint = shown();
    ASSERT_TRUE(output->hybridState().previousRealFrame);
    // Set before another reaction tick, so it must not reach the picture read as real 2.
    colour = {0.1f, 0.9f, 0.2f, 1.0f};
    tick();
    const Rgb real2 = shown();   // the reaction on real 2, which the midpoint read
    // With nearly equal frames the blend check would pass for any weights.
    ASSERT_GT(std::abs(real2[0] - real1[0]), 0.1f) << "the two real frames must differ for the blend to show";
    expectNear(midpoint, {0.25f * real1[0] + 0.75f * real2[0], 0.25f * real1[1] + 0.75f * real2[1],
                          0.25f * real1[2] + 0.75f * real2[2]},
               "midpoint of real 1 and real 2");

    EXPECT_EQ(skips("interpolation-warmup"), 1);
    EXPECT_EQ(skips("interpolation-fallback"), 0);
    EXPECT_EQ(skips("interpolation-history-reset"), 1) << "only the first tick starts a history";
    EXPECT_EQ(output->framesInFlight(), 0);
    // Each of the four ticks presented and completed one frame, the warm-up included.
    EXPECT_EQ(output->frameTrace().completedCount(), 4);
    EXPECT_EQ(output->renderer()->motionInterpolationStatus(), "Estimated motion · screen-space depth");
    EXPECT_NE(output->frameTrace().context().find("interpolation="), std::string::npos);
    EXPECT_EQ(output->frameRateTargetLabel(), "Frame interpolation · 30 real / 60 presented target");
}

TEST_F(HybridPresentation, AChangeBetweenRealFramesForcesARealTickAndResetsTheInterpolatorHistory)
{
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in turn on one controller, so their changes add up. That is why the skip
    // counts are compared with values taken just before each change.
    const std::vector<Case> cases{
        {"world", [&] { session->state.activeVisualSystemID = world("aurora-field-test-b"); }},
        {"transition sequence", [&] { ++session->state.transitionSequence; }},
        {"internal height",
         [&] {
             auto settings = output->renderingSettings();
             // Switching between two heights guarantees a real change whatever value is set at the
             // start.
             settings.renderResolution = settings.renderResolution == DisplayRenderResolution::p720
                                             ? DisplayRenderResolution::p1080
                                             : DisplayRenderResolution::p720;
             output->setDisplayRenderingSettings(settings);
         }},
        {"settings",
         [&] {
             auto settings = output->renderingSettings();
             settings.hdrStrength += 0.1;
             output->setDisplayRenderingSettings(settings);
         }},
        {"output size", [&] { screens.list = {fakeScreen("stage", 96, 54)}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is left odd, so the next tick would normally be a reaction. A real frame
        // there can only come from the change.
        runUntilMidpoint();
        const auto resets = skips("interpolation-history-reset");
        const auto fallbacks = skips("interpolation-fallback");
        // The command buffer identifies the real frame. If it turns up as the previous frame after
        // the tick, a newer one has taken its place.
        const auto before = output->hybridState().currentRealFrame->commandBuffer;
        c.change();
        tick();
        EXPECT_EQ(skips("interpolation-history-reset"), resets + 1);
        ASSERT_TRUE(output->hybridState().previousRealFrame);
        EXPECT_EQ(output->hybridState().previousRealFrame->commandBuffer, before) << "a real frame was rendered";
        if (std::string(c.what) == "output size") {
            // No midpoint can join frames of two sizes: the new real frame is shown.
            EXPECT_EQ(skips("interpolation-fallback"), fallbacks + 1);
            EXPECT_FALSE(showsHybridTarget());
        } else {
            EXPECT_EQ(skips("interpolation-fallback"), fallbacks);
            // The midpoint is still made across the change, but the interpolator is told not to
            // use what it gathered before it.
            EXPECT_TRUE(output->renderer()->frameInterpolator()->interpolator->shouldResetHistory);
        }
        tick();
        EXPECT_EQ(skips("interpolation-history-reset"), resets + 1) << "the history runs on once the change is rendered";
    }
}

TEST_F(HybridPresentation, AFrameInFlightDropsTheTickInEitherWorkloadModeWithoutAdvancingIt)
{
    for (auto mode : {RenderingWorkloadMode::dedicated, RenderingWorkloadMode::sharedLaptop}) {
        SCOPED_TRACE(int(mode));
        output->applyWorkloadMode(mode);
        // Shared-laptop mode has settings of its own, so hybrid motion must be chosen there as
        // well or the second round would leave the path.
        if (mode == RenderingWorkloadMode::sharedLaptop) {
            DisplayRenderingSettings shared = output->activeRenderingSettings();
            shared.motion = DisplayMotionRendering::hybrid;
            shared.resolution = DisplayRenderResolution::suggested;   // the small test screen
            shared.renderResolution.reset();
            output->setSharedRenderingSettings(shared);
        }
        ASSERT_TRUE(output->takesHybridPath());
        const auto dropped = output->droppedFrameCount();
        // Left unsettled, this frame is still in flight when the second tick arrives. The counter
        // is read between the two, after the accepted tick has raised it.
        tick(false);
        EXPECT_EQ(output->framesInFlight(), 1);
        const auto ticks = output->hybridState().tick;
        tick(false);
        EXPECT_EQ(output->droppedFrameCount(), dropped + 1);
        EXPECT_EQ(output->hybridState().tick, ticks) << "a dropped tick does not count";
        settle();
        EXPECT_EQ(output->framesInFlight(), 0);
    }
    // One dropped tick in each of the two modes.
    EXPECT_EQ(skips("engine-inflight-limit"), 2);

    // A missing session drops the tick too.
    output->setSession({});
    const auto dropped = output->droppedFrameCount();
    tick();
    EXPECT_EQ(output->droppedFrameCount(), dropped + 1);
}

TEST_F(HybridPresentation, LeavingThePathResetsTheStateAndReleasesTheResources)
{
    // Reaching a midpoint first ensures there are an interpolator, target textures and a history
    // to release.
    runUntilMidpoint();
    ASSERT_NE(output->renderer()->frameInterpolator(), nullptr);
    EXPECT_TRUE(output->renderer()->keepsExtendedRangeFrame()) << "the midpoint and the reaction read it";
    setMotion(DisplayMotionRendering::fps60);
    // The checks on released state follow a tick in the new mode, not the settings change alone.
    tick();
    EXPECT_EQ(stage->label, "Velorama surface presentation");
    // Off the hybrid path nothing reads the extended-range frame: none is made.
    EXPECT_FALSE(output->renderer()->keepsExtendedRangeFrame());
    EXPECT_EQ(stage->lastMaster, nullptr);
    EXPECT_EQ(output->hybridState().tick, 0u);
    EXPECT_FALSE(output->hybridState().currentRealFrame);
    EXPECT_TRUE(output->hybridState().interpolatorNeedsReset);
    EXPECT_EQ(output->renderer()->frameInterpolator(), nullptr);
    EXPECT_TRUE(output->renderer()->hybridMasterTextures().empty());
    EXPECT_EQ(output->renderer()->motionInterpolationStatus(), "Preparing motion inputs");

    setMotion(DisplayMotionRendering::hybrid);
    // The earlier warm-up is still in the trace, so only the increase shows that a new one took
    // place.
    const auto warmups = skips("interpolation-warmup");
    tick();
    EXPECT_EQ(skips("interpolation-warmup"), warmups + 1) << "a return starts from empty";
}

// The base SetUp has already built a controller with the blending shaders. It is dropped and
// rebuilt from the folder lacking the pass, so the stage has to be looked up and the motion mode
// set again.
class HybridWithoutInterpolator : public HybridPresentation {
protected:
    void SetUp() override
    {
        HybridPresentation::SetUp();
        output.reset();
        shaderFolder = shadersWithoutInterpolation();
        makeOutput();
        stage = surface(OutputPresentationRole::stage);
        setMotion(DisplayMotionRendering::hybrid);
    }
};

TEST_F(HybridWithoutInterpolator, AFailingReactionResetsTheStateAndTheLoopFallsBackToRealFrames)
{
    // The warm-up shows the real frame directly and so succeeds without an interpolator; the
    // failure appears on the second tick.
    tick();
    EXPECT_EQ(skips("interpolation-warmup"), 1);
    const auto completed = output->frameTrace().completedCount();
    tick();
    // The reaction could not be made: nothing was presented and the history is gone.
    EXPECT_EQ(output->frameTrace().completedCount(), completed);
    EXPECT_EQ(output->hybridState().tick, 0u);
    EXPECT_FALSE(output->hybridState().currentRealFrame);
    EXPECT_TRUE(output->renderer()->frameInterpolationFailed());
    EXPECT_EQ(output->renderer()->motionInterpolationStatus(), "Unsupported · real-frame fallback");
    // The motion setting is still hybrid. It is the renderer's recorded failure that keeps the
    // controller on real frames, so the loop does not fail again on each tick.
    EXPECT_FALSE(output->takesHybridPath());
    EXPECT_EQ(output->frameRateTargetLabel(), "60 FPS target");

    // A second on, so the context line is renewed (and the trace's counts start over).
    clock.advance(1.0);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(stage->label, "Velorama surface presentation");
    EXPECT_EQ(skips("interpolation-warmup"), 0);
    EXPECT_NE(output->frameTrace().context().find("interpolation=Unsupported · real-frame fallback"), std::string::npos);

    // Only a new renderer tries again, and it starts from a warm-up.
    ASSERT_TRUE(output->rebuildRenderer());
    EXPECT_FALSE(output->renderer()->frameInterpolationFailed());
    // The rebuilt renderer has no failure recorded, so the path is open again although the shader
    // is still missing.
    tick();
    EXPECT_EQ(skips("interpolation-warmup"), 1);
}

// ---------------------------------------------------------------------------
// The renderer's side

class HybridRenderer : public RendererTest {
protected:
    // Uses the renderer without a controller. The source frame is committed here because the tests
    // read its texture from command buffers of their own, submitted later.
    void SetUp() override
    {
        RendererTest::SetUp();
        makeRenderer(std::nullopt);
        source = frame();
        ASSERT_TRUE(source);
        source->commandBuffer->commit();
    }
    Rgb reactionCentre(float kick)
    {
        // Works on a copy of the state, so two calls differ only in the kick.
        PerformanceSessionState s = state;
        s.audio.kickLikelihood = kick;
        auto buffer = renderer->queue()->makeCommandBuffer("test reaction");
        const MasterOutputFrame made = renderer->encodeNativeReaction(source->masterTexture, s, true, buffer);
        EXPECT_NE(pass(*buffer, "Velorama Native 60 Hz Reaction"), nullptr);
        // The caller owns the buffer: the reaction only encodes into it, and the pixel can be read
        // once it is committed and complete.
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(20.0));
        EXPECT_EQ(made.commandBuffer, buffer);
        // A reaction redraws an existing picture, so it carries no geometry from which motion
        // could be derived.
        EXPECT_FALSE(made.temporalGeometry);
        EXPECT_FALSE(made.geometryFlipped);
        return centreOf(*device, *made.masterTexture);
    }
    std::optional<MasterOutputFrame> source;
};

TEST_F(HybridRenderer, PreparesThreeTargetPairsAndAnInterpolatorOnce)
{
    EXPECT_EQ(renderer->motionInterpolationStatus(), "Preparing motion inputs");
    ASSERT_TRUE(renderer->prepareHybridResources());
    // A copy of the list, so the later comparison is with the textures first made and not with the
    // renderer's own list.
    const auto masters = renderer->hybridMasterTextures();
    const auto* interpolator = renderer->frameInterpolator();
    ASSERT_EQ(masters.size(), 3u);
    ASSERT_EQ(renderer->hybridSDRTextures().size(), 3u);
    for (const auto& t : masters) EXPECT_EQ(t->pixelFormat(), gpu::PixelFormat::rgba16Float);
    for (const auto& t : renderer->hybridSDRTextures()) EXPECT_EQ(t->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
    EXPECT_EQ(masters[0]->width(), uint32_t(outputWidth));

    ASSERT_TRUE(renderer->prepareHybridResources());
    EXPECT_EQ(renderer->hybridMasterTextures(), masters) << "ready resources are kept";
    EXPECT_EQ(renderer->frameInterpolator(), interpolator);

    renderer->releaseHybridResources();
    EXPECT_EQ(renderer->frameInterpolator(), nullptr);
    EXPECT_TRUE(renderer->hybridSDRTextures().empty());
    EXPECT_EQ(renderer->hybridTextureIndex(), 0);
    // Releasing is not a failure, so the resources may be prepared again.
    EXPECT_FALSE(renderer->frameInterpolationFailed());
}

TEST_F(HybridRenderer, TheReactionPassFollowsTheKickOnTheSameSourceFrame)
{
    ASSERT_TRUE(renderer->prepareHybridResources());
    // Both calls read the same source texture, so a brighter red channel can come only from the
    // kick.
    const Rgb silent = reactionCentre(0.0f);
    const Rgb kicked = reactionCentre(1.0f);
    EXPECT_GT(kicked[0], silent[0] + 1e-3f);
    // Two reactions moving round three pairs do not return to the first; a third would, so adding
    // a call here would break the check.
    EXPECT_NE(renderer->hybridTextureIndex(), 0) << "each presented frame takes the next target pair";
}

TEST_F(HybridRenderer, TheMidpointNeedsAFrameOfTheInterpolatorsSize)
{
    auto second = frame();
    ASSERT_TRUE(second);
    auto midpoint = renderer->encodeHybridMidpoint(*source, *second, state, true, false);
    ASSERT_TRUE(midpoint);
    EXPECT_EQ(midpoint->commandBuffer->label(), "Velorama hybrid midpoint");
    EXPECT_NE(pass(*midpoint->commandBuffer, "Connected output motion and depth"), nullptr);
    EXPECT_NE(pass(*midpoint->commandBuffer, "Velorama Native 60 Hz Reaction"), nullptr);
    const FrameInterpolator& fx = *renderer->frameInterpolator()->interpolator;
    // The interval is that between real frames, 1/30 s, not the 1/60 s between presented ones.
    EXPECT_FLOAT_EQ(fx.deltaTime, 1.0f / 30.0f);
    EXPECT_TRUE(fx.shouldResetHistory) << "the first midpoint has no history";
    // The midpoint reads the second frame's textures, so that frame's buffer must be committed
    // first although both were encoded earlier.
    second->commandBuffer->commit();
    midpoint->commandBuffer->commit();
    EXPECT_TRUE(midpoint->commandBuffer->waitUntilCompleted(20.0));

    // A frame of another size (a resize before the interpolator was rebuilt) gets no midpoint.
    MasterOutputFrame smaller = *second;
    // Only the master is swapped for a half-size one; everything else still describes a valid
    // frame, so size alone causes the refusal.
    smaller.masterTexture = renderer->makeTexturePair(gpu::PixelFormat::rgba16Float, outputWidth / 2, outputHeight / 2, 1)[0];
    EXPECT_EQ(renderer->encodeHybridMidpoint(*source, smaller, state, true, false), std::nullopt);
    // A size mismatch skips one midpoint without recording a failure, which would close the hybrid
    // path until the renderer is rebuilt.
    EXPECT_FALSE(renderer->frameInterpolationFailed());
}

} // namespace
} // namespace velorama::testing
