/*
 * Tests the flow field engine in two ways. On a recording device, frames are encoded and their
 * passes, bindings and uniform bytes read back, which pins the order of solves, the fixed-step
 * accounting, restores, failures and held-back steps. On a headless GL device the solver really
 * runs, and its textures are compared with CPU references or with a second engine. In both, a
 * frame goes through advance, which may restore, settle, step and blend; the current field is then
 * textures()[readIndex()], and the other texture holds the projection's input.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/TempDir.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace velorama;

namespace {

// What one solve or blend put into a command buffer, read back from its bytes.
struct Recorded {
    std::vector<FlowFieldUniforms> updates;   // the block of each update pass, in order
    std::vector<float> blends;                // the fraction of each blend pass
    std::vector<float> pressureClears;        // the clear flag of each pressure pass
    std::vector<float> pressureCounts;        // the iterations each pressure pass runs
    std::vector<std::string> labels;
};

// Decodes the bytes bound at slot 0 according to the pass they belong to: a whole uniform block
// for an update, one float for a blend, four floats for a pressure dispatch. Labels are kept for
// all passes, so their order can be checked too.
Recorded inspect(const gpu::CommandBuffer& buffer)
{
    Recorded r;
    const auto& arena = buffer.bytesArena();
    for (const auto& pass : buffer.passes()) {
        r.labels.push_back(pass.label);
        bool pressurePipeline = false;
        for (const auto& command : pass.commands) {
            // The solver pass switches between kernels, and its label does not tell them apart.
            // The flag follows the last pipeline set, so it must be updated before the bytes that
            // come after it are read.
            if (const auto* p = std::get_if<gpu::command::SetComputePipeline>(&command))
                pressurePipeline = p->pipeline->label() == "vrama_fluid_pressure";
            const auto* bytes = std::get_if<gpu::command::SetBytes>(&command);
            if (!bytes || bytes->index != 0) continue;
            if (pass.label == "Velorama Persistent Flow Field") {
                FlowFieldUniforms block;
                std::memcpy(&block, arena.data() + bytes->arenaOffset, sizeof block);
                r.updates.push_back(block);
            } else if (pass.label == "Velorama Flow Interpolation") {
                float fraction;
                std::memcpy(&fraction, arena.data() + bytes->arenaOffset, 4);
                r.blends.push_back(fraction);
            } else if (pressurePipeline) {
                float block[4];
                std::memcpy(block, arena.data() + bytes->arenaOffset, sizeof block);
                // Of the four floats, the first is the clear flag and the third the iteration
                // count; the other two are not kept.
                r.pressureClears.push_back(block[0]);
                r.pressureCounts.push_back(block[2]);
            }
        }
    }
    return r;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Fills only the time lane: time first, then the frame's delta. Tests that need sound add the
// other lanes in loud().
FlowFieldUniforms frameBlock(float time, float delta)
{
    FlowFieldUniforms block;
    block.lanes[FlowFieldUniforms::timeLane] = {time, delta, 0, 0};
    return block;
}

// Members are built in the order they are declared, and the library takes both the device and the
// shader folder, so it has to stay below them.
struct RecordedFlow : ::testing::Test {
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue();
    GeneratedVisualPipelineLibrary library{device, shaders.path()};

    // Low detail gives the 256 x 144 grid that the dispatch counts in these tests are worked out
    // from.
    std::unique_ptr<FlowFieldEngine> engine(FlowFieldProfile profile = FlowFieldProfile::charge,
                                            VisualQualityTier quality = VisualQualityTier::high)
    {
        return std::make_unique<FlowFieldEngine>(device, profile, quality, FluidFieldDetail::low,
                                                 FlowFieldPipelines::make(library));
    }

    // One frame in its own command buffer; what it encoded.
    Recorded frame(FlowFieldEngine& e, float time, float delta, std::shared_ptr<gpu::Texture>* result = nullptr)
    {
        // Each frame has a buffer to itself, so what inspect returns belongs to that frame alone,
        // while device.passes() keeps growing over the frames.
        auto buffer = queue->makeCommandBuffer();
        auto texture = e.advance(frameBlock(time, delta), *buffer);
        if (result) *result = texture;
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(1));
        return inspect(*buffer);
    }
};

} // namespace

// A new engine has no state, so its first advance runs a settling solve before any fixed step. The
// frame's own 1/60 s is half of a 1/30 s step, so it is not enough for a step and appears as the
// blend fraction 0.5.
TEST_F(RecordedFlow, FirstFrameSettlesAFreshFieldAndBlendsItWithItself)
{
    auto e = engine();
    std::shared_ptr<gpu::Texture> shown;
    const auto r = frame(*e, 10.0f, 1.0f / 60.0f, &shown);
    EXPECT_EQ(r.labels, (std::vector<std::string>{"Velorama Persistent Flow Field", "Velorama Projected Flow Solver",
                                                  "Velorama Flow Previous Copy", "Velorama Flow Interpolation"}));
    ASSERT_EQ(r.updates.size(), 1u);
    EXPECT_EQ(r.updates[0].resetFlag(), 1.0f);
    // Settling moves no time: the block carries the reset flag, a step of 0 and the frame's time
    // as it is. The delta of 1/60 s goes to the accumulator instead.
    EXPECT_EQ(r.updates[0].timeStep(), 0.0f);
    EXPECT_EQ(r.updates[0].time(), 10.0f);
    ASSERT_EQ(r.blends.size(), 1u);
    EXPECT_FLOAT_EQ(r.blends[0], 0.5f);
    EXPECT_EQ(shown, e->interpolatedTexture());

    // The previous field is a copy of the settled one, so the blend's two inputs are equal.
    const auto passes = device.passes();
    EXPECT_EQ(passes[2].commands, std::vector<std::string>{"copy Velorama Flow Field 1 -> Velorama Flow Previous"});
    using B = gpu::RecordingDevice::Binding;
    EXPECT_EQ(passes[3].bindings, (std::vector<B>{{"texture", 0, "Velorama Flow Previous"},
                                                 {"texture", 1, "Velorama Flow Field 1"},
                                                 {"image", 2, "Velorama Flow Interpolated"},
                                                 {"bytes", 0, "16"}}));
    EXPECT_TRUE(contains(passes[3].commands, "dispatch 16x9x1")) << "256 x 144 cells in 16 x 16 groups";

    // The projection: vorticity with the divergence it leaves, the 8 pressure
    // iterations of high in two passes of four (both kernels finish 4 x 4
    // cells an invocation), projection; a barrier after each.
    const auto& solver = passes[1];
    EXPECT_EQ(solver.dispatches, 4u);
    EXPECT_EQ(solver.pipelines.front(), "vrama_fluid_vorticity");
    EXPECT_EQ(solver.pipelines.back(), "vrama_fluid_projection");
    EXPECT_TRUE(contains(solver.commands, "dispatch 4x3x1")) << "64 x 36 blocks of 4 x 4 cells in the recorder's 16 x 16 groups";
    int barriers = 0;
    for (const auto& c : solver.commands) barriers += c.rfind("barrier", 0) == 0;
    EXPECT_EQ(barriers, 4);
    EXPECT_EQ(r.pressureClears, (std::vector<float>{1, 0})) << "only the first iteration of the first solve clears";
    EXPECT_EQ(r.pressureCounts, (std::vector<float>{4, 4}));
    // The three writes of a solve alternate between two textures: from index 0 the update fills
    // field 1, vorticity fills 0 and the projection fills 1 again. A solve therefore moves the
    // read index by one.
    EXPECT_EQ(e->readIndex(), 1);
    EXPECT_TRUE(e->hasState());
}

TEST_F(RecordedFlow, FixedStepsFollowTheAccumulatorWhateverTheDisplayRate)
{
    {
        // A frame that steps ends on the step's start, shown as it stands; the frame between blends halfway.
        auto e = engine();
        size_t solves = 0, blends = 0;
        // Frame 0 settles and banks 1/60 s; frame 1 reaches 1/30 s and steps, leaving nothing;
        // frame 2 banks 1/60 s again. Odd frames thus give 300 steps and even frames 300 blends,
        // and the settling solve makes 301.
        for (int i = 0; i < 600; ++i) {
            std::shared_ptr<gpu::Texture> shown;
            const auto r = frame(*e, float(i) / 60.0f, 1.0f / 60.0f, &shown);
            solves += r.updates.size();
            blends += r.blends.size();
            // Frame 0 is left out because it has an update and a blend at once: its solve was the
            // settling one, not a step.
            if (i > 0 && !r.updates.empty()) {
                EXPECT_TRUE(r.blends.empty() && shown == e->previousResolvedTexture()) << i;
            }
            if (r.updates.empty()) {
                EXPECT_TRUE(r.blends == std::vector<float>{0.5f} && shown == e->interpolatedTexture()) << i;
            }
        }
        EXPECT_EQ(solves, 301u) << "one settle, then a step every other frame";
        EXPECT_EQ(blends, 300u);
    }
    {
        auto e = engine();
        frame(*e, 1.0f, 0.0f);
        std::shared_ptr<gpu::Texture> shown;
        const auto r = frame(*e, 2.0f, 0.1f, &shown);
        ASSERT_EQ(r.updates.size(), 3u);
        // A delta of 0.1 s holds three steps of 1/30 s. Their times count back from the frame's
        // time, about 1.933, 1.967 and 2.0, so the last step lands on the frame itself.
        const float stamps[] = {2.0f - 2.0f / 30.0f, 2.0f - 1.0f / 30.0f, 2.0f};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.updates[i].time(), stamps[i], 1e-5f) << i;
            EXPECT_EQ(r.updates[i].timeStep(), FlowFieldEngine::fixedStep);
            EXPECT_EQ(r.updates[i].resetFlag(), 0.0f);
        }
        EXPECT_TRUE(r.blends.empty());
        EXPECT_EQ(shown, e->previousResolvedTexture());
        // Pressure carries on from one step to the next; only the settling solve in the first
        // frame started it from zero.
        EXPECT_TRUE(std::all_of(r.pressureClears.begin(), r.pressureClears.end(), [](float c) { return c == 0.0f; }));
    }
    {
        // Just under a step by less than a millionth still steps.
        auto e = engine();
        frame(*e, 1.0f, 0.0f);
        // 0.0333333 falls about 3e-8 short of 1/30. Without some tolerance, rounding in a
        // display's delta could delay a step by a whole frame.
        EXPECT_EQ(frame(*e, 1.1f, 0.0333333f).updates.size(), 1u);
    }
    {
        // Deltas that add nothing: negative, a stall, infinity and NaN.
        auto e = engine();
        frame(*e, 1.0f, 0.0f);
        // All four share one engine whose accumulator starts at 0, so a value that leaked in would
        // show at once. A NaN matters most, since it would stay in the sum for good.
        for (float delta : {-0.5f, 0.3f, INFINITY, NAN}) {
            const auto r = frame(*e, 1.0f, delta);
            EXPECT_TRUE(r.updates.empty()) << delta;
            EXPECT_EQ(e->simulationAccumulator(), 0.0f) << delta;
        }
        // 0.25 s is the longest delta accepted: it holds 7.5 steps, so 7 run and half a step stays
        // owed. The 0.3 s above is past the limit.
        EXPECT_EQ(frame(*e, 1.5f, 0.25f).updates.size(), 7u) << "a quarter second is still caught up";
    }
}

// Both a handed-over field and a reset add a solve with a time step of 0. They differ in the reset
// flag: a restored field must keep its content, while after a reset the field is started anew.
TEST_F(RecordedFlow, RestoreAndResetRunTheirExtraSolve)
{
    auto e = engine(FlowFieldProfile::storm, VisualQualityTier::economy);
    frame(*e, 1.0f, 0.0f);
    frame(*e, 1.1f, 1.0f / 30.0f);

    // A field handed over from a larger grid: written in first, then a settling solve without the reset flag.
    e->pendingRestore = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 512, 288, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, "handed over"));
    // Drops the passes of the two warm-up frames, so that the first pass in the device's list is
    // the restore.
    device.clear();
    // The restore writes into the texture that is current at this point, which is where the
    // settling solve after it reads from. The index has to be noted before the frame, because the
    // solves move it.
    const int before = e->readIndex();
    const auto restored = frame(*e, 1.2f, 1.0f / 30.0f);
    EXPECT_EQ(restored.labels.front(), "Velorama Flow Restore");
    using B = gpu::RecordingDevice::Binding;
    const auto restore = device.passes().front();
    EXPECT_EQ(restore.bindings, (std::vector<B>{{"texture", 0, "handed over"}, {"texture", 1, "handed over"},
                                               {"image", 2, "Velorama Flow Field " + std::to_string(before)},
                                               {"bytes", 0, "16"}}));
    EXPECT_TRUE(contains(restore.commands, "dispatch 16x9x1")) << "rescaled onto this grid, not cropped";
    // Two solves in one frame: the settling one for the restored field, then the ordinary step
    // that the 1/30 s delta pays for.
    ASSERT_EQ(restored.updates.size(), 2u);
    EXPECT_EQ(restored.updates[0].timeStep(), 0.0f);
    EXPECT_EQ(restored.updates[0].resetFlag(), 0.0f);
    EXPECT_EQ(restored.updates[1].timeStep(), FlowFieldEngine::fixedStep);
    EXPECT_FALSE(e->pendingRestore);
    // These are two solves with one pass of four each. At high quality the same pair of numbers
    // comes from a single solve with eight iterations.
    EXPECT_EQ(restored.pressureCounts, (std::vector<float>{4, 4})) << "4 pressure iterations per solve at economy";

    e->reset();
    EXPECT_FALSE(e->hasState());
    EXPECT_EQ(e->readIndex(), 0);
    const auto again = frame(*e, 5.0f, 1.0f / 60.0f);
    ASSERT_EQ(again.updates.size(), 1u);
    EXPECT_EQ(again.updates[0].resetFlag(), 1.0f);
    // After the reset the old pressure must not be reused, so the first pressure pass clears
    // again. There is a single entry because economy needs just one pass per solve.
    EXPECT_EQ(again.pressureClears, (std::vector<float>{1}));
    EXPECT_FLOAT_EQ(again.blends.at(0), 0.5f);
}

// The legacy profile has no accumulator at work: each frame makes one update with the caller's own
// delta, even one as short as 1/144 s. With no projection there is no need for divergence or
// pressure textures, and the field shown is the one just solved.
TEST_F(RecordedFlow, LegacySolvesOncePerFrameWithoutProjectionOrBlend)
{
    auto e = engine(FlowFieldProfile::legacy, VisualQualityTier::ultra);
    EXPECT_FALSE(e->divergenceTexture());
    EXPECT_FALSE(e->pressureTextures()[0]);
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<gpu::Texture> shown;
        const auto r = frame(*e, float(i), 1.0f / 144.0f, &shown);
        EXPECT_EQ(r.labels, std::vector<std::string>{"Velorama Persistent Flow Field"});
        EXPECT_EQ(r.updates.at(0).resetFlag(), i == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(r.updates.at(0).timeStep(), 1.0f / 144.0f) << "the caller's block goes through unchanged";
        EXPECT_EQ(shown, e->textures()[size_t(e->readIndex())]);
    }

    // Grid and iterations are chosen separately. Extreme detail gives 1024 x 576 cells even at the
    // economy tier, which still sets 4 pressure iterations.
    auto extreme = std::make_unique<FlowFieldEngine>(device, FlowFieldProfile::ocean, VisualQualityTier::economy,
                                                     FluidFieldDetail::extreme, FlowFieldPipelines::make(library));
    EXPECT_EQ(extreme->pressureIterations(), 4);
    for (const auto& [texture, label, format] :
         {std::tuple{extreme->textures()[1], "Velorama Flow Field 1", gpu::PixelFormat::rgba16Float},
          std::tuple{extreme->previousResolvedTexture(), "Velorama Flow Previous", gpu::PixelFormat::rgba16Float},
          std::tuple{extreme->interpolatedTexture(), "Velorama Flow Interpolated", gpu::PixelFormat::rgba16Float},
          std::tuple{extreme->divergenceTexture(), "Velorama Flow Divergence", gpu::PixelFormat::r16Float},
          std::tuple{extreme->pressureTextures()[0], "Velorama Flow Pressure 0", gpu::PixelFormat::r16Float}}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(texture->label(), label);
        EXPECT_EQ(texture->pixelFormat(), format);
        EXPECT_EQ(texture->width(), 1024u);
        EXPECT_EQ(texture->height(), 576u);
        EXPECT_EQ(texture->descriptor().usage, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite);
    }

    // Ten iterations do not divide by four, so the last pass runs the two left over. Only the
    // first pass of the settling solve clears.
    auto ultra = engine(FlowFieldProfile::ocean, VisualQualityTier::ultra);
    EXPECT_EQ(ultra->pressureIterations(), 10);
    const auto settled = frame(*ultra, 0.0f, 0.0f);
    EXPECT_EQ(settled.pressureCounts, (std::vector<float>{4, 4, 2}));
    EXPECT_EQ(settled.pressureClears, (std::vector<float>{1, 0, 0}));
}

// A failure must say which pass could not be encoded, and time must leave the accumulator only for
// steps that were completed, so the next frame can try the failed one again.
TEST_F(RecordedFlow, EncoderFailuresNameTheirPassAndLeaveTheStepOwed)
{
    auto expectFailure = [](auto&& fn, const std::string& payload) {
        try {
            fn();
            ADD_FAILURE() << "no error for " << payload;
        } catch (const GeneratedVisualBackendError& err) {
            EXPECT_EQ(err.kind(), GeneratedVisualBackendError::Kind::encoderCreation);
            EXPECT_EQ(err.payload(), payload);
        }
    };
    auto e = engine();
    auto buffer = queue->makeCommandBuffer();
    {
        // The open blit encoder keeps the buffer from handing out another, which makes the first
        // encoder each call asks for fail. With a restore pending, that first one is the restore,
        // so its name comes out instead of the flow field's.
        auto open = buffer->makeBlitCommandEncoder("still open");
        expectFailure([&] { e->advance(frameBlock(0, 0), *buffer); }, "persistent flow field");
        expectFailure([&] { e->interpolate(*buffer, 0.5f); }, "flow interpolation");
        e->pendingRestore = e->textures()[1];
        expectFailure([&] { e->advance(frameBlock(0, 0), *buffer); }, "restore projected flow");
        // Taken back so that the later advances of this engine start by settling a new field and
        // not by restoring this one.
        e->pendingRestore.reset();
        open.endEncoding();
    }

    // An after-update action that leaves its encoder open blocks the projection.
    {
        gpu::ComputeCommandEncoder kept;
        // The action runs between the update and the projection. Moving the encoder into a
        // variable outside the lambda keeps it open after the action returns, so the update
        // succeeds and the next encoder fails.
        const FlowFieldEngine::AfterUpdate keepsOpen = [&](const auto&, float, gpu::CommandBuffer& cb) {
            kept = cb.makeComputeCommandEncoder("contacts");
        };
        auto fresh = engine();
        expectFailure([&] { fresh->advance(frameBlock(0, 0), *buffer, &keepsOpen); }, "projected fluid solver");
        // Ended here because the same command buffer is used again below and needs to hand out
        // encoders.
        kept.endEncoding();
    }

    int calls = 0;
    std::vector<float> steps;
    const FlowFieldEngine::AfterUpdate contacts = [&](const std::shared_ptr<gpu::Texture>& field, float step,
                                                      gpu::CommandBuffer&) {
        // While the action runs, the read index still names the old field, so the one just written
        // is the other of the two.
        EXPECT_EQ(field, e->textures()[size_t(1 - e->readIndex())]) << "called with the field just written";
        steps.push_back(step);
        if (++calls == 3) throw std::runtime_error("contact pass failed");
    };
    e->advance(frameBlock(0, 0), *buffer, &contacts);
    EXPECT_EQ(steps, std::vector<float>{0.0f});
    // The frame owes two steps of 1/30 s. Call 1 was the settling solve, call 2 is the first of
    // these steps, and call 3 throws in the second. One step is paid, and 1/30 s stays in the
    // accumulator.
    EXPECT_THROW(e->advance(frameBlock(1, 2.0f / 30.0f), *buffer, &contacts), std::runtime_error);
    EXPECT_EQ(calls, 3);
    EXPECT_NEAR(e->simulationAccumulator(), 1.0f / 30.0f, 1e-6f) << "the failed step is still owed";
}

// A held-back step: the frame shows the copy made before it, the solve follows
// the world's own passes with the block it would have had, and a step left
// owed runs first in the next frame. A frame that blends, or that runs
// after-update work, holds nothing back.
TEST_F(RecordedFlow, AFrameEndingOnAStepHoldsItsSolveBackForAfterTheWorldsPasses)
{
    auto held = engine();
    auto inPlace = engine();
    // Encodes a frame as a world would: advance, the world's own pass, then the owed step. For the
    // engine that does not defer, encodeOwedStep adds nothing, so one sequence serves both and
    // only the order of the passes differs.
    const auto drawn = [&](FlowFieldEngine& e, float time, bool defer) {
        auto buffer = queue->makeCommandBuffer();
        const auto shown = e.advance(frameBlock(time, 1.0f / 30.0f), *buffer, nullptr, defer);
        EXPECT_EQ(shown, e.previousResolvedTexture());
        buffer->makeBlitCommandEncoder("world").endEncoding();
        e.encodeOwedStep(*buffer);
        EXPECT_FALSE(e.owesStep());
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(1));
        return inspect(*buffer);
    };
    // The first frame of each engine also settles its field, so its passes are not compared; the
    // next frame shows a plain step.
    drawn(*held, 1.0f, true);
    drawn(*inPlace, 1.0f, false);
    const auto h = drawn(*held, 1.0f + 1.0f / 30.0f, true);
    const auto p = drawn(*inPlace, 1.0f + 1.0f / 30.0f, false);
    EXPECT_EQ(h.labels, (std::vector<std::string>{"Velorama Flow Previous Copy", "world", "Velorama Persistent Flow Field",
                                                  "Velorama Projected Flow Solver"}));
    EXPECT_EQ(p.labels, (std::vector<std::string>{"Velorama Flow Previous Copy", "Velorama Persistent Flow Field",
                                                  "Velorama Projected Flow Solver", "world"}));
    ASSERT_EQ(h.updates.size(), 1u);
    ASSERT_EQ(p.updates.size(), 1u);
    // The bytes are compared whole, so a held-back solve must keep the time and step of its own
    // frame, not values taken when it is finally encoded.
    EXPECT_EQ(std::memcmp(&h.updates[0], &p.updates[0], sizeof(FlowFieldUniforms)), 0);
    EXPECT_EQ(held->readIndex(), inPlace->readIndex());

    // Owed and not encoded: the next frame solves it before anything else.
    {
        auto buffer = queue->makeCommandBuffer();
        // Leaves out encodeOwedStep on purpose, as a caller would that drops out before the end of
        // its frame.
        held->advance(frameBlock(2.0f, 1.0f / 30.0f), *buffer, nullptr, true);
        EXPECT_TRUE(held->owesStep());
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(1));
    }
    // The delta of 0 brings no step of its own and nothing is left to blend, so these two passes
    // are the owed solve alone. The copy was already made in the frame before.
    EXPECT_EQ(frame(*held, 2.0f, 0.0f).labels,
              (std::vector<std::string>{"Velorama Persistent Flow Field", "Velorama Projected Flow Solver"}));
    EXPECT_FALSE(held->owesStep());

    {
        // Steps of 1/60 after a step: the in-between frame blends, and a frame that steps still holds back.
        auto buffer = queue->makeCommandBuffer();
        // Half a step is banked here, so the frame needs a blend. The second call completes the
        // 1/30 s and has a step to hold back.
        held->advance(frameBlock(3.0f, 1.0f / 60.0f), *buffer, nullptr, true);
        EXPECT_FALSE(held->owesStep());
        held->advance(frameBlock(3.0f, 1.0f / 60.0f), *buffer, nullptr, true);
        EXPECT_TRUE(held->owesStep());
        held->reset();
        EXPECT_FALSE(held->owesStep()) << "a reset forgets it";
        // The action does nothing, yet handing one over is enough for the solve to run in place.
        const FlowFieldEngine::AfterUpdate contacts = [](const auto&, float, gpu::CommandBuffer&) {};
        held->advance(frameBlock(4.0f, 1.0f / 30.0f), *buffer, &contacts, true);
        EXPECT_FALSE(held->owesStep()) << "after-update work is never held back";
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(1));
    }
}

namespace {

// The solver on llvmpipe at the smallest grid, 256 x 144.
struct GpuFlow : ::testing::Test {
    // The library is built from the device and the shader folder, so both are declared before it
    // and outlive it.
    velorama::testing::PipelineShaderFolder shaders;
    std::unique_ptr<gpu::GlDevice> device = velorama::testing::makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue();
    GeneratedVisualPipelineLibrary library{*device, shaders.path()};

    // Work still running could use textures and buffers that the fixture is about to release, so
    // the queue is drained first.
    void TearDown() override { queue->waitUntilIdle(10.0); }

    std::unique_ptr<FlowFieldEngine> engine()
    {
        return std::make_unique<FlowFieldEngine>(*device, FlowFieldProfile::storm, VisualQualityTier::ultra,
                                                 FluidFieldDetail::low, FlowFieldPipelines::make(library));
    }

    // The wait lets a test read textures as soon as this returns. A failed ASSERT leaves only this
    // function and marks the test as failed; the test body itself goes on.
    template <class Encode> void run(Encode&& encode)
    {
        auto buffer = queue->makeCommandBuffer();
        encode(*buffer);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(20.0));
    }

    // All channels of a half-float texture, row by row.
    std::vector<float> read(const gpu::Texture& texture)
    {
        const auto bytes = device->readPixels(texture);
        return velorama::testing::halfValues(bytes);
    }

    // The same block as frameBlock with the band, rhythm and activity lanes filled, so comparing
    // the two isolates what the sound input does.
    static FlowFieldUniforms loud(float time, float delta)
    {
        FlowFieldUniforms block = frameBlock(time, delta);
        block.lanes[FlowFieldUniforms::bandsLane] = {1.4f, 1.0f, 0.8f, 1.2f};
        block.lanes[FlowFieldUniforms::rhythmLane] = {1.3f, 0.9f, 0.7f, 0.8f};
        block.lanes[FlowFieldUniforms::activityLane] = {1.0f, 0, 0, 0};
        return block;
    }

    static constexpr int width = 256, height = 144;
};

// The divergence of a velocity field at a cell as the solver measures it:
// central differences, the edges mirroring walls. x and y are the first two
// of `stride` floats a cell, in rows of `w` cells.
double divergenceAt(const std::vector<float>& field, size_t stride, int w, int h, int x, int y)
{
    const auto v = [&](int cx, int cy, int c) { return double(field[(size_t(cy) * size_t(w) + size_t(cx)) * stride + size_t(c)]); };
    // Beyond a wall the cell's own velocity is taken with its sign turned. A uniform flow of 1 to
    // the right has divergence 0 inside, but 0.5 × (1 - (-1)) = 1 at the left wall and -1 at the
    // right, where it runs into the wall.
    const double left = x > 0 ? v(x - 1, y, 0) : -v(x, y, 0);
    const double right = x < w - 1 ? v(x + 1, y, 0) : -v(x, y, 0);
    const double up = y > 0 ? v(x, y - 1, 1) : -v(x, y, 1);
    const double down = y < h - 1 ? v(x, y + 1, 1) : -v(x, y, 1);
    return 0.5 * ((right - left) + (down - up));
}

// Mean |divergence| of a field of the fixture's grid.
double meanDivergence(const std::vector<float>& field)
{
    double total = 0;
    for (int y = 0; y < GpuFlow::height; ++y)
        for (int x = 0; x < GpuFlow::width; ++x)
            total += std::abs(divergenceAt(field, 4, GpuFlow::width, GpuFlow::height, x, y));
    return total / (GpuFlow::width * GpuFlow::height);
}

// The divergence the solver stores for a field, each rounded to a half float.
std::vector<float> storedDivergence(const std::vector<float>& field, size_t stride, int w, int h)
{
    // The texture that holds the divergence is r16Float, so the reference is rounded in the same
    // way. Otherwise the comparison would also measure the loss from storing it.
    std::vector<float> divergence(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            divergence[size_t(y) * size_t(w) + size_t(x)] = velorama::testing::halfToFloat(
                velorama::testing::floatToHalf(float(divergenceAt(field, stride, w, h, x, y))));
    return divergence;
}

// Steps through four floats a cell and uses the first two, the velocity; the dye in the other two
// does not count.
double meanSpeed(const std::vector<float>& field)
{
    double total = 0;
    for (size_t i = 0; i < field.size(); i += 4) total += std::hypot(field[i], field[i + 1]);
    return total / double(field.size() / 4);
}

} // namespace

// Compares divergence in two ways: against an engine without projection after the same input, and
// against the engine's own field just before its last projection. The second alone could pass even
// if divergence built up over the steps.
TEST_F(GpuFlow, ProjectionKeepsTheDivergenceThatKicksPushInLow)
{
    // The same stir with and without the projected solver.
    auto projected = engine();
    auto plain = std::make_unique<FlowFieldEngine>(*device, FlowFieldProfile::legacy, VisualQualityTier::ultra,
                                                   FluidFieldDetail::low, FlowFieldPipelines::make(library));
    // At 1/30 s a frame, both engines advance at the same pace: the legacy one solves once per
    // frame with the caller's delta, the projected one takes one fixed step, after settling in the
    // first frame.
    for (int i = 0; i < 12; ++i) {
        const float time = 0.5f + float(i) / 30.0f;
        run([&](auto& b) {
            projected->advance(loud(time, 1.0f / 30.0f), b);
            plain->advance(loud(time, 1.0f / 30.0f), b);
        });
    }
    const double unprojected = meanDivergence(read(*plain->textures()[size_t(plain->readIndex())]));
    const double after = meanDivergence(read(*projected->textures()[size_t(projected->readIndex())]));
    // The divergence texture holds the last step's field before its projection.
    double before = 0;
    // This texture is written by the vorticity pass, ahead of the pressure iterations, so it still
    // shows what the projection had to remove.
    for (float d : read(*projected->divergenceTexture())) before += std::abs(d);
    before /= double(width * height);

    EXPECT_GT(unprojected, 1e-3) << "the kicks pushed the field outwards";
    EXPECT_LT(after, before) << "the last projection removed divergence";
    // Ten Jacobi iterations a step cannot settle the widest swirls at once, but
    // the field keeps well under the divergence it would carry unprojected.
    EXPECT_LT(after, unprojected * 0.65);
}

// The pressure solve rounds every iteration to a half float with integer
// operations of its own, not the driver's packHalf2x16 and back (which took
// most of its compile): bit for bit the same values, over ties either way to
// even, the half floats' subnormal range, their largest value and past it,
// both signs and zeros, and a spread of magnitudes from far below theirs to
// beyond it.
TEST_F(GpuFlow, TheKernelsRoundToHalfFloatsAsTheDriversConversionDoes)
{
    // 65504 is the largest half float. 65519 still rounds down to it, while 65520 lies halfway to
    // the next power of two and goes to infinity. 6.1035156e-5 is about 2^-14, the smallest normal
    // half, and the values after it fall into the subnormal range or to zero.
    std::vector<float> values{0.0f,     -0.0f,         1.0f,     -1.0f,   65504.0f, 65519.0f, 65520.0f, -70000.0f,
                              1.0e6f,   6.1035156e-5f, 6.09e-5f, 3.0e-5f, -1.0e-6f, 2.98e-8f, 2.9e-8f,  1.0e-9f};
    // Half floats just above 1 lie 2^-10 apart, so odd multiples of 2^-11 are exact ties. With k =
    // 0 the even neighbour is below, and the value goes down to 1; with k = 1 it is above, and the
    // value goes up. Signs alternate as well.
    for (int k = 0; k < 8; ++k) values.push_back((k % 2 ? -1.0f : 1.0f) * (1.0f + float(2 * k + 1) * std::ldexp(1.0f, -11)));
    uint32_t seed = 12345;
    for (int i = 0; i < 488; ++i) {
        // The multiplication wraps in 32 bits, so the same values come out on each run and a
        // failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits give a factor from 1 to 2 and the remainder an exponent from -30 to
        // 17, so magnitudes run from 2^-30 to about 2^18. With the 24 values above, the 488 here
        // make 512, or 8 groups of 64.
        const float v = std::ldexp(1.0f + float(seed >> 8) / 16777216.0f, int(seed % 48) - 30);
        values.push_back(i % 2 ? -v : v);
    }
    const uint32_t count = uint32_t(values.size());

    velorama::testing::TempDir folder;
    // The test shader includes the common file by its bare name, so a copy is placed beside it.
    // The rounding function tested is thus the one the solver's shaders are given, not a rewritten
    // one.
    std::filesystem::copy_file(shaders.path() / "vrama_flow_field_common.glsl", folder / "vrama_flow_field_common.glsl");
    velorama::testing::writeFile(folder / "vrama_test_half_rounding.comp", R"(#version 450 core
layout(local_size_x = 64) in;
#include "vrama_flow_field_common.glsl"
layout(std430, binding = 0) readonly buffer Values { vec4 values[]; };
layout(std430, binding = 1) writeonly buffer Rounded { vec4 rounded[]; };
layout(std430, binding = 2) writeonly buffer Converted { vec4 converted[]; };
layout(std140, binding = 0) uniform Count { int count; };
void main()
{
    int i = int(gl_GlobalInvocationID.x);
    if (i >= count) return;
    rounded[i] = flowStoredAsHalf(values[i]);
    converted[i] = vec4(unpackHalf2x16(packHalf2x16(values[i].xy)), unpackHalf2x16(packHalf2x16(values[i].zw)));
}
)");
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = device->makeLibrary(folder.path())->makeFunction("vrama_test_half_rounding");
    ASSERT_NE(descriptor.computeFunction, nullptr);
    auto pipeline = device->makeComputePipelineState(descriptor);
    // Each value once in every lane, so all four lanes are checked.
    std::vector<float> input(size_t(count) * 4);
    // Shifts the list by one place per lane, wrapping at the end, so each vec4 mixes four
    // different values. A mistake that carries bits from one lane to another would then show.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t lane = 0; lane < 4; ++lane) input[size_t(i) * 4 + lane] = values[(i + lane) % count];
    const size_t bytes = input.size() * sizeof(float);
    auto in = device->makeBuffer(bytes, gpu::StorageMode::shared, input.data(), "values");
    auto rounded = device->makeBuffer(bytes, gpu::StorageMode::shared, nullptr, "rounded");
    auto converted = device->makeBuffer(bytes, gpu::StorageMode::shared, nullptr, "converted");
    // The shader reads only the first integer; the rest pads the uniform block to 16 bytes.
    const int32_t countBlock[4] = {int32_t(count), 0, 0, 0};
    run([&](gpu::CommandBuffer& b) {
        auto pass = b.makeComputeCommandEncoder("half rounding");
        pass.setComputePipelineState(pipeline);
        pass.setStorageBuffer(in, 0, bytes, 0);
        pass.setStorageBuffer(rounded, 0, bytes, 1);
        pass.setStorageBuffer(converted, 0, bytes, 2);
        pass.setBytes(countBlock, sizeof countBlock, 0);
        pass.dispatchThreadsCompatibly({count, 1, 1}, {64, 1, 1});
        pass.memoryBarrier(gpu::barrierBufferUpdate);
        pass.endEncoding();
    });
    // Read as integers, so that 0 and -0 count as different and infinities are compared by their
    // bits, which a float comparison or a tolerance would blur.
    const auto* ours = static_cast<const uint32_t*>(rounded->contents());
    const auto* drivers = static_cast<const uint32_t*>(converted->contents());
    // Element 8 is lane 0 of the third vec4, which is values[2] = 1. Checking its converted bits
    // shows that the kernel wrote something, since two untouched buffers could agree with each
    // other.
    ASSERT_EQ(input[8], 1.0f);
    EXPECT_EQ(drivers[8], 0x3f800000u) << "the kernel ran over every value";
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(ours[i], drivers[i]) << "value " << input[i];
}

// A step after the update and vorticity passes, against a plain reference on
// the CPU: the divergence of the confined field (mirrored walls), every
// weighted Jacobi iteration stored as a half float in turn (the walls
// reflecting pressure), and the gradient of the last pressure taken from the
// confined field. Checked at economy (4 iterations) and ultra (10), over a
// stirred field whose pressure carries on from earlier steps; one iteration
// fewer or a wrong edge is many times the tolerance.
TEST_F(GpuFlow, AStepProjectsTheConfinedFieldThroughItsPressureIterations)
{
    const auto half = [](float value) { return velorama::testing::halfToFloat(velorama::testing::floatToHalf(value)); };
    for (const auto tier : {VisualQualityTier::economy, VisualQualityTier::ultra}) {
        SCOPED_TRACE(tierIndex(tier));
        auto e = std::make_unique<FlowFieldEngine>(*device, FlowFieldProfile::storm, tier, FluidFieldDetail::low,
                                                   FlowFieldPipelines::make(library));
        // The warm-up stirs the field and builds up pressure, so that the step tested below starts
        // from values that are not zero.
        for (int i = 0; i < 6; ++i) run([&](auto& b) { e->advance(loud(0.5f + float(i) / 30.0f, 1.0f / 30.0f), b); });
        // An uninitialized pressure would be cleared by the next solve, and the pressure read here
        // would then not be the one its iterations start from.
        ASSERT_TRUE(e->pressureIsInitialized());
        const auto startPressure = read(*e->pressureTextures()[size_t(e->pressureReadIndex())]);
        // Calls solve directly, so exactly one step is encoded, with no accumulator, copy or blend
        // around it.
        run([&](auto& b) { e->solve(loud(0.75f, 1.0f / 30.0f), b); });

        const auto confined = read(*e->textures()[size_t(1 - e->readIndex())]);   // the projection's input, left in place
        const auto result = read(*e->textures()[size_t(e->readIndex())]);
        const auto divergence = read(*e->divergenceTexture());
        const auto pressure = read(*e->pressureTextures()[size_t(e->pressureReadIndex())]);
        // Clamping makes a read beyond the edge return the edge cell's own value. For pressure
        // this means no difference across a wall, unlike the velocity, whose sign is turned there.
        const auto at = [](int x, int y) { return size_t(std::clamp(y, 0, height - 1)) * width + size_t(std::clamp(x, 0, width - 1)); };

        // The divergence, with mirrored walls.
        double divergenceError = 0, largestDivergence = 0;
        const auto expectedDivergence = storedDivergence(confined, 4, width, height);
        for (size_t i = 0; i < expectedDivergence.size(); ++i) {
            divergenceError = std::max(divergenceError, double(std::abs(expectedDivergence[i] - divergence[i])));
            largestDivergence = std::max(largestDivergence, double(std::abs(expectedDivergence[i])));
        }
        EXPECT_GT(largestDivergence, 1e-3) << "the stir left something to project";
        // The tolerance is relative for large values and absolute below 1, so a weakly stirred
        // field does not ask for more precision than half floats have.
        EXPECT_LE(divergenceError, 1e-3 * std::max(largestDivergence, 1.0));

        // Every iteration from the pressure the step started with, each stored as a half float.
        const float weight = std::clamp(flowFieldSolverParameters(FlowFieldProfile::storm).y, 0.0f, 1.0f);
        std::vector<float> p = startPressure, next(p.size());
        for (int iteration = 0; iteration < e->pressureIterations(); ++iteration) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Uses the divergence read from the GPU rather than the reference, so an error
                    // there is reported once and does not spread. With neighbours and cell at 0
                    // and a divergence of 0.4 this gives -0.1; at a weight of 0.8 the cell becomes
                    // -0.08.
                    const float jacobi = 0.25f * (p[at(x - 1, y)] + p[at(x + 1, y)] + p[at(x, y - 1)] + p[at(x, y + 1)] -
                                                  divergence[at(x, y)]);
                    next[at(x, y)] = half(p[at(x, y)] + (jacobi - p[at(x, y)]) * (weight > 0 ? weight : 1.0f));
                }
            // Swapped only after the whole grid is done: a Jacobi iteration reads nothing but
            // values of the one before. Writing in place would use new neighbours too early and
            // converge differently.
            std::swap(p, next);
        }
        double pressureError = 0, largestPressure = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            pressureError = std::max(pressureError, double(std::abs(p[i] - pressure[i])));
            largestPressure = std::max(largestPressure, double(std::abs(p[i])));
        }
        EXPECT_GT(largestPressure, 1e-3);
        EXPECT_LE(pressureError, 4e-3 * std::max(largestPressure, 1.0)) << "a few half-float steps apart at most";

        // The gradient of that pressure taken from the confined field; the walls stop the flow across them.
        const float friction = 1.0f - 0.5f * std::clamp(flowFieldSolverParameters(FlowFieldProfile::storm).w, 0.0f, 1.0f);
        double velocityError = 0, largestVelocity = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = at(x, y) * 4;
                // Starts from the pressure the GPU ended with, so this part checks the gradient
                // and the walls alone.
                float vx = confined[i] - 0.5f * (pressure[at(x + 1, y)] - pressure[at(x - 1, y)]);
                float vy = confined[i + 1] - 0.5f * (pressure[at(x, y + 1)] - pressure[at(x, y - 1)]);
                // The component across a wall is set to 0 and the one along it is slowed. In a
                // corner both conditions hold and both components end at 0.
                if (x == 0 || x == width - 1) vx = 0, vy *= friction;
                if (y == 0 || y == height - 1) vx *= friction, vy = 0;
                velocityError = std::max({velocityError, double(std::abs(vx - result[i])), double(std::abs(vy - result[i + 1]))});
                largestVelocity = std::max({largestVelocity, double(std::abs(vx)), double(std::abs(vy))});
                // Exact equality is meant: the projection has to copy the dye channels without
                // changing them.
                EXPECT_EQ(result[i + 2], confined[i + 2]);
                EXPECT_EQ(result[i + 3], confined[i + 3]);
            }
        EXPECT_GT(largestVelocity, 1e-2);
        EXPECT_LE(velocityError, 4e-3 * std::max(largestVelocity, 1.0));
    }
}

// The vorticity pass on its own, against a plain reference of each cell's
// confinement (curls from clamped reads, the push towards stronger curl) and
// of the divergence of the confined field stored as half floats (mirrored
// walls). The grid, 70 x 45, ends part-way through the pass's blocks of
// 4 x 4 cells on both axes; a step of 0 leaves the field as it is.
TEST_F(GpuFlow, ConfinementSpinsEddiesUpAndLeavesTheDivergenceOfItsField)
{
    // 70 = 17 × 4 + 2 and 45 = 11 × 4 + 1, so the last blocks cover two columns and one row.
    // Writes outside the grid or missed edge cells would show here, while the engine's own grids
    // divide evenly.
    constexpr int w = 70, h = 45;
    const auto half = [](float value) { return velorama::testing::halfToFloat(velorama::testing::floatToHalf(value)); };
    std::vector<float> field(size_t(w) * h * 4);
    std::vector<uint16_t> halves(field.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Two counter-rotating eddies and a little grain: curls of both signs, some strong, some weak.
            const float fx = float(x) / w, fy = float(y) / h;
            const float grain = std::sin(float(x * 13 + y * 7)) * 0.05f;
            const float values[4] = {std::sin(6.3f * fy) * std::cos(3.1f * fx) + grain,
                                     -std::sin(6.3f * fx) * std::cos(4.7f * fy) - grain, fx, fy};
            for (int c = 0; c < 4; ++c) {
                const size_t i = (size_t(y) * w + size_t(x)) * 4 + size_t(c);
                halves[i] = velorama::testing::floatToHalf(values[c]);
                // Read back from the stored half, so the reference starts from exactly the numbers
                // the shader sees.
                field[i] = velorama::testing::halfToFloat(halves[i]);
            }
        }
    const auto make = [&](gpu::PixelFormat format, const char* label) {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            format, w, h, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, label));
    };
    auto input = make(gpu::PixelFormat::rgba16Float, "field");
    device->replaceRegion(*input, {{0, 0, 0}, {w, h, 1}}, 0, halves.data(), size_t(w) * 8);
    const auto pipelines = FlowFieldPipelines::make(library);
    // The third value, 0.6, is the confinement strength that the reference below reads as
    // profile.z.
    const Float4 profile{0, 0.8f, 0.6f, 0.5f};

    for (const float dt : {1.0f / 30.0f, 0.0f}) {
        SCOPED_TRACE(dt);
        auto confined = make(gpu::PixelFormat::rgba16Float, "confined");
        auto divergence = make(gpu::PixelFormat::r16Float, "divergence");
        run([&](gpu::CommandBuffer& b) {
            auto encoder = b.makeComputeCommandEncoder("vorticity");
            const FlowFieldUniforms block = frameBlock(1.0f, dt);
            encoder.setComputePipelineState(pipelines.vorticity);
            encoder.setTexture(input, 0);
            encoder.setImage(confined, 1, gpu::ImageAccess::write);
            encoder.setImage(divergence, 2, gpu::ImageAccess::write);
            encoder.setBytes(&block, sizeof block, 0);
            encoder.setBytes(&profile, sizeof profile, 1);
            // One invocation handles a block of 4 x 4 cells, so the grid is counted in blocks and
            // rounded up: 18 x 12 for 70 x 45. Rounding down would leave out the last two columns
            // and the last row.
            encoder.dispatchThreadsCompatibly({(w + 3) / 4, (h + 3) / 4, 1}, pipelines.vorticity->threadgroupSize());
            encoder.endEncoding();
        });
        const auto gotField = read(*confined);
        const auto gotDivergence = read(*divergence);

        const auto at = [&](int x, int y) { return size_t(std::clamp(y, 0, h - 1)) * w + size_t(std::clamp(x, 0, w - 1)); };
        const auto v = [&](int x, int y) { return std::array<float, 2>{field[at(x, y) * 4], field[at(x, y) * 4 + 1]}; };
        const auto curl = [&](int x, int y) {
            // Change of the vertical velocity along x minus change of the horizontal one along y.
            // For a field (-y, x) that is 0.5 × (2 - (-2)) = 2.
            return 0.5f * ((v(x + 1, y)[1] - v(x - 1, y)[1]) - (v(x, y + 1)[0] - v(x, y - 1)[0]));
        };
        std::vector<float> expected(size_t(w) * h * 2);
        double fieldError = 0, largestPush = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto cell = v(x, y);
                // The slope uses the size of the curl without its sign, so it points to stronger
                // spin whichever way the eddy turns.
                const float sx = 0.5f * (std::abs(curl(x + 1, y)) - std::abs(curl(x - 1, y)));
                const float sy = 0.5f * (std::abs(curl(x, y + 1)) - std::abs(curl(x, y - 1)));
                const float strength = std::hypot(sx, sy);
                // Where the curl's strength is level the slope has no direction, and dividing by
                // its length would blow up, so such cells stay as they are.
                if (dt > 0 && strength > 1e-6f) {
                    // Dividing by the slope's length leaves a push that depends on the curl alone.
                    // At 1/30 s the factor is 0.6 × 4 / 30 = 0.08, so a curl of 1 changes the
                    // velocity by 0.08, at right angles to the slope.
                    const float push = dt * profile.z * 4.0f * curl(x, y) / strength;
                    cell[0] += push * sy;
                    cell[1] -= push * sx;
                    largestPush = std::max(largestPush, double(std::abs(push) * strength));
                }
                const size_t i = at(x, y);
                for (int c = 0; c < 2; ++c) {
                    expected[i * 2 + size_t(c)] = half(cell[size_t(c)]);
                    fieldError = std::max(fieldError, double(std::abs(expected[i * 2 + size_t(c)] - gotField[i * 4 + size_t(c)])));
                }
                ASSERT_EQ(gotField[i * 4 + 2], field[i * 4 + 2]) << "the dye is carried as it is";
                ASSERT_EQ(gotField[i * 4 + 3], field[i * 4 + 3]);
            }
        if (dt > 0) {
            EXPECT_GT(largestPush, 1e-2) << "the eddies were spun up";
        }
        // With a step of 0 no error is allowed at all: the input already consists of half floats,
        // so storing it again loses nothing.
        EXPECT_LE(fieldError, dt > 0 ? 2e-3 : 0.0);

        double divergenceError = 0;
        // The divergence belongs to the field after confinement, rounded as it is stored, not to
        // the input. The stride is 2 because the reference holds velocities only.
        const auto expectedDivergence = storedDivergence(expected, 2, w, h);
        for (size_t i = 0; i < expectedDivergence.size(); ++i)
            divergenceError = std::max(divergenceError, double(std::abs(expectedDivergence[i] - gotDivergence[i])));
        EXPECT_LE(divergenceError, 4e-3);
    }
}

// The settling solves also run the full set of passes, so they must not smear the dye. A solve
// with a step of 0 has to leave it in place, and the real step after it proves that the field does
// move dye.
TEST_F(GpuFlow, DyeIsCarriedOnlyByARealStep)
{
    auto e = engine();
    run([&](auto& b) { e->advance(frameBlock(1.0f, 0.0f), b); });   // seeds a circulating field
    const auto seeded = read(*e->textures()[size_t(e->readIndex())]);

    // Goes past advance, which would run no solve for a delta of 0 once the field has settled.
    run([&](auto& b) { e->solve(frameBlock(1.0f, 0.0f), b); });
    const auto still = read(*e->textures()[size_t(e->readIndex())]);
    run([&](auto& b) { e->solve(frameBlock(1.0f + 1.0f / 30.0f, 1.0f / 30.0f), b); });
    const auto moved = read(*e->textures()[size_t(e->readIndex())]);

    double stillChange = 0, movedChange = 0;
    for (size_t i = 0; i < seeded.size(); i += 4) {
        // Channels 2 and 3 hold the dye. The velocity in 0 and 1 is left out, since even a solve
        // without a time step projects it again.
        for (size_t c = 2; c < 4; ++c) {
            stillChange = std::max(stillChange, double(std::abs(still[i + c] - seeded[i + c])));
            movedChange = std::max(movedChange, double(std::abs(moved[i + c] - still[i + c])));
        }
    }
    EXPECT_LT(stillChange, 1e-3);
    EXPECT_GT(movedChange, 1e-3);
}

// Both engines get the same times and the same number of steps and differ only in the sound lanes,
// so the difference in speed comes from those. The margin of 20% keeps a tiny rounding difference
// from passing as a response.
TEST_F(GpuFlow, LoudBandsAndAKickStirMoreThanSilence)
{
    auto quiet = engine();
    auto driven = engine();
    for (int i = 0; i < 8; ++i) {
        const float time = 2.0f + float(i) / 30.0f;
        run([&](auto& b) {
            quiet->advance(frameBlock(time, 1.0f / 30.0f), b);
            driven->advance(loud(time, 1.0f / 30.0f), b);
        });
    }
    const double quietSpeed = meanSpeed(read(*quiet->textures()[size_t(quiet->readIndex())]));
    const double drivenSpeed = meanSpeed(read(*driven->textures()[size_t(driven->readIndex())]));
    EXPECT_GT(drivenSpeed, quietSpeed * 1.2);
}

TEST_F(GpuFlow, ARestoredFieldFromAnotherGridIsRescaledNotCropped)
{
    // A field from the next detail up: dye rising from left to right, no velocity.
    constexpr uint32_t bigWidth = 384, bigHeight = 216;
    std::vector<float> pixels(size_t(bigWidth) * bigHeight * 4, 0.0f);
    // The dye is the position of the cell's centre across the width, from 0 to 1, so its value
    // does not depend on the size of the grid.
    for (uint32_t y = 0; y < bigHeight; ++y)
        for (uint32_t x = 0; x < bigWidth; ++x) pixels[(size_t(y) * bigWidth + x) * 4 + 2] = (float(x) + 0.5f) / float(bigWidth);
    auto handedOver = device->makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, bigWidth, bigHeight, gpu::textureUsageShaderRead));
    // Four 32-bit floats make 16 bytes a cell, which gives the length of a row.
    device->replaceRegion(*handedOver, gpu::Region{{}, {bigWidth, bigHeight, 1}}, 0, pixels.data(), bigWidth * 16);

    auto e = engine();
    // Settles a field first, so the restore has to replace existing content. The deltas of 0 keep
    // ordinary steps out of both frames, and nothing carries the dye along before it is read.
    run([&](auto& b) { e->advance(frameBlock(1.0f, 0.0f), b); });
    e->pendingRestore = handedOver;
    run([&](auto& b) { e->advance(frameBlock(1.0f, 0.0f), b); });
    EXPECT_EQ(e->textures()[0]->width(), 256u);
    EXPECT_EQ(e->textures()[0]->height(), 144u);

    const auto field = read(*e->textures()[size_t(e->readIndex())]);
    // If the field were cropped, column 250 would hold 250.5 / 384 = 0.65 instead of 250.5 / 256 =
    // 0.98, far outside the tolerance. Row 72 lies in the middle, away from the walls.
    for (uint32_t x : {10u, 128u, 200u, 250u}) {
        const float warm = field[(size_t(72) * width + x) * 4 + 2];
        EXPECT_NEAR(warm, (float(x) + 0.5f) / float(width), 0.01f) << "column " << x;
    }
}

// Held back behind a world's drawing, the solve gives the same fields to the
// bit: on llvmpipe the step then runs while that drawing rasterises, with the
// barriers between its own dispatches skipped.
TEST_F(GpuFlow, AHeldBackStepSolvesTheSameFieldsAsOneInPlace)
{
    auto held = engine();
    auto inPlace = engine();
    auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 1280, 720,
                                                                        gpu::textureUsageRenderTarget, "world"));
    for (int i = 0; i < 4; ++i) {
        const float time = 2.0f + float(i) / 30.0f;
        run([&](gpu::CommandBuffer& b) {
            // Both engines are encoded into one buffer with the same block and share no field, so
            // where the solve runs is the only difference between them.
            inPlace->advance(loud(time, 1.0f / 30.0f), b);
            held->advance(loud(time, 1.0f / 30.0f), b, nullptr, true);
            gpu::RenderPassDescriptor pass;
            pass.colorAttachments[0] = {target, 0, 0, gpu::LoadAction::clear, gpu::StoreAction::store, {0.1, 0.2, 0.3, 1}};
            b.makeRenderCommandEncoder(pass, "world").endEncoding();
            // Has to follow endEncoding of the world's pass, because the solve opens encoders of
            // its own on the same buffer.
            held->encodeOwedStep(b);
        });
        SCOPED_TRACE(i);
        // Without equal indices the comparison below would pair a finished field with a
        // projection's input.
        ASSERT_EQ(held->readIndex(), inPlace->readIndex());
        EXPECT_EQ(device->readPixels(*held->textures()[size_t(held->readIndex())]),
                  device->readPixels(*inPlace->textures()[size_t(inPlace->readIndex())]));
        // The copy shown during the frame must match as well: the deferred engine makes it before
        // its solve, from the same field as the other.
        EXPECT_EQ(device->readPixels(*held->previousResolvedTexture()), device->readPixels(*inPlace->previousResolvedTexture()));
    }
}
