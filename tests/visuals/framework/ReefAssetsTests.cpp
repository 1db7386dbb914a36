// The shipped reef and moon jelly, read from a copy of the committed
// resources: the whole-set cache, its reload and failure rules, and the moon
// jelly's frames drawn on llvmpipe.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualMeshLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include "SourceTree.h"

using namespace velorama;
namespace fs = std::filesystem;

namespace {

fs::path shippedResources() { return fs::path(VELORAMA_SOURCE_DIR) / "resources"; }

// Each test works on its own copy of the two resource folders, so it can delete or damage files
// without touching the committed ones. The device records calls instead of drawing. library()
// hands back the same library for this device each time, which the cache tests rely on: what one
// call loads, the next one finds.
class ShippedReef : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"SourcedForest", "VisualTextureLibrary.bundle"})
            fs::copy(shippedResources() / folder, resources.path() / folder, fs::copy_options::recursive);
    }
    GeneratedVisualMeshLibrary& library() { return GeneratedVisualMeshLibrary::shared(device); }
    fs::path model(const std::string& file) const { return resources.path() / "SourcedForest/NewJourneys" / file; }

    velorama::testing::TempDir resources;
    gpu::RecordingDevice device;
};

} // namespace

TEST_F(ShippedReef, SevenPiecesSharedWhileHeldAndReloadedWholeOnceOneIsReleased)
{
    auto reef = library().loadReefAssets(resources.path());
    ASSERT_EQ(reef.size(), 7u);
    // Listed in the order of the kinds, which count from 1, so reef[0] is kind 1 and reef[6] is
    // kind 7.
    const int64_t instances[7] = {48, 48, 48, 12, 12, 24, 8};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const auto& piece = reef[i];
        EXPECT_EQ(piece.kind, uint32_t(i + 1));
        EXPECT_EQ(piece.instances, instances[i]);
        const auto& mesh = piece.resource->mesh();
        // Pieces 3 to 5 reach 1 from the origin and the others 2. Those edges are exact, so they
        // are compared without a tolerance; the lower y bound instead follows the mesh and is
        // measured from its lowest vertex.
        const float edge = i >= 3 && i <= 5 ? 1.0f : 2.0f;
        EXPECT_EQ(mesh.minimumBounds[0], -edge);
        EXPECT_EQ(mesh.maximumBounds, (std::array<float, 3>{edge, edge, edge}));
        float lowest = std::numeric_limits<float>::infinity();
        for (const auto& v : mesh.vertices) lowest = std::min(lowest, v.position.y);
        EXPECT_EQ(mesh.minimumBounds[1], lowest);
        EXPECT_EQ(bool(piece.resource->sourceTexture()), i == 6);
        if (i >= 3 && i <= 5) {
            EXPECT_EQ(piece.resource->animationFrames(), 1);
            // A still piece has one frame, so its buffer is exactly one 48-byte record per vertex.
            EXPECT_EQ(piece.resource->vertexBuffer()->length(), mesh.vertices.size() * 48);
            EXPECT_LT(mesh.vertices.size(), mesh.indices.size()) << "shared corners are stored once";
        } else {
            EXPECT_GT(piece.resource->animationFrames(), 1);
        }
    }

    // While held: the same objects, and no file is read.
    fs::remove_all(resources.path() / "SourcedForest/Reef");
    // With the folder gone, a load that went back to disk would fail here instead of returning the
    // held pieces. The comparison below is of shared pointers, so equal contents in a new object
    // would not pass.
    auto again = library().loadReefAssets(resources.path());
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(again[i].resource, reef[i].resource);

    // One piece released while the others are held: the next call reads all seven again.
    fs::copy(shippedResources() / "SourcedForest/Reef", resources.path() / "SourcedForest/Reef",
             fs::copy_options::recursive);
    // The plain addresses are noted before anything is released. The reef vector keeps six of the
    // old pieces alive, so no new piece can be given one of their addresses; piece 4 is really
    // freed and its address may be used again, which is why the loop below leaves it out.
    std::vector<const GeneratedVisualMeshResource*> old;
    for (const auto& piece : reef) old.push_back(piece.resource.get());
    // Both vectors own the piece, so both have to let go before it dies.
    reef[4].resource.reset();
    again[4].resource.reset();
    const auto fresh = library().loadReefAssets(resources.path());
    for (size_t i = 0; i < 7; ++i) {
        if (i != 4) { EXPECT_NE(fresh[i].resource.get(), old[i]) << i; }
    }
    EXPECT_EQ(fresh[4].kind, 5u);
}

