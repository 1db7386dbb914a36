// The mesh layer's shaders drawn for real on llvmpipe through the pipeline
// library, with a small two-frame mesh of our own over a known backdrop.

#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/PngWriter.h"
#include "visuals/framework/Float3.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/MeshDrawConstants.h"
#include "visuals/framework/MeshVertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include "SourceTree.h"

using namespace velorama;

namespace {

// Renders a generated mesh off screen along three paths, indexed mesh, moon jellies and reef, and
// judges the pictures by comparing them with each other. Each draw method first writes the
// backdrop into the target, records its passes into one command buffer, waits for it and reads the
// target back as a Picture. A pixel counts as covered when its colour differs from the plain
// backdrop, so the tests work on silhouettes and brightness instead of stored images. The color
// texture serves two roles: the mesh's own target on the indexed path, and the snapshot of the
// world on the other two.
constexpr uint32_t side = 128;
constexpr float duration = 2.0f;

using velorama::testing::floatToHalf;

// An ellipsoid sampled on rings and segments, two frames: tall and narrow,
// then short and wide. Outward faces wind counter-clockwise seen from outside.
struct BlobMesh {
    // Both frames share one layout, so vertex k of frame 0 belongs with vertex vertexCount + k of
    // frame 1.
    std::vector<MeshVertex> vertices;   // frame 0, then frame 1
    // These address frame 0 only, 12 * 18 * 6 = 1296 of them.
    std::vector<uint32_t> indices;
    // Counts one frame, not the whole vector: 247 here, while vertices holds 494.
    uint32_t vertexCount = 0;
};

// Samples both ellipsoids in the same order, builds one set of triangles for them and then checks
// the winding on a single triangle, since the indexed path culls back faces and would show the
// inside if it were reversed.
BlobMesh makeBlob()
{
    constexpr int rings = 12, segments = 18;
    const float radii[2][2] = {{0.8f, 1.6f}, {1.5f, 0.8f}};   // horizontal, vertical per frame
    BlobMesh blob;
    // Each ring repeats its first vertex at the seam and the poles count as rings, hence 13 * 19
    // vertices per frame.
    blob.vertexCount = uint32_t((rings + 1) * (segments + 1));
    for (const auto& r : radii)
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j <= segments; ++j) {
                const float theta = float(M_PI) * float(i) / rings, phi = 2.0f * float(M_PI) * float(j) / segments;
                const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
                // The normal of an ellipsoid is the position divided by the squared radii. The
                // position is r * x, so x / r remains; using the position itself would tilt the
                // normals wherever the two radii differ.
                Float3 n{x / r[0], y / r[1], z / r[0]};
                // Never zero, because x, y and z lie on the unit sphere and the radii are finite.
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                MeshVertex v;
                v.position = {r[0] * x, r[1] * y, r[0] * z, 1.0f};
                v.normal = {n.x / length, n.y / length, n.z / length, 0.0f};
                v.color = {0.95f, 0.55f + 0.3f * y, 0.35f, 1.0f};
                blob.vertices.push_back(v);
            }
    // Going down the rings (y falls) and around the segments (towards +z from +x):
    // (a, b, c) faces outward, checked on a quad of the equator.
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // A row holds segments + 1 vertices, so c is directly below a. For ring 6, segment 0
            // this gives a = 114, b = 115, c = 133 and d = 134. At the poles one triangle of each
            // quad collapses to zero area and draws nothing.
            const uint32_t a = uint32_t(i * (segments + 1) + j), b = a + 1, c = a + uint32_t(segments + 1), d = c + 1;
            for (uint32_t index : {a, b, c, b, d, c}) blob.indices.push_back(index);
        }
    const auto p = [&](uint32_t k) { return blob.vertices[k].position; };
    // Ring 6 of 12 is the equator, where a lies on the +x axis and no edge of the triangle has
    // collapsed.
    const uint32_t a = uint32_t(6 * (segments + 1)), b = a + 1, c = a + uint32_t(segments + 1);
    const Float4 e1{p(b).x - p(a).x, p(b).y - p(a).y, p(b).z - p(a).z, 0}, e2{p(c).x - p(a).x, p(c).y - p(a).y, p(c).z - p(a).z, 0};
    // The cross product of the two edges, dotted with the position of a. The blob is centred on
    // the origin, so the position points outward and a positive result means an outward face.
    const float outward = (e1.y * e2.z - e1.z * e2.y) * p(a).x + (e1.z * e2.x - e1.x * e2.z) * p(a).y +
                          (e1.x * e2.y - e1.y * e2.x) * p(a).z;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a mesh.
    EXPECT_GT(outward, 0.0f) << "the fixture's winding";
    return blob;
}

