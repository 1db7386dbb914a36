// The mesh layer's passes on the recording device: the indexed path with an
// in-memory mesh of our own, and abyssal crown's reef and moon jellies with
// the shipped assets.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/PipelineShaderFolder.h"
#include "support/TempDir.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velorama;
using Pass = gpu::RecordingDevice::Pass;

namespace {

// A still quad of our own: four corners, two triangles.
std::shared_ptr<GeneratedVisualMeshResource> quad(gpu::Device& device)
{
    // The outer loop runs over x, so the corners are 0 (-1,-1), 1 (-1,1), 2 (1,-1) and 3 (1,1),
    // four units down negative z. The index list relies on that order.
    ProceduralMesh mesh;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f}) mesh.vertices.push_back({{x, y, -4.0f, 1.0f}, {0, 0, 1, 0}, {1, 0.5f, 0.2f, 1}});
    // Both triangles wind the same way, counter-clockwise with x to the right and y up: 0-2-1
    // covers the lower left half, 1-2-3 the upper right, sharing the edge 1-2.
    mesh.indices = {0, 2, 1, 1, 2, 3};
    // The byte sizes are written out by hand, four vertices here and six indices of four bytes
    // below, so they must change with the arrays above. The labels are what the first test looks
    // for among the bindings.
    auto vertices = device.makeBuffer(4 * sizeof(MeshVertex), gpu::StorageMode::shared, mesh.vertices.data(), "quad vertices");
    auto indices = device.makeBuffer(6 * 4, gpu::StorageMode::shared, mesh.indices.data(), "quad indices");
    return std::make_shared<GeneratedVisualMeshResource>(mesh, vertices, indices);
}

// Builds backends on a recording device and cuts a frame's pass list down to what the mesh layer
// adds. The tests then compare labels, attachments, bindings and draw commands as text, so no
// pixels are looked at.
class ProceduralMeshLayerPasses : public ::testing::Test {
protected:
    // The backend is sized for 320 by 180, the default size of frame(), so a frame of another size
    // exercises the resize path. Anything the constructor picks up, such as a stored mesh or an
    // environment variable, must be in place before this call.
    std::unique_ptr<ProceduralVisualBackend> world(const VisualSystemID& id)
    {
        auto backend = std::make_unique<ProceduralVisualBackend>(device, id, VisualQualityTier::economy,
                                                                 FluidFieldDetail::low, library, RenderSceneSettings{},
                                                                 320, 180, clock);
        backend->reset(visualWorldSeed(id));
        return backend;
    }

    // The passes of one frame after the world pass.
    std::vector<Pass> frame(ProceduralVisualBackend& backend, uint32_t width = 320, uint32_t height = 180)
    {
        // The label "target" is how the tests recognise this texture in attachments and bindings.
        auto target = device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "target"));
        // Cleared after the backend and the target exist, so the passes read back below belong to
        // this frame and not to the setup.
        device.clear();
        auto buffer = queue->makeCommandBuffer("frame");
        backend.encode(VisualFrameInput::initial(clock), target, *buffer, 4.0, 1.0 / 60.0);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(5.0));
        auto passes = device.passes();
        // The world pass is the anchor: whatever was recorded up to and including it is left out
        // of the result.
        const auto world = std::find_if(passes.begin(), passes.end(),
                                        [](const Pass& p) { return p.label == "Velorama Procedural Visual"; });
        EXPECT_NE(world, passes.end());
        // The flow step the frame ends on is solved after its drawing.
        const auto flow = std::find_if(world, passes.end(),
                                       [](const Pass& p) { return p.label == "Velorama Persistent Flow Field"; });
        // Both ends of the range are left out: world, mesh, composite, flow gives mesh and
        // composite. With the flow pass straight after the world pass the result is empty, which
        // is how a world without a layer shows. With no flow pass the range runs to the end.
        return {world + 1, flow};
    }

    static std::vector<std::string> labels(const std::vector<Pass>& passes)
    {
        std::vector<std::string> out;
        for (const auto& pass : passes) out.push_back(pass.label);
        return out;
    }
    // The prefix takes in both "draw" and "drawIndexed" commands. Their text ends in the count per
    // instance, an x and the instance count, as in "drawIndexed triangle 6x1".
    static std::vector<std::string> draws(const Pass& pass)
    {
        std::vector<std::string> out;
        for (const auto& command : pass.commands)
            if (command.starts_with("draw")) out.push_back(command);
        return out;
    }
    // Keeps the recorded order and repeats, so the tests can count how often a slot was bound in a
    // pass and ask for the first binding with front(). For the kind "bytes" the resource text is a
    // number such as "16".
    static std::vector<std::string> bound(const Pass& pass, const std::string& kind, uint32_t index)
    {
        std::vector<std::string> out;
        for (const auto& b : pass.bindings)
            if (b.kind == kind && b.index == index) out.push_back(b.resource);
        return out;
    }

    // Members are built in the order they stand in: the library needs the device and the shader
    // folder's path, the queue needs the device. They go in reverse, so the device outlives both.
    ManualClock clock{50.0};
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library =
        std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("frames");
};

} // namespace