TEST_F(ShippedReef, AFailedLoadKeepsTheCachedSet)
{
    auto reef = library().loadReefAssets(resources.path());
    const std::weak_ptr<GeneratedVisualMeshResource> firstSeaweed = reef[0].resource;
    reef.clear();   // every piece released: the cache holds stale entries
    ASSERT_TRUE(library().hasReefCache());

    // A non-finite corner in the rock: the seaweed already read is dropped with the rest.
    {
        // Opening for both reading and writing keeps the file's contents; output alone would empty
        // it. Four bytes from offset 20 are replaced, and the end of the block closes the file so
        // that the load sees them.
        std::fstream rock(model("rock.vamesh"), std::ios::in | std::ios::out | std::ios::binary);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        rock.seekp(16 + 4);
        rock.write(reinterpret_cast<const char*>(&nan), 4);
    }
    try {
        library().loadReefAssets(resources.path());
        ADD_FAILURE() << "a NaN corner loaded";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.payload(), "finite reef source");
    }
    EXPECT_TRUE(library().hasReefCache());
    // This holds only while neither the cache nor the failed load owns the first piece: a cached
    // set does not keep its meshes alive.
    EXPECT_TRUE(firstSeaweed.expired());

    // A missing rock: the model loader's own error, and the stale set stays until a prune.
    fs::remove(model("rock.vamesh"));
    // This error comes through as the file system's own, unlike the failed check above, which
    // carries a payload.
    EXPECT_THROW(library().loadReefAssets(resources.path()), fs::filesystem_error);
    EXPECT_TRUE(library().hasReefCache());
    library().prune();
    EXPECT_FALSE(library().hasReefCache());

    try {
        library().loadReefAssets(resources.path() / "absent");
        ADD_FAILURE();
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.payload(), "reef sources");
    }
}