// A frame read back from the target: rows of side pixels without padding, four half floats or 8
// bytes per pixel.
struct Picture {
    std::vector<uint8_t> bytes;

    // Finds the half float by byte offset: at(3, 1, 2) reads from (128 + 3) * 8 + 4 = 1052. The
    // memcpy avoids reading a byte vector through a pointer of another type.
    float at(uint32_t x, uint32_t y, int channel) const
    {
        uint16_t h;
        std::memcpy(&h, bytes.data() + (size_t(y) * side + x) * 8 + size_t(channel) * 2, 2);
        return velorama::testing::halfToFloat(h);
    }
    // Compares the six bytes of red, green and blue and ignores alpha. The match is bit for bit,
    // so a shader that leaves a pixel alone must return the backdrop exactly.
    bool sameAs(const Picture& other, uint32_t x, uint32_t y) const
    {
        return std::memcmp(bytes.data() + (size_t(y) * side + x) * 8, other.bytes.data() + (size_t(y) * side + x) * 8, 6) == 0;
    }
    // Checks alpha as well, which sameAs leaves out, so a NaN or infinity there is still caught.
    bool finite() const
    {
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < 4; ++c)
                    if (!std::isfinite(at(x, y, c))) return false;
        return true;
    }
    // Pixels that differ from `backdrop`.
    std::vector<bool> coverage(const Picture& backdrop) const
    {
        std::vector<bool> covered(size_t(side) * side);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) covered[size_t(y) * side + x] = !sameAs(backdrop, x, y);
        return covered;
    }
    // Writes a PNG for viewing only when the environment names a folder; otherwise the test leaves
    // no files behind. Values outside 0 to 1 are cut off and the rest are rounded, so 0.5 becomes
    // 128. The tests themselves use the unclamped values.
    void keep(const std::string& name) const
    {
        const char* folder = std::getenv("VELORAMA_SCENE_FRAMES");
        if (!folder || !*folder) return;
        std::vector<uint8_t> rgb;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(std::clamp(at(x, y, c), 0.0f, 1.0f) * 255.0f + 0.5f));
        velorama::testing::writePng(std::filesystem::path(folder) / (name + ".png"), side, side, rgb);
    }
};

size_t count(const std::vector<bool>& mask) { return size_t(std::count(mask.begin(), mask.end(), true)); }

// The inputs that vary between draws. Tests fill it by position, as in {1.0f, 0.0f, 0.3f, 1.0f},
// so changing the order of the fields would silently change what those tests draw.
struct Scene {
    float time = 0.0f;
    float kick = 0.0f;
    float bass = 0.3f;
    float bioluminescence = 0.72f;
    float detail = 0.0f;   // the scale of the geometry detail, 0 for low
};