// Takes the indexed path from a stored mesh to the composited picture, then repeats it at another
// size and with a world that has no mesh.
TEST_F(ProceduralMeshLayerPasses, AnotherWorldsMeshIsDrawnWithDepthThenComposited)
{
    const auto mesh = quad(device);
    // Stored before the backend is built, because the layer is expected to hold this very mesh by
    // the time the constructor and reset are done; the pointer comparison below checks that.
    GeneratedVisualMeshLibrary::shared(device).storeMesh(VisualSystemID::glassWaves(), mesh);
    auto backend = world(VisualSystemID::glassWaves());
    ASSERT_EQ(backend->meshLayer().meshResource(), mesh);

    auto passes = frame(*backend);
    // Asserted rather than expected, since the checks below index both passes.
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"Velorama Indexed Mesh", "Velorama Mesh Composite"}));
    // The colour is stored because the composite pass samples it. The depth serves this one pass
    // and is dropped at its end.
    EXPECT_EQ(passes[0].attachments, (std::vector<std::string>{"color Velorama Mesh Color clear store",
                                                              "depth Velorama Mesh Depth clear dontCare"}));
    EXPECT_EQ(passes[0].pipelines, (std::vector<std::string>{"Velorama Indexed Mesh"}));
    EXPECT_EQ(bound(passes[0], "storageBuffer", 0), (std::vector<std::string>{"quad vertices"}));
    EXPECT_EQ(bound(passes[0], "storageBuffer", 2), (std::vector<std::string>{"Velorama Abyssal Tentacle Dynamics"}));
    EXPECT_EQ(bound(passes[0], "bytes", 3), (std::vector<std::string>{"16"}));
    EXPECT_EQ(bound(passes[0], "bytes", 4), (std::vector<std::string>{"16"}));
    // Six indices, one instance: the two triangles of the quad.
    EXPECT_EQ(draws(passes[0]), (std::vector<std::string>{"drawIndexed triangle 6x1"}));
    // The target is loaded, not cleared, so the world drawn before stays under the mesh.
    EXPECT_EQ(passes[1].attachments, (std::vector<std::string>{"color target load store"}));
    EXPECT_EQ(bound(passes[1], "texture", 0), (std::vector<std::string>{"Velorama Mesh Color"}));
    EXPECT_EQ(draws(passes[1]), (std::vector<std::string>{"draw triangle 3x1"}));

    // A new output size: the targets follow before the mesh is drawn.
    passes = frame(*backend, 200, 120);
    // Width is read from the colour texture and height from the depth texture, so a resize that
    // forgot either one would show.
    EXPECT_EQ(backend->meshLayer().meshRenderTargets()->color->width(), 200u);
    EXPECT_EQ(backend->meshLayer().meshRenderTargets()->depth->height(), 120u);
    EXPECT_EQ(passes.size(), 2u);

    // Worlds without a mesh draw no layer.
    EXPECT_TRUE(frame(*world(VisualSystemID::prismFault())).empty());
}