TEST(ShippedMoonJelly, FrameZeroAndTheMiddleFrameShowDifferentSilhouettes)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto queue = device->makeCommandQueue("moon jelly");
    auto tests = device->makeLibrary(velorama::testing::testShadersDirectory());
    gpu::RenderPipelineDescriptor d;
    d.label = "moon jelly frame";
    d.vertexFunction = tests->makeFunction("vrama_test_animation_frame_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_white_fragment");
    d.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba8Unorm;
    auto pipeline = device->makeRenderPipelineState(d);

    const auto jelly = GeneratedVisualMeshLibrary::shared(*device).moonJellyMesh(VisualSystemID::abyssalCrown(),
                                                                                 shippedResources());
    ASSERT_TRUE(jelly);
    ASSERT_GE(jelly->animationFrames(), 24);
    EXPECT_TRUE(jelly->sourceTexture());

    constexpr uint32_t side = 96;
    // Draws one animation frame in white on black and returns which pixels it covers. Each call
    // has its own target and command buffer, so the two masks are independent.
    const auto silhouette = [&](uint32_t frame) {
        auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm, side, side, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "jelly"));
        auto buffer = queue->makeCommandBuffer("moon jelly frame");
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        auto encoder = buffer->makeRenderCommandEncoder(pass, "moon jelly frame");
        // The vertex buffer holds the frames one after another, so the shader gets the vertices
        // per frame and the frame number; frame f starts at record f times the vertex count. The
        // indices are the same for every frame.
        const uint32_t counts[4] = {uint32_t(jelly->mesh().vertices.size()), frame, 0, 0};
        encoder.setRenderPipelineState(pipeline);
        encoder.setCullMode(gpu::CullMode::none);
        encoder.setStorageBuffer(jelly->vertexBuffer(), 0, jelly->vertexBuffer()->length(), 0);
        encoder.setBytes(counts, sizeof counts, 1);
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(jelly->mesh().indices.size()),
                                      gpu::IndexType::uint32, jelly->indexBuffer(), 0);
        encoder.endEncoding();
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        const auto pixels = device->readPixels(*target);
        std::vector<bool> covered(size_t(side) * side);
        // The target is 8-bit RGBA, so i * 4 is the red byte of pixel i, and 128 splits white from
        // the black clear colour.
        for (size_t i = 0; i < covered.size(); ++i) covered[i] = pixels[i * 4] > 128;
        return covered;
    };
    const auto rest = silhouette(0);
    const auto middle = silhouette(uint32_t(jelly->animationFrames() / 2));
    const auto share = [](const std::vector<bool>& mask) { return double(std::count(mask.begin(), mask.end(), true)) / double(mask.size()); };
    size_t differing = 0;
    // Each mismatch adds one. Of 96 x 96 = 9216 pixels at least 93 must differ, and each mask must
    // cover at least 1383, so two blank pictures cannot pass.
    for (size_t i = 0; i < rest.size(); ++i) differing += rest[i] != middle[i];
    EXPECT_GT(share(rest), 0.15);
    EXPECT_GT(share(middle), 0.15);
    EXPECT_GT(double(differing) / double(rest.size()), 0.01) << "the pulse changes the outline";
    queue->waitUntilIdle(10.0);
}

// The frill hangs from the bell's margin: in every frame of the shipped
// animation its top row lies on the margin's vertices, ripple included. Where
// the two parted, the world behind showed through the translucent bell as a
// thin dark line across its lower part.
TEST(ShippedMoonJelly, TheFrillMeetsTheBellsMarginInEveryFrame)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    const auto jelly = GeneratedVisualMeshLibrary::shared(*device).moonJellyMesh(VisualSystemID::abyssalCrown(),
                                                                                 shippedResources());
    ASSERT_TRUE(jelly);
    // The bell is 14 rows by 40 columns of quads from apex to margin, the frill
    // 2 by 40 below it, each laid out row by row.
    constexpr size_t columns = 41, bellMargin = 14 * columns, frillTop = 15 * columns;
    const size_t count = jelly->mesh().vertices.size();
    // Fourteen rows of quads have fifteen rows of vertices, and 40 columns of quads have 41
    // vertices across: the margin is row 14, starting at vertex 574, and the frill's top row
    // starts at 615 and ends before 656.
    ASSERT_GT(count, frillTop + columns);
    const auto frames = size_t(jelly->animationFrames());
    // Keeps the reads below inside the buffer: the highest record touched lies in the last frame's
    // block of count vertices.
    ASSERT_GE(jelly->vertexBuffer()->length(), frames * count * sizeof(MeshVertex));
    const auto* records = static_cast<const MeshVertex*>(jelly->vertexBuffer()->contents());
    ASSERT_NE(records, nullptr);
    for (size_t frame = 0; frame < frames; ++frame) {
        float widest = 0.0f;
        for (size_t column = 0; column < columns; ++column) {
            const Float4 margin = records[frame * count + bellMargin + column].position;
            const Float4 frill = records[frame * count + frillTop + column].position;
            widest = std::max({widest, std::abs(margin.x - frill.x), std::abs(margin.y - frill.y),
                               std::abs(margin.z - frill.z)});
        }
        EXPECT_LT(widest, 1e-4f) << "frame " << frame << ": a crack between the bell and its frill";
    }
}