// Holds the device, mesh and textures the draw methods share. GoogleTest makes a new fixture for
// each test, so a changed backdrop cannot leak into the next one, though within a test it stays
// until it is put back.
class MeshLayerShaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs,
        // which is why it checks queue for null.
        ASSERT_TRUE(device);
        queue = device->makeCommandQueue("mesh layer");
        library = std::make_unique<GeneratedVisualPipelineLibrary>(*device, shaders.path());
        blob = makeBlob();
        vertices = device->makeBuffer(blob.vertices.size() * sizeof(MeshVertex), gpu::StorageMode::shared,
                                      blob.vertices.data(), "blob vertices");
        indices = device->makeBuffer(blob.indices.size() * 4, gpu::StorageMode::shared, blob.indices.data(), "blob indices");
        const std::array<Float4, 8> joints{};
        tentacles = device->makeBuffer(sizeof(joints), gpu::StorageMode::shared, joints.data(), "tentacles");

        // A backdrop no shader could paint by accident: two gradients.
        std::vector<uint16_t> halves(size_t(side) * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                // Red runs with x from 0.1 to nearly 0.6 and green with y from 0.15 to nearly
                // 0.55. Neighbouring pixels therefore differ, and a snapshot drawn back shifted or
                // flipped would show up as coverage.
                const float c[4] = {0.1f + 0.5f * float(x) / side, 0.15f + 0.4f * float(y) / side, 0.3f, 1.0f};
                for (int k = 0; k < 4; ++k) halves[(size_t(y) * side + x) * 4 + size_t(k)] = floatToHalf(c[k]);
            }
        // backdropBytes is what gets uploaded and may be tinted by a test; plainBytes stays as it
        // is to restore it from.
        backdropBytes = plainBytes = halves;
        target = halfTexture("target");
        color = halfTexture("mesh color");
        flow = halfTexture("flow", 8);
        std::vector<uint16_t> drift(8 * 8 * 4, floatToHalf(0.0f));
        // Only red is set, so the flow is a uniform 0.04 in the first channel and the same
        // wherever a shader samples it.
        for (size_t i = 0; i < drift.size(); i += 4) drift[i] = floatToHalf(0.04f);
        // The last argument is the length of a row in bytes: 8 texels of 8 bytes.
        device->replaceRegion(*flow, gpu::Region{{0, 0, 0}, {8, 8, 1}}, 0, drift.data(), 8 * 8);

        // Rings of the moon jelly's gonads, as its own picture would show them.
        std::vector<uint8_t> rings(32 * 32 * 4);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const float r = std::hypot(float(x) - 15.5f, float(y) - 15.5f);
                // Bright where the distance from the centre is between 5.5 and 10.5 texels, dark
                // elsewhere.
                const uint8_t v = uint8_t(std::abs(r - 8.0f) < 2.5f ? 220 : 30);
                uint8_t* p = &rings[(size_t(y) * 32 + x) * 4];
                p[0] = v, p[1] = uint8_t(v / 2), p[2] = v, p[3] = 255;
            }
        picture = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 32, 32,
                                                                        gpu::textureUsageShaderRead, "jelly picture"));
        device->replaceRegion(*picture, gpu::Region{{0, 0, 0}, {32, 32, 1}}, 0, rings.data(), 32 * 4);
    }
    // Lets submitted work finish before the members it uses are destroyed.
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // Both usages are needed: color is drawn into on one path and sampled on all three, and target
    // is an attachment.
    std::shared_ptr<gpu::Texture> halfTexture(const char* label, uint32_t size = side)
    {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, size, size, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, label));
    }
    // Memoryless storage keeps no contents beyond the pass, so these textures have to be cleared
    // at its start, and colour has to be resolved at its end.
    std::shared_ptr<gpu::Texture> multisampled(gpu::PixelFormat format, const char* label)
    {
        auto d = gpu::TextureDescriptor::texture2D(format, side, side, gpu::textureUsageRenderTarget, label);
        d.textureType = gpu::TextureType::type2DMultisample;
        d.sampleCount = 4;
        d.storageMode = gpu::StorageMode::memoryless;
        return device->makeTexture(d);
    }

    // 4× samples, cleared, resolved into the target at the end.
    gpu::RenderPassDescriptor resolvingPass()
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = multisampled(gpu::PixelFormat::rgba16Float, "multisample");
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.colorAttachments[0].storeAction = gpu::StoreAction::multisampleResolve;
        // The resolve overwrites the whole target, including pixels no mesh touches. Each path
        // using this pass must therefore paint the backdrop back in first. Four equal samples
        // average to the same value, which keeps untouched pixels identical bit for bit.
        pass.colorAttachments[0].resolveTexture = target;
        return pass;
    }

    // Fills only the lanes these tests steer and leaves the others at the defaults of
    // FlowFieldUniforms.
    FlowFieldUniforms uniforms(const Scene& scene) const
    {
        FlowFieldUniforms u;
        u.lanes[4] = {scene.time, 1.0f / 60.0f, 1.0f, 27.0f};
        u.lanes[5] = {scene.bass, 0.3f, 0.25f, 0.4f};
        u.lanes[9] = {scene.kick, scene.kick, 0.0f, 0.0f};
        u.lanes[24] = {0.68f, 0.66f, 0.58f, scene.bioluminescence};
        // Sets w alone, so the other three values of the lane keep their defaults.
        u.lanes[0].w = scene.detail;
        return u;
    }

    // Uploads whatever backdropBytes holds now, so a test that changes it affects all later draws
    // until it is restored. A row is 128 * 8 = 1024 bytes.
    void resetTarget() { device->replaceRegion(*target, gpu::Region{{0, 0, 0}, {side, side, 1}}, 0, backdropBytes.data(), side * 8); }

    // Reads the backdrop back through the target itself, so it is compared in the same format and
    // layout as the drawn pictures.
    Picture backdrop()
    {
        resetTarget();
        return {device->readPixels(*target)};
    }

    // Submits and blocks until the work is done, since the pixels are only valid after that. A
    // timeout is recorded as a failure, but the read still takes place and the test goes on.
    Picture finish(const std::shared_ptr<gpu::CommandBuffer>& buffer)
    {
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(10.0));
        return {device->readPixels(*target)};
    }

    // The indexed path: the mesh into its own target with depth, then laid over the frame.
    Picture drawIndexedMesh(const Scene& scene)
    {
        resetTarget();
        const FlowFieldUniforms u = uniforms(scene);
        // Vertices per frame, number of frames, one instance, and variant 0.
        const MeshAnimationCounts counts{blob.vertexCount, 2, 1, 0};
        const MeshAnimationTiming timing{duration};
        auto depth = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, side, side,
                                                                           gpu::textureUsageRenderTarget, "depth"));
        auto buffer = queue->makeCommandBuffer("indexed mesh");
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        // Transparent black marks the pixels without mesh; the composite below has to leave the
        // frame unchanged there.
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = gpu::LoadAction::clear;
        auto encoder = buffer->makeRenderCommandEncoder(pass, "Velorama Indexed Mesh");
        encoder.setRenderPipelineState(library->renderPipeline("meshRender"));
        encoder.setDepthStencilState(library->meshDepthState());
        // Culling relies on the winding that makeBlob checks.
        encoder.setCullMode(gpu::CullMode::back);
        encoder.setFrontFacingWinding(gpu::Winding::counterClockwise);
        encoder.setStorageBuffer(vertices, 0, vertices->length(), MeshDrawBinding::vertices);
        encoder.setStorageBuffer(tentacles, 0, tentacles->length(), MeshDrawBinding::tentacles);
        encoder.setBytes(&u, sizeof(u), MeshDrawBinding::uniforms);
        encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::animationCounts);
        encoder.setBytes(&timing, sizeof(timing), MeshDrawBinding::animationTiming);
        encoder.setTexture(flow, MeshDrawBinding::flowTexture);
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(blob.indices.size()), gpu::IndexType::uint32,
                                      indices, 0);
        encoder.endEncoding();

        gpu::RenderPassDescriptor composite;
        composite.colorAttachments[0].texture = target;
        // Loads the target instead of clearing it, because the backdrop is already there and the
        // mesh goes on top.
        composite.colorAttachments[0].loadAction = gpu::LoadAction::load;
        auto over = buffer->makeRenderCommandEncoder(composite, "Velorama Mesh Composite");
        over.setRenderPipelineState(library->renderPipeline("meshComposite"));
        // The mesh pass has ended by now, so its colour texture can be read here; it could not be
        // sampled while still an attachment.
        over.setTexture(color, MeshDrawBinding::compositeSource);
        over.setBytes(&u, sizeof(u), MeshDrawBinding::uniforms);
        // Three vertices with no vertex buffer bound: a single triangle covers the frame.
        over.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        over.endEncoding();
        return finish(buffer);
    }

    // The moon-jelly path: snapshot, backdrop copy and translucent jellies, 4× resolved into the target.
    Picture drawJellies(const Scene& scene, uint32_t jellies, uint32_t variant)
    {
        resetTarget();
        const FlowFieldUniforms u = uniforms(scene);
        const MeshAnimationCounts counts{blob.vertexCount, 2, jellies, variant};
        const MeshAnimationTiming timing{duration};
        auto buffer = queue->makeCommandBuffer("moon jellies");
        auto blit = buffer->makeBlitCommandEncoder("moon jelly background snapshot");
        // The jellies need the world behind them, but the target is what this pass resolves into,
        // so they sample a copy taken beforehand.
        blit.copyTextureToTexture(target, 0, {}, {side, side, 1}, color, 0, {});
        blit.endEncoding();

        gpu::RenderPassDescriptor pass = resolvingPass();
        auto encoder = buffer->makeRenderCommandEncoder(pass, "Moon jelly source animation and translucency");
        encoder.setRenderPipelineState(library->renderPipeline("jellyfishBackdrop"));
        encoder.setTexture(color, MeshDrawBinding::compositeSource);
        encoder.setBytes(&u, sizeof(u), MeshDrawBinding::uniforms);
        // Fills the cleared samples with the snapshot before any jelly is drawn; without it
        // everything around the bells would end up black.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        // The uniforms set for the backdrop are not set again, so this draw depends on bindings
        // surviving a change of pipeline.
        encoder.setRenderPipelineState(library->renderPipeline("jellyfishRender"));
        // The bell is translucent, so its far side has to be drawn as well.
        encoder.setCullMode(gpu::CullMode::none);
        encoder.setStorageBuffer(vertices, 0, vertices->length(), MeshDrawBinding::vertices);
        encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::animationCounts);
        encoder.setBytes(&timing, sizeof(timing), MeshDrawBinding::animationTiming);
        encoder.setTexture(flow, MeshDrawBinding::flowTexture);
        encoder.setTexture(color, MeshDrawBinding::snapshotTexture);
        encoder.setTexture(picture, MeshDrawBinding::jellyTexture);
        // The instance count matches the one passed in counts, so the shader and the draw agree on
        // how many jellies there are.
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(blob.indices.size()), gpu::IndexType::uint32,
                                      indices, 0, jellies);
        encoder.endEncoding();
        return finish(buffer);
    }

    // The reef pass: the world copied under the pieces, then the blob as 48
    // strands of seaweed (kind 1) standing on the sand, 4× resolved into the target.
    Picture drawReef(const Scene& scene, uint32_t kind)
    {
        resetTarget();
        const FlowFieldUniforms u = uniforms(scene);
        const ReefDrawCounts counts{blob.vertexCount, 2, 48, kind};
        const ReefDrawShape shape{duration, -1.6f};
        auto buffer = queue->makeCommandBuffer("reef");
        auto blit = buffer->makeBlitCommandEncoder("reef background snapshot");
        blit.copyTextureToTexture(target, 0, {}, {side, side, 1}, color, 0, {});
        blit.endEncoding();

        gpu::RenderPassDescriptor pass = resolvingPass();
        // The depth texture has 4 samples like the colour one, since the attachments of a pass
        // must agree in sample count.
        pass.depthAttachment.texture = multisampled(gpu::PixelFormat::depth32Float, "reef depth");
        pass.depthAttachment.loadAction = gpu::LoadAction::clear;
        auto encoder = buffer->makeRenderCommandEncoder(pass, "Sourced coral and original seaweed sway");
        encoder.setRenderPipelineState(library->renderPipeline("reefBackdrop"));
        encoder.setTexture(color, MeshDrawBinding::compositeSource);
        encoder.setBytes(&u, sizeof(u), MeshDrawBinding::uniforms);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.setRenderPipelineState(library->renderPipeline("reefRender"));
        // Set only after the backdrop draw, so depth testing applies to the strands and sorts them
        // among themselves.
        encoder.setDepthStencilState(library->meshDepthState());
        encoder.setCullMode(gpu::CullMode::none);
        encoder.setTexture(picture, MeshDrawBinding::reefTexture);
        encoder.setTexture(flow, MeshDrawBinding::flowTexture);
        encoder.setStorageBuffer(vertices, 0, vertices->length(), MeshDrawBinding::vertices);
        encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::reefCounts);
        encoder.setBytes(&shape, sizeof(shape), MeshDrawBinding::reefShape);
        // Takes the instance count from the struct the shader reads, so the two cannot drift
        // apart.
        encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(blob.indices.size()), gpu::IndexType::uint32,
                                      indices, 0, counts.instances);
        encoder.endEncoding();
        return finish(buffer);
    }

    // Members are destroyed in reverse order, so the buffers, textures and library go before the
    // queue and device, and the shader folder outlives the library built from its path.
    velorama::testing::PipelineShaderFolder shaders;
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<GeneratedVisualPipelineLibrary> library;
    BlobMesh blob;
    std::shared_ptr<gpu::Buffer> vertices, indices, tentacles;
    std::vector<uint16_t> backdropBytes, plainBytes;
    std::shared_ptr<gpu::Texture> target, color, flow, picture;
};

