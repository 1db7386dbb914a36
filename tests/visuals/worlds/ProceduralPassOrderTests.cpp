/*
 * Encodes one frame of a procedural world on the recording device and checks the order of its
 * passes and what they bind and draw. The fixture builds a backend, encodes and commits a frame,
 * and hands back the recorded passes; small helpers turn them into labels or search their
 * bindings. The tests find a pass by its label and use its position in the label list to reach the
 * pass itself. One test covers a world that draws clouds first, the other a world whose tracers
 * must move even when nothing is shown.
 */
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velorama;

namespace {

// What a frame encodes, in order, on the recording device.
class ProceduralPassOrder : public ::testing::Test {
protected:
    // Builds a new library and backend on each call, so two calls in one test share the device,
    // the shaders and the clock but no world state. The passes are returned by value and stay
    // valid after a later call clears the device. With simulationOnly set the same path runs, and
    // the world is expected to skip its drawing.
    std::vector<gpu::RecordingDevice::Pass> frame(const VisualSystemID& world, bool simulationOnly = false)
    {
        auto library = std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
        ProceduralVisualBackend backend(device, world, VisualQualityTier::economy, FluidFieldDetail::low, library,
                                        RenderSceneSettings{}, 320, 180, clock);
        backend.reset(visualWorldSeed(world));
        auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 320, 180, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "target"));
        VisualFrameInput input = VisualFrameInput::initial(clock);
        input.simulationOnly = simulationOnly;
        // Drops what building and resetting the backend recorded, so that the list returned holds
        // this frame's passes.
        device.clear();
        auto queue = device.makeCommandQueue("frames");
        auto buffer = queue->makeCommandBuffer("frame");
        backend.encode(input, target, *buffer, 4.0, 1.0 / 60.0);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(5.0));
        return device.passes();
    }

    // One label per pass, in the same order, so an offset in this list is also the index of the
    // pass.
    static std::vector<std::string> labels(const std::vector<gpu::RecordingDevice::Pass>& passes)
    {
        std::vector<std::string> out;
        for (const auto& pass : passes) out.push_back(pass.label);
        return out;
    }

    // Without a resource name a binding matches on kind and index alone, which suits buffers whose
    // label does not matter to the test.
    static bool hasBinding(const gpu::RecordingDevice::Pass& pass, const std::string& kind, uint32_t index,
                           const std::string& resource = {})
    {
        return std::any_of(pass.bindings.begin(), pass.bindings.end(), [&](const auto& b) {
            return b.kind == kind && b.index == index && (resource.empty() || b.resource == resource);
        });
    }

    ManualClock clock{50.0};
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
};

// Checks that the clouds come before the world pass that samples them, then the bindings and the
// split draws of that pass.
TEST_F(ProceduralPassOrder, TidalHorizonDrawsCloudsThenTheWorldWithItsStars)
{
    const auto passes = frame(VisualSystemID::tidalHorizon());
    const auto names = labels(passes);
    const auto clouds = std::find(names.begin(), names.end(), "Velorama Tidal Cloud Volume");
    const auto world = std::find(names.begin(), names.end(), "Velorama Procedural Visual");
    ASSERT_NE(clouds, names.end());
    ASSERT_NE(world, names.end());
    // Both iterators point into the same list, so comparing them compares the order of encoding.
    EXPECT_LT(clouds, world);
    // The world pass ends the frame's drawing; the flow step the frame ends on follows it.
    EXPECT_EQ(std::vector<std::string>(world + 1, names.end()),
              (std::vector<std::string>{"Velorama Persistent Flow Field", "Velorama Projected Flow Solver"}));

    const auto& pass = passes[size_t(world - names.begin())];
    EXPECT_TRUE(hasBinding(pass, "bytes", 0, "448"));
    EXPECT_TRUE(hasBinding(pass, "storageBuffer", 1));
    EXPECT_TRUE(hasBinding(pass, "uniformBuffer", 6));
    EXPECT_TRUE(hasBinding(pass, "bytes", 2, "384"));
    EXPECT_TRUE(hasBinding(pass, "storageBuffer", 3, "Velorama Abyssal Tentacle Dynamics"));
    // The cloud pass must have run by now, as this texture comes from the cloud volume's history.
    EXPECT_TRUE(hasBinding(pass, "texture", 1, "Velorama Tidal Cloud History 1"));
    // Tidal horizon has no sourced sky: the neutral texel stands in.
    EXPECT_TRUE(hasBinding(pass, "texture", 10, "Velorama Neutral World Material"));
    EXPECT_TRUE(hasBinding(pass, "uniformBuffer", 5, ""));
    // The economy tier's flow grid of 16 × 9 cells of six vertices, each part
    // clipped to its pixel rows: the 84 rows above the resting horizon (grid
    // rows 0–4) with the sky alone, the four rows around it (grid row 4) with
    // the whole world, the rest (grid rows 4–8) with the sea alone; then its
    // 384 stars as one draw of six vertices each over the whole target.
    std::vector<std::string> draws;
    // The space after "draw" leaves indexed draws out.
    for (const auto& command : pass.commands)
        if (command.rfind("draw ", 0) == 0) draws.push_back(command);
    ASSERT_EQ(draws.size(), 4u);
    // 16 cells by 5 grid rows by 6 vertices make 480. The leading space in the pattern stops a
    // longer number, such as 1480, from matching.
    EXPECT_NE(draws[0].find(" 480x1"), std::string::npos) << draws[0];
    // One grid row: 16 by 6 is 96.
    EXPECT_NE(draws[1].find(" 96x1"), std::string::npos) << draws[1];
    // Grid rows 4 to 8 are five rows again, hence 480. Row 4 occurs in all three parts, each
    // clipped to its own pixels.
    EXPECT_NE(draws[2].find(" 480x1"), std::string::npos) << draws[2];
    // 384 stars of six vertices are 2304.
    EXPECT_NE(draws[3].find(" 2304x1"), std::string::npos) << draws[3];
}

// Compares a drawn frame with a simulation-only one: the advection pass must be in both, the world
// pass in the first alone.
TEST_F(ProceduralPassOrder, VeinsAdvectTheirTracersEvenWhenNothingIsDrawn)
{
    const auto drawn = frame(VisualSystemID::electricVeins());
    auto names = labels(drawn);
    const auto advection = std::find(names.begin(), names.end(), "Velorama Plasma Tracer Advection");
    const auto world = std::find(names.begin(), names.end(), "Velorama Procedural Visual");
    ASSERT_NE(advection, names.end());
    ASSERT_NE(world, names.end());
    EXPECT_LT(advection, world);
    const auto& update = drawn[size_t(advection - names.begin())];
    EXPECT_TRUE(hasBinding(update, "storageBuffer", 0, "Velorama Persistent Plasma Tracers"));
    EXPECT_EQ(update.dispatches, 1u);
    const auto& pass = drawn[size_t(world - names.begin())];
    // Looks for the draw anywhere in the pass, so other commands may stand around it.
    EXPECT_NE(std::find(pass.commands.begin(), pass.commands.end(), "draw triangle 4608x1"), pass.commands.end());

    // Reassigning the list invalidates the two iterators above, so the passes they lead to are
    // taken out before this line.
    names = labels(frame(VisualSystemID::electricVeins(), true));
    EXPECT_NE(std::find(names.begin(), names.end(), "Velorama Plasma Tracer Advection"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Velorama Procedural Visual"), names.end());
}

} // namespace