// Follows the two passes abyssal crown adds, reef and then jellies, both drawn in four samples and
// resolved into the target, and checks what their draws bind.
TEST_F(ProceduralMeshLayerPasses, AbyssalCrownDrawsTheReefThenTheJelliesOverTheTarget)
{
    auto backend = world(VisualSystemID::abyssalCrown());
    const ProceduralMeshLayer& layer = backend->meshLayer();
    ASSERT_TRUE(layer.meshResource());
    ASSERT_EQ(layer.reefAssets().size(), 7u);
    // This reference is used for the checks before the first frame. After the resize at the end
    // the targets are fetched from the layer again, as they may be new objects by then.
    const auto& targets = *layer.meshRenderTargets();
    EXPECT_EQ(targets.multisample->sampleCount(), 4u);
    EXPECT_TRUE(targets.multisample->isMemoryless());
    EXPECT_TRUE(targets.reefDepth->isMemoryless());
    // The single-sampled depth of the indexed path is not made for this world; the reef has its
    // own depth texture.
    EXPECT_FALSE(targets.depth);

    const auto passes = frame(*backend);
    // No snapshot copies: each pass reads the target, which it writes only by its resolve.
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"Sourced coral and original seaweed sway",
                                                         "Moon jelly source animation and translucency"}));

    const Pass& reef = passes[0];
    EXPECT_EQ(reef.attachments, (std::vector<std::string>{"color Velorama Jellyfish MSAA dontCare resolve -> target",
                                                          "depth Velorama Reef Depth clear dontCare"}));
    EXPECT_EQ(reef.pipelines.size(), 2u);
    EXPECT_EQ(reef.pipelines[1], "Sourced underwater reef");
    const std::vector<std::string> reefDraws = draws(reef);
    // One backdrop draw and seven reef pieces. The count is asserted because the loop below reads
    // up to draw 7.
    ASSERT_EQ(reefDraws.size(), 8u);
    EXPECT_EQ(reefDraws[0], "draw triangle 3x1");
    // Copies of each piece in the order of reefAssets(). The x belongs to the match: a draw ending
    // in "x48" does not end in "x8".
    const char* instances[7] = {"x48", "x48", "x48", "x12", "x12", "x24", "x8"};
    for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(reefDraws[i + 1].ends_with(instances[i])) << reefDraws[i + 1];
    // The backdrop reads the target; every piece without a picture wears the sand.
    EXPECT_EQ(bound(reef, "texture", 0).front(), "target");
    const std::vector<std::string> pictures = bound(reef, "texture", 16);
    ASSERT_EQ(pictures.size(), 7u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pictures[i], layer.reefGroundTexture()->label()) << i;
    // The seventh piece is the one that brings a picture of its own.
    EXPECT_EQ(pictures[6], layer.reefAssets()[6].resource->sourceTexture()->label());
    // One binding per piece in each of these two slots; the backdrop draw adds none.
    EXPECT_EQ(bound(reef, "bytes", 2).size(), 7u);
    EXPECT_EQ(bound(reef, "bytes", 3).size(), 7u);

    const Pass& jellies = passes[1];
    // The jellies' pass has no depth attachment, unlike the reef's.
    EXPECT_EQ(jellies.attachments, (std::vector<std::string>{"color Velorama Jellyfish MSAA dontCare resolve -> target"}));
    EXPECT_EQ(jellies.pipelines, (std::vector<std::string>{"vrama_mesh_composite", "Moon jelly translucent source mesh"}));
    const auto jellyDraws = draws(jellies);
    // Backdrop, bodies, tentacles.
    ASSERT_EQ(jellyDraws.size(), 3u);
    EXPECT_EQ(jellyDraws[1], "drawIndexed triangle " + std::to_string(layer.meshResource()->mesh().indices.size()) + "x3");
    // Then the marginal tentacles of the three, built from the vertex index: 40 ribbons of 10 quads each.
    EXPECT_EQ(jellyDraws[2], "draw triangle 2400x3");
    EXPECT_EQ(bound(jellies, "bytes", 3).size(), 2u) << "the tentacles' draw tells the vertex stage a vertex count of nought";
    EXPECT_EQ(layer.jellyCounts().instanceCount, 3u);
    EXPECT_EQ(layer.jellyCounts().variant, 2u);
    EXPECT_EQ(bound(jellies, "texture", 0).front(), "target");
    EXPECT_EQ(bound(jellies, "texture", 16), (std::vector<std::string>{"target"}));
    EXPECT_EQ(bound(jellies, "texture", 17), (std::vector<std::string>{layer.meshResource()->sourceTexture()->label()}));
    // Only the rectangle the jellies can reach is cleared, drawn and resolved.
    ASSERT_TRUE(jellies.renderArea);
    // The area is optional, so it is asserted above before being read. It must hold some pixels,
    // fewer than half of the target's 57600, and end inside the target on both axes.
    const gpu::ScissorRect area = *jellies.renderArea;
    EXPECT_GT(area.width * area.height, 0u);
    EXPECT_LT(area.width * area.height, 320u * 180u / 2);
    EXPECT_LE(area.x + area.width, 320u);
    EXPECT_LE(area.y + area.height, 180u);

    // A resize remakes the targets before anything is drawn.
    frame(*backend, 160, 90);
    EXPECT_EQ(layer.meshRenderTargets()->multisample->width(), 160u);
    EXPECT_EQ(layer.meshRenderTargets()->reefDepth->height(), 90u);
}

// Checks the variant with one jelly, chosen through the environment, and then the error raised
// when the reef has no pipelines.
TEST_F(ProceduralMeshLayerPasses, SingleJellyReviewAndMissingReefPipelines)
{
    {
        // Set before the backend is built, as the counts are read before any frame is encoded. The
        // inner block ends its life, so the crown built below is the ordinary one.
        velorama::testing::ScopedEnv review("VRAMA_COLLECTION_REVIEW", "moon-jelly-single-x");
        auto single = world(VisualSystemID::abyssalCrown());
        EXPECT_EQ(single->meshLayer().jellyCounts().instanceCount, 1u);
        EXPECT_EQ(single->meshLayer().jellyCounts().variant, 1u);
        const auto passes = frame(*single);
        ASSERT_FALSE(passes.empty());
        // The frame's last draw is expected to have one instance, where the full scene has three.
        EXPECT_TRUE(draws(passes.back()).back().ends_with("x1"));
    }
    auto crown = world(VisualSystemID::abyssalCrown());
    crown->meshLayer().dropReefPipelines();
    // The error must come out of encoding the frame. If nothing is thrown, ADD_FAILURE fails the
    // test, which would otherwise pass without checking anything.
    try {
        frame(*crown);
        ADD_FAILURE() << "drawn without reef pipelines";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::missingShader);
        EXPECT_EQ(error.payload(), "reef pipelines");
    }
}