// Pixels 2 and 125 on each axis, just inside the edges and away from the centred shapes.
const uint32_t corners[][2] = {{2, 2}, {side - 3, 2}, {2, side - 3}, {side - 3, side - 3}};

// Checks for each pipeline key that both of its functions have shipped source files and that the
// pair links.
TEST_F(MeshLayerShaders, ShippedMeshFunctionsLinkWithTheirPartners)
{
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(VELORAMA_SOURCE_DIR) / "shaders";
    for (const char* key : {"meshRender", "meshComposite", "reefRender", "reefBackdrop", "jellyfishRender", "jellyfishBackdrop"}) {
        const auto* descriptor = library->renderDescriptor(key);
        // Fatal, because the descriptor is dereferenced right below.
        ASSERT_NE(descriptor, nullptr) << key;
        for (const auto& function : {descriptor->vertexFunction, descriptor->fragmentFunction}) {
            const std::string file = function->name() + (function->stage() == gpu::ShaderStage::vertex ? ".vert" : ".frag");
            EXPECT_TRUE(fs::exists(shipped / file)) << file;
            // A file of the same name in that folder would leave open which of the two the link
            // below had tested.
            EXPECT_FALSE(fs::exists(velorama::testing::PipelineShaderFolder::standInsDirectory() / file)) << file;
        }
        EXPECT_NO_THROW(library->renderPipeline(key)) << key;
    }
}

