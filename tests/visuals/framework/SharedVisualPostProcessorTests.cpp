/*
 * Checks the post-processing that lays trails, glow and grading over a rendered scene, at three
 * levels. The plan tests work on plain numbers: a budget from tier and height, then the strengths,
 * thresholds and history choice derived from it and the world's input. The recorded tests encode
 * frames on a device that lists its passes, and compare targets, bindings and order. The GPU tests
 * draw small scenes and measure the pixels read back. A history object is passed from frame to
 * frame; each frame advances its index and settles whether the next may follow it.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "visuals/framework/CinematicRenderBudget.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"
#include "visuals/framework/VisualPostProcessPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

// Leaves all but the world and its parameters at their defaults, so the expected numbers below
// hold for default audio and motion.
VisualFrameInput worldInput(const VisualSystemID& world, std::map<std::string, double> parameters = {})
{
    VisualFrameInput input;
    input.systemID = world;
    input.parameters = std::move(parameters);
    return input;
}

// A plan for 720 rows with a valid history unless a test says otherwise. The tier picks the budget
// as well as going into the plan itself.
VisualPostProcessPlan plan(const VisualFrameInput& input, VisualQualityTier quality = VisualQualityTier::high,
                           bool transitioning = false, bool flipped = false, bool valid = true, int index = 0)
{
    // make takes the history index before the validity flag, the other way round from this helper.
    // An int and a bool convert into each other silently, so swapping them would still compile.
    return VisualPostProcessPlan::make(CinematicRenderBudget::make(quality, 720), input, quality, transitioning, flipped,
                                       index, valid);
}

} // namespace

TEST(CinematicRenderBudget, FollowsTheTierAndRenderHeight)
{
    struct Case {
        VisualQualityTier quality;
        int height;
        CinematicRenderBudget expected;
    };
    using Q = VisualQualityTier;
    // Several rows sit on a border where the budget changes: standard at 1199 and 1200 rows,
    // economy at 1649 and 1650. Height can lift a tier to the numbers of another, as economy at
    // 1650 equals ultra at 1200. The last four numbers are the ones a plan turns into its grade.
    for (const auto& c : {
             Case{Q::ultra, 1080, {5, 5, 0.075f, 0.46f, 0.78f, 0.86f}},
             Case{Q::ultra, 1200, {6, 6, 0.075f, 0.46f, 0.78f, 0.86f}},
             Case{Q::high, 1440, {6, 6, 0.10f, 0.58f, 1.0f, 0.88f}},
             Case{Q::high, 2160, {6, 6, 0.075f, 0.46f, 0.78f, 0.86f}},
             Case{Q::standard, 1200, {6, 6, 0.10f, 0.58f, 1.0f, 0.88f}},
             Case{Q::standard, 1199, {5, 5, 0.055f, 0.30f, 0.56f, 0.76f}},
             Case{Q::economy, 1649, {6, 6, 0.10f, 0.58f, 1.0f, 0.88f}},
             Case{Q::economy, 1650, {6, 6, 0.075f, 0.46f, 0.78f, 0.86f}},
         }) {
        SCOPED_TRACE(std::string(rawValue(c.quality)) + " " + std::to_string(c.height));
        EXPECT_EQ(CinematicRenderBudget::make(c.quality, c.height), c.expected);
    }

    using Size = std::array<uint32_t, 2>;
    // A half and a quarter of 1 would round down to 0, which no texture can have, so these sizes
    // stop at 1.
    EXPECT_EQ(SharedVisualPostProcessor::halfSize(1, 1), (Size{1, 1}));
    EXPECT_EQ(SharedVisualPostProcessor::quarterSize(1, 1), (Size{1, 1}));
    EXPECT_EQ(SharedVisualPostProcessor::halfSize(6, 2), (Size{3, 1}));
    EXPECT_EQ(SharedVisualPostProcessor::quarterSize(6, 2), (Size{1, 1}));
    EXPECT_EQ(SharedVisualPostProcessor::quarterSize(16, 15), (Size{4, 1}));
    EXPECT_EQ(SharedVisualPostProcessor::halfSize(1280, 720), (Size{640, 360}));
    EXPECT_EQ(SharedVisualPostProcessor::quarterSize(1280, 720), (Size{320, 180}));
    EXPECT_EQ(SharedVisualPostProcessor::eighthSize(7, 16), (Size{1, 2}));
    EXPECT_EQ(SharedVisualPostProcessor::eighthSize(961, 541), (Size{120, 67}));
    EXPECT_EQ(SharedVisualPostProcessor::eighthSize(1280, 720), (Size{160, 90}));
}

TEST(VisualPostProcessPlan, WorldsGetTheirTrailsDriftAndThresholds)
{
    // 0.5248 is the strength a world gets when it sets no trails, the same as a parameter of 0.64
    // times 0.82. This world scales it by 0.56 to about 0.294.
    const auto genesis = plan(worldInput(VisualSystemID::genesisEngine()));
    EXPECT_FLOAT_EQ(genesis.drift, 0.48f);
    EXPECT_FLOAT_EQ(genesis.trails, 0.5248f * 0.56f);
    EXPECT_GE(genesis.threshold, 0.62f);
    EXPECT_EQ(genesis.visualIndex, 47);

    // The first frame of a world has nothing to trail, whatever it asks for.
    EXPECT_EQ(plan(worldInput(VisualSystemID::geometry(), {{"trails", 1.0}}), VisualQualityTier::high, false, false,
                   false)
                  .trails,
              0.0f);
    // The trails parameter is scaled by 0.82, so 0.5 gives 0.41, while cameraMotion goes through
    // as the drift unchanged.
    const auto geometry = plan(worldInput(VisualSystemID::geometry(), {{"trails", 0.5}, {"cameraMotion", 0.2}}));
    EXPECT_FLOAT_EQ(geometry.trails, 0.41f);
    EXPECT_FLOAT_EQ(geometry.drift, 0.2f);

    // Flipped worlds lose their trails and drift, except worldheart.
    const auto heart = plan(worldInput(VisualSystemID::worldheart()), VisualQualityTier::high, false, true);
    EXPECT_FLOAT_EQ(heart.trails, 0.5248f);
    EXPECT_FLOAT_EQ(heart.drift, 0.46f);
    EXPECT_EQ(heart.flip, 1u);
    const auto flipped = plan(worldInput(VisualSystemID::glassWaves()), VisualQualityTier::high, false, true);
    EXPECT_FLOAT_EQ(flipped.trails, 0.5248f * 0.08f);
    EXPECT_EQ(flipped.drift, 0.0f);

    // A stray non-finite value counts as absent rather than poisoning the history.
    const auto stray = plan(worldInput(VisualSystemID::geometry(), {{"trails", NAN}, {"glow", INFINITY}}));
    EXPECT_FLOAT_EQ(stray.trails, 0.5248f);
    EXPECT_FLOAT_EQ(stray.threshold, 0.78f - 0.3264f);

    const auto crown = plan(worldInput(VisualSystemID::abyssalCrown()));
    EXPECT_EQ(crown.trails, 0.0f);

    // The history is kept wherever trails would show once it is valid, and
    // only there.
    struct Kept {
        VisualSystemID world;
        std::map<std::string, double> parameters;
        bool valid;
        bool kept;
    };
    // The first row is the one that lets trails start: with no valid history the frame's own
    // trails are 0, yet the history must be written for the next frame to follow. A negative
    // parameter counts as none, and abyssalCrown keeps nothing even at full trails.
    for (const auto& k : {Kept{VisualSystemID::geometry(), {{"trails", 1.0}}, false, true},
                          Kept{VisualSystemID::geometry(), {}, true, true},
                          Kept{VisualSystemID::geometry(), {{"trails", 0.0}}, true, false},
                          Kept{VisualSystemID::geometry(), {{"trails", -0.4}}, true, false},
                          Kept{VisualSystemID::abyssalCrown(), {{"trails", 1.0}}, true, false},
                          Kept{VisualSystemID::glassWaves(), {}, false, true}}) {
        SCOPED_TRACE(k.world.rawValue() + (k.valid ? " valid" : " empty"));
        EXPECT_EQ(plan(worldInput(k.world, k.parameters), VisualQualityTier::economy, false, false, k.valid).keepsHistory,
                  k.kept);
    }
    EXPECT_FLOAT_EQ(crown.threshold, 0.18f);
    // The bloom strength without a world's own factor: 0.294 + 0.75 = 1.044, times 0.68 is about
    // 0.710. The crown raises it to about 0.781, and its wide bloom comes to about 0.441.
    const float b = 0.68f * (0.7f * 0.42f + 0.75f);
    EXPECT_FLOAT_EQ(crown.bloomStrength, b * 1.1f);
    EXPECT_FLOAT_EQ(crown.wideBloomStrength, b * 0.46f * 1.35f);
    EXPECT_FLOAT_EQ(plan(worldInput(VisualSystemID::laserCathedral())).wideBloomStrength, b * 0.72f);
    // Without a limit 1.2 x 0.82 would be 0.984; the strength stops at what a parameter of 1
    // gives.
    EXPECT_FLOAT_EQ(plan(worldInput(VisualSystemID::feedbackBloom(), {{"trails", 1.2}})).trails, 0.82f);

    // An unknown world: index 0 and the plain numbers.
    const auto unknown = plan(worldInput(VisualSystemID("local.example.nowhere")));
    EXPECT_EQ(unknown.visualIndex, 0);
    EXPECT_FLOAT_EQ(unknown.trails, 0.5248f);
    EXPECT_FLOAT_EQ(unknown.drift, 0.46f);
    EXPECT_FLOAT_EQ(unknown.threshold, 0.78f - 0.3264f);
    EXPECT_FLOAT_EQ(unknown.bloomStrength, b);
    // Index 0 does not mark a world as unknown: a named one can have it too.
    EXPECT_EQ(visualPostProcessIndex(VisualSystemID::stellarConduit()), 0);
    EXPECT_EQ(visualPostProcessIndex(VisualSystemID::electricVeins()), 29);
    EXPECT_EQ(visualPostProcessIndex(VisualSystemID::winterWonderland()), 49);
}

TEST(VisualPostProcessPlan, TransitionsSoftenTheGradeAndTiersCapTheBlur)
{
    const auto input = worldInput(VisualSystemID::geometry());
    CinematicRenderBudget wide = CinematicRenderBudget::make(VisualQualityTier::high, 1440);   // radius 6
    // The budget is built for the high tier and handed in with another, which separates the plan's
    // own limits from the budget's. In this transition both radii drop from 6 to 5, and three
    // parts of the grade shrink while w stays: x goes from 0.10 to 0.082, y from 0.58 to about
    // 0.394, z from 1 to 0.7.
    auto ultraTransition = VisualPostProcessPlan::make(wide, input, VisualQualityTier::ultra, true, false, 1, true);
    EXPECT_EQ(ultraTransition.bloomRadius, 5u);
    EXPECT_EQ(ultraTransition.wideBloomRadius, 5u);
    EXPECT_FLOAT_EQ(ultraTransition.grade.x, 0.10f * 0.82f);
    EXPECT_FLOAT_EQ(ultraTransition.grade.y, 0.58f * 0.68f);
    EXPECT_FLOAT_EQ(ultraTransition.grade.z, 1.0f * 0.7f);
    EXPECT_FLOAT_EQ(ultraTransition.grade.w, 0.88f);
    // The index given is the slot to read, and the other of the two is written: 1 - 1 = 0.
    EXPECT_EQ(ultraTransition.previous, 1);
    EXPECT_EQ(ultraTransition.next, 0);

    auto economy = VisualPostProcessPlan::make(wide, input, VisualQualityTier::economy, false, false, 0, true);
    EXPECT_EQ(economy.bloomRadius, 4u);
    EXPECT_EQ(economy.wideBloomRadius, 6u) << "the wide blur is not capped by tier";
    EXPECT_FLOAT_EQ(economy.wideThreshold, economy.threshold * 0.78f);
}

namespace {

// The device comes first because the members after it are built from it, in the order they are
// declared. It draws nothing and keeps a list of passes with their targets, pipelines, bindings
// and commands, which grows over a test. The history belongs to the fixture, so economy processors
// made inside a test share it across frames.
struct RecordedPostProcessing : ::testing::Test {
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue();
    SharedVisualPostProcessor processor{device, 64, 36, VisualQualityTier::high};
    VisualPostProcessHistory history{device, 64, 36, VisualQualityTier::high};
    std::shared_ptr<gpu::Texture> scene = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "scene"));
    std::shared_ptr<gpu::Texture> output = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "output"));
};

} // namespace

TEST_F(RecordedPostProcessing, EightPassesBindTheirArgumentsAndFlipTheHistory)
{
    EXPECT_EQ(history.historyIndex, 0);
    EXPECT_FALSE(history.historyIsValid);
    for (int frame = 0; frame < 2; ++frame) {
        auto buffer = queue->makeCommandBuffer();
        EXPECT_EQ(processor.encodeFrame(scene, worldInput(VisualSystemID::geometry()), VisualQualityTier::high, false,
                                        false, history, output, *buffer),
                  output);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(1));
        // The index names the slot just written, which the next frame reads: 1 after the first
        // frame, 0 after the second.
        EXPECT_EQ(history.historyIndex, 1 - frame);
        EXPECT_TRUE(history.historyIsValid);
    }
    const auto passes = device.passes();
    ASSERT_EQ(passes.size(), 16u);
    int draws = 0;
    for (size_t i = 0; i < 8; ++i) draws += int(passes[i].draws);
    EXPECT_EQ(draws, 8);

    using B = gpu::RecordingDevice::Binding;
    const auto& feedback = passes[0];
    EXPECT_EQ(feedback.colorTargets, std::vector<std::string>{"Velorama Feedback History 1"});
    EXPECT_EQ(feedback.pipelines, std::vector<std::string>{"vrama_feedback_fragment"});
    // The old slot is bound even on the first frame, when it holds nothing valid; the plan's
    // trails of 0 keep it out of the picture. Each argument block is 16 bytes, the size of four
    // floats.
    EXPECT_EQ(feedback.bindings, (std::vector<B>{{"texture", 0, "scene"}, {"texture", 1, "Velorama Feedback History 0"},
                                                {"bytes", 0, "16"}, {"bytes", 1, "16"}, {"bytes", 2, "16"},
                                                {"bytes", 3, "16"}, {"bytes", 4, "16"}}));
    // The second frame reads what the first wrote.
    EXPECT_EQ(passes[8].colorTargets, std::vector<std::string>{"Velorama Feedback History 0"});

    struct Expected {
        const char* target;
        const char* source;
    };
    // The glow is taken from the frame with its trails already in it, once for each bloom. Then
    // each bloom is blurred into its second texture and back, since a pass should not read the
    // texture it writes; the result ends in texture 0, which the composite reads.
    const Expected chain[] = {{"Velorama Bloom 0", "Velorama Feedback History 1"},
                              {"Velorama Wide Bloom 0", "Velorama Feedback History 1"},
                              {"Velorama Bloom 1", "Velorama Bloom 0"},
                              {"Velorama Bloom 0", "Velorama Bloom 1"},
                              {"Velorama Wide Bloom 1", "Velorama Wide Bloom 0"},
                              {"Velorama Wide Bloom 0", "Velorama Wide Bloom 1"}};
    for (size_t i = 0; i < std::size(chain); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passes[1 + i].colorTargets, std::vector<std::string>{chain[i].target});
        EXPECT_EQ(passes[1 + i].bindings.front(), (B{"texture", 0, chain[i].source}));
        EXPECT_EQ(passes[1 + i].commands.back(), "draw triangle 3x1");
    }
    const auto& composite = passes[7];
    EXPECT_EQ(composite.colorTargets, std::vector<std::string>{"output"});
    EXPECT_EQ(composite.bindings, (std::vector<B>{{"texture", 0, "Velorama Feedback History 1"},
                                                 {"texture", 1, "Velorama Bloom 0"},
                                                 {"texture", 2, "Velorama Wide Bloom 0"},
                                                 {"bytes", 0, "16"}, {"bytes", 1, "16"}, {"bytes", 2, "16"}}));
}

TEST_F(RecordedPostProcessing, TheEconomyChainIsThreePassesWithOneAtFullSize)
{
    // Built inside the test next to the fixture's high-tier processor, which encodes nothing here,
    // so the passes counted later are the economy chain's alone.
    SharedVisualPostProcessor economy{device, 64, 36, VisualQualityTier::economy};
    ASSERT_TRUE(economy.isEconomyChain());
    EXPECT_FALSE(processor.isEconomyChain());
    EXPECT_EQ(economy.bloomTextures()[0]->width(), 16u) << "below 360 rows the glow is at a quarter of the size";
    EXPECT_EQ(economy.economyGlowTexture()->width(), 16u);
    SharedVisualPostProcessor stage{device, 640, 360, VisualQualityTier::economy};
    EXPECT_EQ(stage.bloomTextures()[0]->width(), 80u) << "from 360 rows at an eighth";
    EXPECT_EQ(stage.economyGlowTexture()->height(), 45u);
    EXPECT_EQ(economy.economyGlowTexture()->pixelFormat(), VisualPostProcessHistory::economyFormat)
        << "the full-size pass reads the glow in 8 bits";
    EXPECT_EQ(processor.economyGlowTexture(), nullptr);
    auto buffer = queue->makeCommandBuffer();
    economy.encodeFrame(scene, worldInput(VisualSystemID::geometry()), VisualQualityTier::economy, false, false, history,
                        output, *buffer);
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(1));
    EXPECT_EQ(history.historyIndex, 1);
    EXPECT_TRUE(history.historyIsValid);

    using B = gpu::RecordingDevice::Binding;
    const auto passes = device.passes();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].colorTargets, std::vector<std::string>{"Velorama Bloom 0"});
    EXPECT_EQ(passes[0].bindings.front(), (B{"texture", 0, "scene"})) << "the glow comes from this frame's scene";
    EXPECT_EQ(passes[1].colorTargets, std::vector<std::string>{"Velorama Economy Bloom"});
    EXPECT_EQ(passes[1].bindings.front(), (B{"texture", 0, "Velorama Bloom 0"})) << "one blur, both ways";
    const auto& last = passes[2];
    // One pass writes the output and the new history slot together, which takes the place of a
    // separate feedback pass. Its first three bindings are the scene, the previous slot and the
    // glow, at texture indices 0 to 2.
    EXPECT_EQ(last.colorTargets, (std::vector<std::string>{"output", "Velorama Feedback History 1"}));
    EXPECT_EQ(last.pipelines, std::vector<std::string>{"vrama_economy_post"});
    EXPECT_EQ(std::vector<B>(last.bindings.begin(), last.bindings.begin() + 3),
              (std::vector<B>{{"texture", 0, "scene"}, {"texture", 1, "Velorama Feedback History 0"},
                              {"texture", 2, "Velorama Economy Bloom"}}));
    EXPECT_EQ(last.bindings.size(), 8u) << "three textures and five argument blocks";
}

// Trails switched off and on again: while they are off the history is neither
// written nor trusted, and the first frame back writes it without following it.
TEST_F(RecordedPostProcessing, AnEconomyWorldWithoutTrailsLeavesTheHistoryAlone)
{
    SharedVisualPostProcessor economy{device, 64, 36, VisualQualityTier::economy};
    // Encodes one frame and returns the targets of its last pass: two when the history is written
    // along with the output, one when it is not.
    const auto encode = [&](std::map<std::string, double> parameters) {
        auto buffer = queue->makeCommandBuffer();
        economy.encodeFrame(scene, worldInput(VisualSystemID::geometry(), std::move(parameters)),
                            VisualQualityTier::economy, false, false, history, output, *buffer);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(1));
        return device.passes().back().colorTargets;
    };
    const std::vector<std::string> outputOnly{"output"};
    EXPECT_EQ(encode({{"trails", 0.8}}).size(), 2u);
    EXPECT_TRUE(history.historyIsValid);
    // A frame that does not write the history marks it invalid, even though an older picture is
    // still in the texture.
    EXPECT_EQ(encode({{"trails", 0.0}}), outputOnly);
    EXPECT_FALSE(history.historyIsValid) << "the frame it holds is not the last one";
    EXPECT_EQ(encode({{"trails", 0.0}}), outputOnly);

    EXPECT_EQ(encode({{"trails", 0.8}}).size(), 2u);
    EXPECT_EQ(economy.lastPlan().trails, 0.0f) << "a history written before the pause is not followed";
    EXPECT_TRUE(history.historyIsValid);
    encode({{"trails", 0.8}});
    EXPECT_GT(economy.lastPlan().trails, 0.0f);
}

// When the output finishes the economy frame itself, the chain stops after the
// eighth-size glow: no pass of it is at full size. The history advances as
// before, and is trusted only when trails have the finishing pass write it.
TEST_F(RecordedPostProcessing, AnUnfinishedEconomyFrameStopsAfterTheGlowAndHandsOverItsFinish)
{
    SharedVisualPostProcessor economy{device, 64, 36, VisualQualityTier::economy};
    // The full chain returns nothing here and must leave nothing behind, hence the check that no
    // pass was recorded.
    EXPECT_FALSE(processor.encodeUnfinishedFrame(scene, worldInput(VisualSystemID::geometry()), VisualQualityTier::high,
                                                 false, false, history, *queue->makeCommandBuffer()))
        << "only the economy chain stops short";
    EXPECT_TRUE(device.passes().empty());

    struct Case {
        double trails;
        const char* history;   // the finish's history target, "" for none
        bool valid;
    };
    // The order matters, as the validity carries over from case to case: the third starts from the
    // invalid history the second leaves and still names a slot to write, so trails can start
    // again.
    for (const Case c : {Case{0.8, "Velorama Feedback History 1", true}, Case{0.0, "", false},
                         Case{0.8, "Velorama Feedback History 1", true}}) {
        SCOPED_TRACE(c.trails);
        const size_t before = device.passes().size();
        auto buffer = queue->makeCommandBuffer();
        const auto finish = economy.encodeUnfinishedFrame(scene, worldInput(VisualSystemID::geometry(), {{"trails", c.trails}}),
                                                          VisualQualityTier::economy, false, false, history, *buffer);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(1));
        ASSERT_TRUE(finish);
        const auto passes = device.passes();
        // Two passes: the extract and the blur. Their targets all have Bloom in the label, which
        // shows that neither the output nor a history slot was touched.
        ASSERT_EQ(passes.size(), before + 2);
        for (size_t i = before; i < passes.size(); ++i)
            for (const auto& target : passes[i].colorTargets) EXPECT_NE(target.find("Bloom"), std::string::npos) << target;
        // The finish carries the inputs of the pass left out: scene, glow, history target and
        // numbers from the plan. Its history is null when trails are off, which the comparison
        // below turns into an empty label.
        EXPECT_EQ(finish->scene, scene);
        EXPECT_EQ(finish->bloom, economy.economyGlowTexture());
        EXPECT_EQ(finish->history ? finish->history->label() : "", c.history);
        EXPECT_EQ(finish->strengths.x, economy.lastPlan().trails);
        EXPECT_EQ(finish->grade, economy.lastPlan().grade);
        // With trails on, the history counts as valid before anything has written it; the
        // finishing pass has to do so before the next frame reads it.
        EXPECT_EQ(history.historyIsValid, c.valid);
        history.historyIndex = 0;   // each case from the same slots
    }

    // A reader that needs the finished picture after all gets the economy pass
    // over the same scene, previous frame and glow, which writes the history
    // again as the finishing pass did (the 8-bit history is too coarse to
    // finish the frame from).
    auto buffer = queue->makeCommandBuffer();
    // The last case left a valid history and the index at 0, so this frame reads slot 0 and writes
    // slot 1.
    const auto finish = economy.encodeUnfinishedFrame(scene, worldInput(VisualSystemID::geometry(), {{"trails", 0.8}}),
                                                      VisualQualityTier::economy, false, false, history, *buffer);
    ASSERT_TRUE(finish);
    ASSERT_TRUE(economy.encodeFinishedFrame(*finish, output, *buffer));
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(1));
    using B = gpu::RecordingDevice::Binding;
    const auto passes = device.passes();
    const auto& last = passes.back();
    EXPECT_EQ(last.colorTargets, (std::vector<std::string>{"output", "Velorama Feedback History 1"}));
    EXPECT_EQ(last.pipelines, std::vector<std::string>{"vrama_economy_post"});
    EXPECT_EQ(std::vector<B>(last.bindings.begin(), last.bindings.begin() + 3),
              (std::vector<B>{{"texture", 0, scene->label()}, {"texture", 1, "Velorama Feedback History 0"},
                              {"texture", 2, "Velorama Economy Bloom"}}));
}

TEST_F(RecordedPostProcessing, AFeedbackPassThatCouldNotBeEncodedLeavesTheHistoryInvalid)
{
    // Another encoder still open: no pass of this frame can be made.
    auto buffer = queue->makeCommandBuffer();
    // A command buffer takes one encoder at a time, so while this one is open the frame's passes
    // cannot be begun.
    auto blocking = buffer->makeBlitCommandEncoder("still open");
    processor.encodeFrame(scene, worldInput(VisualSystemID::geometry()), VisualQualityTier::high, false, false, history,
                          output, *buffer);
    blocking.endEncoding();
    EXPECT_EQ(history.historyIndex, 1) << "the history still advances";
    EXPECT_FALSE(history.historyIsValid) << "nothing was written to blend with";

    processor.encodeFrame(scene, worldInput(VisualSystemID::geometry()), VisualQualityTier::high, false, false, history,
                          output, *buffer);
    // The failed frame left nothing to follow, so this one runs without trails, but it writes the
    // history and makes it valid again.
    EXPECT_EQ(processor.lastPlan().trails, 0.0f);
    EXPECT_TRUE(history.historyIsValid);
}

TEST(SharedVisualPostProcessor, MissingFunctionsAndEmptyHistoriesFailWithTheirNames)
{
    gpu::RecordingDevice device;
    try {
        // Only the construction matters here; the object is a temporary that is never used. A
        // folder that does not exist is reported under the library's name, while one that lacks a
        // wanted function is reported under the function's, as the next block shows.
        SharedVisualPostProcessor(device, 64, 36, VisualQualityTier::high, "/nonexistent/shaders");
        ADD_FAILURE();
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.payload(), "ImmersiveVisuals");
    }
    try {
        SharedVisualPostProcessor(device, 64, 36, VisualQualityTier::high, velorama::testing::testShadersDirectory());
        ADD_FAILURE();
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::missingShader);
        EXPECT_EQ(e.payload(), "vrama_texture_vertex");
    }
    try {
        VisualPostProcessHistory(device, 0, 36, VisualQualityTier::high);
        ADD_FAILURE();
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(e.payload(), "isolated feedback history");
    }
}

namespace {

// The chain on llvmpipe at a small size, with rgba32Float scenes written from the CPU.
struct GpuPostProcessing : ::testing::Test {
    static constexpr uint32_t width = 48, height = 32;
    // Members are built in this order and use the ones before them: the queue, processors and
    // textures all need the device first.
    std::unique_ptr<gpu::GlDevice> device = velorama::testing::makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue();
    SharedVisualPostProcessor processor{*device, int(width), int(height), VisualQualityTier::high};
    std::shared_ptr<gpu::Texture> scene = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba32Float, width, height, gpu::textureUsageShaderRead, "scene"));
    std::shared_ptr<gpu::Texture> output = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba32Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget));

    // Drains the queue before the members it may still be using are destroyed.
    void TearDown() override { queue->waitUntilIdle(10.0); }

    // Fills the scene with one grey, or lights a single pixel on black if one is given. The pixel
    // is an (x, y) pair turned into a row-major index: (24, 16) is 16 x 48 + 24 = 792. Alpha is 1
    // throughout.
    void fillScene(float value, std::optional<std::pair<uint32_t, uint32_t>> onlyPixel = std::nullopt)
    {
        std::vector<float> pixels(size_t(width) * height * 4, 0.0f);
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            const bool lit = !onlyPixel || i == size_t(onlyPixel->second) * width + onlyPixel->first;
            for (int c = 0; c < 3; ++c) pixels[i * 4 + size_t(c)] = lit ? value : 0.0f;
            pixels[i * 4 + 3] = 1.0f;
        }
        device->replaceRegion(*scene, gpu::Region{{}, {width, height, 1}}, 0, pixels.data(), width * 16);
    }

    SharedVisualPostProcessor economyProcessor{*device, int(width), int(height), VisualQualityTier::economy};

    // Runs one frame and waits for it, then returns the output as floats, four to a pixel. The
    // tier picks which of the two processors encodes; the history is the caller's, and calling
    // again with the same one gives the next frame of a sequence.
    std::vector<float> frame(VisualPostProcessHistory& history, const VisualFrameInput& input,
                             VisualQualityTier tier = VisualQualityTier::high)
    {
        auto buffer = queue->makeCommandBuffer();
        auto& chain = tier == VisualQualityTier::economy ? economyProcessor : processor;
        chain.encodeFrame(scene, input, tier, false, false, history, output, *buffer);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        const auto bytes = device->readPixels(*output);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }

    static float red(const std::vector<float>& pixels, uint32_t x, uint32_t y) { return pixels[(size_t(y) * width + x) * 4]; }
};

} // namespace

TEST_F(GpuPostProcessing, OneBrightPixelBloomsIntoItsNeighbours)
{
    for (auto tier : {VisualQualityTier::high, VisualQualityTier::economy}) {
        SCOPED_TRACE(int(tier));
        // A new history for each tier, so neither frame has anything to trail and the light around
        // the pixel is glow alone.
        VisualPostProcessHistory history(*device, width, height, tier);
        // Light of 6 is far over the bloom threshold and over 1, so it both blooms and tries the
        // roll-off.
        fillScene(6.0f, std::make_pair(24u, 16u));
        const auto pixels = frame(history, worldInput(VisualSystemID::geometry()), tier);
        EXPECT_GT(red(pixels, 24, 16), 0.5f);
        EXPECT_LE(red(pixels, 24, 16), 1.0f) << "highlights roll off instead of running away";
        for (auto [x, y] : {std::pair{27u, 16u}, std::pair{24u, 19u}, std::pair{21u, 13u}})
            EXPECT_GT(red(pixels, x, y), 0.005f) << x << "," << y;
        EXPECT_LT(red(pixels, 2, 2), 0.01f) << "the glow stays near its source";
        // The economy glow is kept in 8 bits, about a tenth of the light apart
        // at this faint a glow, so it is compared across a wider gap.
        EXPECT_GT(red(pixels, 26, 16), red(pixels, 33, 16)) << "and fades with distance";
    }
}

TEST_F(GpuPostProcessing, TrailsLeaveAGhostOfThePreviousFrameOnlyWithAHistory)
{
    for (auto tier : {VisualQualityTier::high, VisualQualityTier::economy}) {
        SCOPED_TRACE(int(tier));
        // Glow is off and trails are at full, a strength of 0.82, so light in the second, black
        // frame can only come from the first one.
        const auto input = worldInput(VisualSystemID::geometry(), {{"trails", 1.0}, {"glow", 0.0}});
        VisualPostProcessHistory history(*device, width, height, tier);
        fillScene(0.8f);
        frame(history, input, tier);
        fillScene(0.0f);
        // About 0.8 x 0.82 = 0.656 is carried over before grading; the bounds leave room on both
        // sides.
        const auto ghost = frame(history, input, tier);
        EXPECT_GT(red(ghost, width / 2, height / 2), 0.4f);
        EXPECT_LT(red(ghost, width / 2, height / 2), 0.8f) << "the ghost is fainter than the light it follows";

        VisualPostProcessHistory fresh(*device, width, height, tier);
        const auto clean = frame(fresh, input, tier);
        EXPECT_LT(red(clean, width / 2, height / 2), 0.001f);
    }
}

// The economy pass built without trails gives the very picture of the one
// with trails at a history it does not follow yet.
TEST_F(GpuPostProcessing, TheEconomyPassWithoutTrailsGivesTheSamePicture)
{
    fillScene(1.3f, std::make_pair(20u, 12u));
    // Each frame gets a history of its own, so both are first frames; one shared history would let
    // the second depend on the first.
    VisualPostProcessHistory empty(*device, width, height, VisualQualityTier::economy),
        unused(*device, width, height, VisualQualityTier::economy);
    const auto withTrails = frame(empty, worldInput(VisualSystemID::geometry(), {{"trails", 0.9}, {"glow", 0.8}}),
                                  VisualQualityTier::economy);
    ASSERT_TRUE(empty.historyIsValid);
    const auto without = frame(unused, worldInput(VisualSystemID::geometry(), {{"trails", 0.0}, {"glow", 0.8}}),
                               VisualQualityTier::economy);
    ASSERT_FALSE(unused.historyIsValid);
    EXPECT_EQ(without, withTrails);
    EXPECT_GT(red(without, 20, 12), 0.5f);
    EXPECT_GT(red(without, 22, 12), 0.0f) << "the glow is there";
}

// Soft waves of light of several brightnesses, some above 1, moving through a
// few frames of trails: the economy chain's picture stays close to the full
// one (it leaves out the grade's local contrast, which only fine detail shows).
TEST_F(GpuPostProcessing, TheEconomyPictureStaysCloseToTheFullChains)
{
    const auto input = worldInput(VisualSystemID::geometry(), {{"trails", 0.6}, {"glow", 0.7}});
    // Each chain needs a history of its own, since every frame encoded advances it and it is made
    // for one tier.
    VisualPostProcessHistory full(*device, width, height, VisualQualityTier::high),
        cheap(*device, width, height, VisualQualityTier::economy);
    std::vector<float> a, b;
    for (int f = 0; f < 3; ++f) {
        std::vector<float> pixels(size_t(width) * height * 4, 0.0f);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                float* p = &pixels[(size_t(y) * width + x) * 4];
                // The wave runs from 0 to 1 and moves 3 pixels per frame. Red grows towards the
                // last row, up to about 1.41, so part of the picture is above 1.
                const float wave = 0.5f + 0.5f * std::sin((float(x) + float(f) * 3.0f) * 0.2f);
                p[0] = 0.05f + wave * 1.4f * float(y) / height;
                p[1] = 0.1f + 0.4f * wave;
                p[2] = float(x) / width;
                p[3] = 1.0f;
            }
        device->replaceRegion(*scene, gpu::Region{{}, {width, height, 1}}, 0, pixels.data(), width * 16);
        // Overwritten each time, so only the third frame is compared, by which time both chains
        // have two earlier frames behind them.
        a = frame(full, input, VisualQualityTier::high);
        b = frame(cheap, input, VisualQualityTier::economy);
    }
    double difference = 0, level = 0;
    // Steps over whole pixels and takes the three colours, leaving alpha out. The summed
    // difference is divided by the summed level, so the limit is 12% of the average light.
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) {
            difference += std::abs(a[i + c] - b[i + c]);
            level += std::abs(a[i + c]);
        }
    EXPECT_LT(difference / level, 0.12) << "mean difference relative to the picture's mean level";
}

// The economy glow is made at an eighth of the size and blurred both ways in
// one pass: a lone bright texel glows alike wherever it falls among the 8 x 8
// texels under a glow pixel (the extract misses none of them), and its glow is
// round.
TEST_F(GpuPostProcessing, ALoneTexelGlowsAlikeWhereverItFallsUnderAnEighthSizeGlowPixel)
{
    constexpr uint32_t side = 360, block = 40;   // the glow pixel (5, 5) covers texels 40 to 47
    // From 360 rows the glow is made at an eighth, 45 x 45 here; the fixture's 32 rows would get a
    // quarter, so this test needs its own processor and textures.
    SharedVisualPostProcessor economy{*device, int(side), int(side), VisualQualityTier::economy};
    const auto usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
    auto lit = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, side, side,
                                                                     gpu::textureUsageShaderRead, "lone texel"));
    auto picture = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, side, side, usage));
    const auto input = worldInput(VisualSystemID::geometry(), {{"trails", 0.0}, {"glow", 1.0}});
    const auto at = [&](const std::vector<float>& pixels, uint32_t x, uint32_t y) { return pixels[(size_t(y) * side + x) * 4]; };

    std::vector<double> totals;
    for (uint32_t dy = 0; dy < 8; ++dy)
        for (uint32_t dx = 0; dx < 8; ++dx) {
            SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
            const uint32_t x = block + dx, y = block + dy;
            std::vector<float> scenePixels(size_t(side) * side * 4, 0.0f);
            scenePixels[(size_t(y) * side + x) * 4] = 40.0f;
            device->replaceRegion(*lit, gpu::Region{{}, {side, side, 1}}, 0, scenePixels.data(), side * 16);
            VisualPostProcessHistory history(*device, side, side, VisualQualityTier::economy);
            auto buffer = queue->makeCommandBuffer();
            economy.encodeFrame(lit, input, VisualQualityTier::economy, false, false, history, picture, *buffer);
            buffer->commit();
            ASSERT_TRUE(buffer->waitUntilCompleted(10.0));
            const auto bytes = device->readPixels(*picture);
            std::vector<float> pixels(bytes.size() / 4);
            std::memcpy(pixels.data(), bytes.data(), bytes.size());
            // The lit texel itself is left out, so the total is only the light spread around it.
            double total = 0;
            for (uint32_t py = 0; py < side; ++py)
                for (uint32_t px = 0; px < side; ++px)
                    if (px != x || py != y) total += at(pixels, px, py);
            totals.push_back(total);
            if (dx == dy) {
                // On the diagonal the texel lies alike both ways from the glow pixel's centre.
                const uint32_t c = block + 4;
                // Swapping x and y leaves such a scene unchanged, so the light 10 pixels right of
                // the centre should match that 10 below, and left should match above, within a
                // tenth.
                EXPECT_GT(at(pixels, c + 10, c), 0.01f);
                EXPECT_NEAR(at(pixels, c + 10, c), at(pixels, c, c + 10), 0.1f * at(pixels, c + 10, c));
                EXPECT_NEAR(at(pixels, c - 10, c), at(pixels, c, c - 10), 0.1f * at(pixels, c - 10, c));
            }
        }
    // The brightest of the 64 totals may be less than 1.1 times the dimmest; a texel the extract
    // skipped would give a total near 0.
    const auto [least, most] = std::minmax_element(totals.begin(), totals.end());
    EXPECT_GT(*least, 1.0) << "every texel glows";
    EXPECT_LT(*most / *least, 1.1);
}

// The economy trails filter the 8-bit history in light: the ghosts of small
// bright things, carried off the texel grid by the drift, keep their light (a
// filtered read of the stored square roots leaves a lone texel's ghost at
// about half of it, less every frame).
TEST_F(GpuPostProcessing, TheEconomyGhostsOfLoneTexelsKeepTheirLightOffTheGrid)
{
    constexpr float light = 0.8f, drift = 10.0f;
    // A cameraMotion of 10 is more than twenty times the default of 0.46, so the ghosts land
    // clearly between texels.
    const auto input = worldInput(VisualSystemID::geometry(), {{"trails", 1.0}, {"glow", 0.0}, {"cameraMotion", drift}});
    VisualPostProcessHistory history(*device, width, height, VisualQualityTier::economy);
    std::vector<float> pixels(size_t(width) * height * 4, 0.0f);
    // The loops place texels 6 apart and at least 3 from the borders: 7 columns by 5 rows, so lit
    // ends at 35. It is counted in the x loop's step.
    int lit = 0;
    for (uint32_t y = 3; y + 3 < height; y += 6)
        for (uint32_t x = 3; x + 3 < width; x += 6, ++lit)
            for (int c = 0; c < 3; ++c) pixels[(size_t(y) * width + x) * 4 + size_t(c)] = light;
    device->replaceRegion(*scene, gpu::Region{{}, {width, height, 1}}, 0, pixels.data(), width * 16);
    frame(history, input, VisualQualityTier::economy);
    fillScene(0.0f);
    const auto ghosts = frame(history, input, VisualQualityTier::economy);
    const float amount = economyProcessor.lastPlan().trails;
    ASSERT_GT(amount, 0.5f);
    double total = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) total += red(ghosts, x, y);
    // The drift's zoom spreads each ghost over 1 / (1 - zoom)^2 pixels of the same light.
    const double zoom = drift * 0.0045, expected = amount * light * lit / ((1.0 - zoom) * (1.0 - zoom));
    // With a strength of 0.82 the sum is 0.82 x 0.8 x 35 = 22.96, and a zoom of 0.045 widens it by
    // 1 / 0.955^2, about 1.096, to about 25.2. Ghosts at half their light would come out far below
    // the lower limit of about 21.4.
    EXPECT_GT(total, 0.85 * expected);
    EXPECT_LT(total, 1.1 * expected);
}