// Draws the two frames and the point midway between them, then compares silhouettes. The middle
// pixel must change and the corners must not, which rules out both an empty picture and one
// covered all over.
TEST_F(MeshLayerShaders, IndexedMeshCoversItsShapeOnlyAndChangesShapeWithItsFrames)
{
    const Picture plain = backdrop();
    const Picture tall = drawIndexedMesh({0.0f});
    const Picture wide = drawIndexedMesh({duration * 0.5f});
    tall.keep("mesh-indexed-frame0");
    wide.keep("mesh-indexed-frame1");
    for (const Picture* p : {&tall, &wide}) {
        EXPECT_TRUE(p->finite());
        EXPECT_FALSE(p->sameAs(plain, side / 2, side / 2)) << "the middle shows the mesh";
        for (const auto& c : corners) EXPECT_TRUE(p->sameAs(plain, c[0], c[1])) << c[0] << "," << c[1];
    }
    const auto tallShape = tall.coverage(plain), wideShape = wide.coverage(plain);
    size_t changed = 0;
    // Adds 1 for each pixel covered in one frame but not in the other.
    for (size_t i = 0; i < tallShape.size(); ++i) changed += tallShape[i] != wideShape[i];
    EXPECT_GT(count(tallShape), 200u);
    EXPECT_GT(changed, 150u) << "the two frames give two silhouettes";
    // Tall: more rows than columns covered through the middle; wide: the other way round.
    const auto extent = [](const std::vector<bool>& shape, bool rows) {
        size_t n = 0;
        // With rows set it walks down the middle column and counts covered rows; otherwise it
        // walks along the middle row.
        for (uint32_t i = 0; i < side; ++i) n += rows ? shape[size_t(i) * side + side / 2] : shape[size_t(side / 2) * side + i];
        return n;
    };
    EXPECT_GT(extent(tallShape, true), extent(tallShape, false));
    EXPECT_LT(extent(wideShape, true), extent(wideShape, false));
    // Halfway between the frames lies between the silhouettes.
    const auto between = drawIndexedMesh({duration * 0.25f}).coverage(plain);
    // Halfway, the radii blend to 1.15 across and 1.2 up. Holding frame 0 until frame 1 is due
    // would give equal extents and fail both comparisons.
    EXPECT_LT(extent(between, true), extent(tallShape, true));
    EXPECT_GT(extent(between, false), extent(tallShape, false));
}

// Shows translucency by changing only the world behind the bell and measuring how much of the
// change comes through at the centre.
TEST_F(MeshLayerShaders, MoonJellyIsTranslucentOverTheSnapshotAndLeavesTheRestAlone)
{
    const Picture plain = backdrop();
    const Picture single = drawJellies({1.0f}, 1, 1);
    single.keep("mesh-jelly-single");
    EXPECT_TRUE(single.finite());
    EXPECT_FALSE(single.sameAs(plain, side / 2, side / 2));
    for (const auto& c : corners) EXPECT_TRUE(single.sameAs(plain, c[0], c[1])) << c[0] << "," << c[1];
    // Translucent: a bluer world behind shows through the bell.
    const auto shape = single.coverage(plain);
    EXPECT_GT(count(shape), 200u);
    // Index 2 of each pixel is blue, so blue rises from 0.3 to 0.7 while red and green stay.
    // drawJellies uploads the change through resetTarget.
    for (size_t i = 2; i < backdropBytes.size(); i += 4) backdropBytes[i] = floatToHalf(0.7f);
    const Picture bluer = drawJellies({1.0f}, 1, 1);
    // The backdrop gained 0.4 in blue. An opaque bell would pass on none of it and a missing bell
    // all of it, so the gain must lie between 0.1 and 0.39.
    EXPECT_GT(bluer.at(side / 2, side / 2, 2), single.at(side / 2, side / 2, 2) + 0.1f);
    EXPECT_LT(bluer.at(side / 2, side / 2, 2) - single.at(side / 2, side / 2, 2), 0.39f)
        << "but not all of it: the bell itself covers some";
    // The tinted world needs its own reference picture, since every pixel now differs from plain.
    const Picture bluerPlain = backdrop();
    EXPECT_FALSE(bluer.sameAs(bluerPlain, side / 2, side / 2));
    // Put back before the group is drawn, because that picture is compared with plain again.
    backdropBytes = plainBytes;

    // The group of three: two more bells off to the sides, smaller.
    const Picture group = drawJellies({1.0f}, 3, 2);
    group.keep("mesh-jelly-group");
    const auto groupShape = group.coverage(plain);
    size_t left = 0, right = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side / 2 - 20; ++x) {
            left += groupShape[size_t(y) * side + x];
            right += groupShape[size_t(y) * side + side - 1 - x];
        }
    EXPECT_GT(left, 20u);
    EXPECT_GT(right, 20u);
    for (const auto& c : corners) EXPECT_TRUE(group.sameAs(plain, c[0], c[1]));
}

// Varies one input at a time at a fixed time of 1.0, so the differences come from the kick or the
// glow and not from the animation.
TEST_F(MeshLayerShaders, MoonJellyPumpsWithTheKickAndGlowsByBioluminescence)
{
    const Picture plain = backdrop();
    // Sums the whole picture. Backdrop pixels add the same amount to both sums, so only the bell
    // makes a difference.
    const auto brightness = [&](const Picture& p) {
        double sum = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c) sum += p.at(x, y, c);
        return sum;
    };
    const Picture calm = drawJellies({1.0f, 0.0f}, 1, 1);
    const Picture kicked = drawJellies({1.0f, 1.0f}, 1, 1);
    kicked.keep("mesh-jelly-kick");
    const auto calmShape = calm.coverage(plain), kickedShape = kicked.coverage(plain);
    size_t changed = 0;
    for (size_t i = 0; i < calmShape.size(); ++i) changed += calmShape[i] != kickedShape[i];
    EXPECT_GT(changed, 30u) << "the kick squeezes the bell";

    const Picture dark = drawJellies({1.0f, 0.0f, 0.3f, 0.0f}, 1, 1);
    const Picture glowing = drawJellies({1.0f, 0.0f, 0.3f, 1.0f}, 1, 1);
    // The margin is a total over 128 * 128 * 3 channel values, so a faint but wide glow is enough
    // to reach it.
    EXPECT_GT(brightness(glowing), brightness(dark) + 20.0);
}

// Checks where the strands may appear by splitting the frame at a fixed row, then that time and
// bass together change the silhouette.
TEST_F(MeshLayerShaders, ReefStandsOnTheSandBelowTheSwimmersAndSways)
{
    const Picture plain = backdrop();
    // At full detail, where the whole garden stands: lower details thin out its far end.
    const Picture early = drawReef({.time = 1.0f, .detail = 1.0f}, 1);
    const Picture later = drawReef({.time = 1.5f, .bass = 0.9f, .detail = 1.0f}, 1);
    early.keep("mesh-reef");
    EXPECT_TRUE(early.finite());
    const auto shape = early.coverage(plain);
    size_t above = 0, below = 0;
    // The boundary is row 128 * 2 / 5 = 51, so rows 0 to 50 count as above. The conditional picks
    // which of the two counters is added to.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) (y < side * 2 / 5 ? above : below) += shape[size_t(y) * side + x];
    // Exactly zero is possible because coverage compares bits: the redrawn backdrop must match the
    // plain one in all of these rows.
    EXPECT_EQ(above, 0u) << "seaweed stays on the floor, clear of the open water above";
    EXPECT_GT(below, 300u);
    const auto moved = later.coverage(plain);
    size_t changed = 0;
    for (size_t i = 0; i < shape.size(); ++i) changed += shape[i] != moved[i];
    EXPECT_GT(changed, 50u) << "the garden slides past and sways";
}

} // namespace
