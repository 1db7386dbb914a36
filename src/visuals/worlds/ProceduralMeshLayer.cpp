/*
 * Draws mesh geometry over a finished world frame, by one of two routes that the constructor
 * settles from the world. The abyssal route encodes a reef pass and then a jelly pass, both
 * multisampled and resolved into the frame; the other route renders one mesh into a private colour
 * target and composites it in a second pass. `encode` is the entry for both: it first makes the
 * intermediate targets match the frame's size, then hands on to the route's own encoder. Pass
 * order matters, since the jelly pass reads the frame as the reef pass resolved it.
 */
#include "visuals/worlds/ProceduralMeshLayer.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/MeshDrawConstants.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/MeshLayerArea.h"

#include <cmath>
#include <stdexcept>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// Shared by the colour and depth targets of the abyssal passes, because the attachments of one
// pass must agree in sample count. The pipelines drawn into those passes have to be built for the
// same number.
constexpr uint32_t reefSamples = 4;

// Turns a failed allocation into null, so that the caller can throw its own error naming the
// target that is missing. Exceptions not derived from std::exception still pass through.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, const gpu::TextureDescriptor& descriptor)
{
    try {
        return device.makeTexture(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Builds the description shared by the multisampled colour and depth. Memoryless storage has no
// contents outside a pass, so a pass using such a target can neither load earlier samples nor
// store its own; the colour must leave by a resolve and the depth is dropped.
gpu::TextureDescriptor multisampledDescriptor(gpu::PixelFormat format, uint32_t width, uint32_t height, const char* label)
{
    auto d = gpu::TextureDescriptor::texture2D(format, width, height, gpu::textureUsageRenderTarget, label);
    d.textureType = gpu::TextureType::type2DMultisample;
    d.sampleCount = reefSamples;
    d.storageMode = gpu::StorageMode::memoryless;
    return d;
}

// Turns a requested output side into a texture side from 1 to 16384, so a texture is never asked
// for with a zero side. For example 1919.5 gives 1920, 0.2 rounds to 0 and is raised to 1, 20000
// is cut to 16384, and NaN or infinity gives 1.
uint32_t outputSide(double value)
{
    const double rounded = std::round(value);
    return std::isfinite(rounded) ? uint32_t(std::clamp(rounded, 1.0, 16384.0)) : 1u;
}

// The marginal tentacles' vertices per jelly: 40 ribbons of 10 quads
// (maxTentacles and tentacleSegments of shaders/vrama_jellyfish_vertex.vert).
constexpr uint32_t jellyTentacleVertices = 40 * 10 * 6;

// The moon jelly's surfaces, in the order the packer lays them out: bell,
// frill, four gonads and four oral arms, each a (rows + 1) × (columns + 1)
// grid of vertices whose quads follow row by row, six indices each.
struct JellyGrid {
    uint32_t rows, columns;
};
// These sizes add up to 1306 vertices and 1056 quads, so 6336 indices: the bell alone has 15 × 41
// = 615 vertices and 14 × 40 = 560 quads. The order must match the packer's, because
// lighterJellyIndices walks the mesh by running offsets and does not look for the surfaces.
constexpr JellyGrid jellyGrids[] = {{14, 40}, {2, 40}, {12, 6}, {12, 6}, {12, 6}, {12, 6},
                                    {16, 2},  {16, 2}, {16, 2}, {16, 2}};

// The jelly with every other row of each grid that has an even number of
// rows above two: a quad of rows i and i + 1 becomes one of rows i and i + 2,
// its corners' order and so its facing kept. The columns stay, so the
// scalloped margin and the silhouette round the bell keep their shape.
// Empty when the mesh is not laid out as above.
std::vector<uint32_t> lighterJellyIndices(const std::vector<uint32_t>& indices, size_t vertexCount)
{
    size_t vertices = 0, quads = 0;
    for (const JellyGrid& g : jellyGrids) {
        vertices += size_t(g.rows + 1) * (g.columns + 1);
        quads += size_t(g.rows) * g.columns;
    }
    // Both totals must match before any offset is trusted. This also guarantees that the reads of
    // `indices` below stay within the list, as the loops visit exactly `quads * 6` entries at
    // most.
    if (vertices != vertexCount || quads * 6 != indices.size()) return {};

    std::vector<uint32_t> light;
    light.reserve(indices.size());
    uint32_t firstVertex = 0;
    size_t firstIndex = 0;
    for (const JellyGrid& g : jellyGrids) {
        const uint32_t stride = g.columns + 1;
        // A step of 2 needs an even row count, or the last quad would reach for a row beyond the
        // grid. The frill's two rows stay as they are, since merging them would leave a single
        // strip.
        const uint32_t step = g.rows > 2 && g.rows % 2 == 0 ? 2 : 1;
        for (uint32_t i = 0; i < g.rows; i += step)
            for (uint32_t j = 0; j < g.columns; ++j)
                for (size_t k = 0; k < 6; ++k) {
                    uint32_t v = indices[firstIndex + (size_t(i) * g.columns + j) * 6 + k];
                    // An index outside its own grid means the layout is not the expected one
                    // although the totals agree. The whole list is refused rather than returned
                    // half built.
                    if (v < firstVertex || v >= firstVertex + (g.rows + 1) * stride) return {};
                    // Moves the quad's far corners one row further and leaves the near ones alone.
                    // In the bell, with a stride of 41 and i = 0, vertex 41 (row 1, column 0)
                    // becomes 82 (row 2, column 0), while vertex 0 stays. With a step of 1 the
                    // shift is zero.
                    if ((v - firstVertex) / stride == i + 1) v += (step - 1) * stride;
                    light.push_back(v);
                }
        // Both offsets advance by the grid's full size, not by what was kept, because the source
        // list and the vertex buffer still hold the rows that were skipped.
        firstVertex += (g.rows + 1) * stride;
        firstIndex += size_t(g.rows) * g.columns * 6;
    }
    // For the expected layout 568 of the 1056 quads remain, 3408 indices: 280 in the bell, 80 in
    // the frill, 144 in the gonads and 64 in the arms. The vertices are shared with the full list,
    // so no second vertex buffer is needed.
    return light;
}

// A 4× pass resolved into the target, inside `area` only. Its first draw, the
// opaque backdrop over the whole area, writes every sample, so the samples are
// never cleared: a clear there would only be painted over.
gpu::RenderPassDescriptor resolvingPass(const ProceduralMeshLayer::MeshRenderTargets& targets,
                                        const std::shared_ptr<gpu::Texture>& target,
                                        const std::optional<gpu::ScissorRect>& area)
{
    // An empty `area` leaves the pass without a bound, so it covers the whole target. With a
    // bound, the backdrop draw has to cover the same area, as samples it missed would be resolved
    // with undefined contents.
    gpu::RenderPassDescriptor pass;
    pass.renderArea = area;
    auto& color = pass.colorAttachments[0];
    color.texture = targets.multisample;
    color.loadAction = gpu::LoadAction::dontCare;
    color.storeAction = gpu::StoreAction::multisampleResolve;
    color.resolveTexture = target;
    return pass;
}

// Depth that lives only inside its pass: cleared to far, never stored.
void passDepth(gpu::RenderPassDescriptor& pass, const std::shared_ptr<gpu::Texture>& depth)
{
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
}

// Opens a pass and renames a refusal: a std::logic_error becomes the backend's encoderCreation
// error with `failure` as its subject. Other exceptions are left to travel as they are.
gpu::RenderCommandEncoder renderEncoder(gpu::CommandBuffer& commandBuffer, const gpu::RenderPassDescriptor& pass,
                                        const char* label, const char* failure)
{
    try {
        return commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(failure);
    }
}

} // namespace

// Fills one of two separate sets of fields, never both. `encode` relies on this when it takes
// `color`, or failing that `multisample`, as the texture whose size stands for the set. A set is
// returned complete or the call throws.
ProceduralMeshLayer::MeshRenderTargets ProceduralMeshLayer::makeMeshRenderTargets(gpu::Device& device, uint32_t width,
                                                                                  uint32_t height, bool multisampled)
{
    MeshRenderTargets targets;
    if (!multisampled) {
        targets.color = makeTarget(device, gpu::TextureDescriptor::texture2D(
                                               gpu::PixelFormat::rgba16Float, width, height,
                                               gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                               "Velorama Mesh Color"));
        if (!targets.color) throw GeneratedVisualBackendError::resourceAllocation("mesh color target");
        targets.depth = makeTarget(device, gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, width, height,
                                                                             gpu::textureUsageRenderTarget,
                                                                             "Velorama Mesh Depth"));
        if (!targets.depth) throw GeneratedVisualBackendError::resourceAllocation("mesh depth target");
        return targets;
    }
    targets.multisample = makeTarget(
        device, multisampledDescriptor(gpu::PixelFormat::rgba16Float, width, height, "Velorama Jellyfish MSAA"));
    targets.reefDepth = makeTarget(
        device, multisampledDescriptor(gpu::PixelFormat::depth32Float, width, height, "Velorama Reef Depth"));
    if (!targets.multisample || !targets.reefDepth)
        throw GeneratedVisualBackendError::resourceAllocation("jellyfish antialiasing targets");
    return targets;
}

// Gathers pipelines, meshes and textures up front so that drawing need not load anything. A world
// without a mesh still gets a layer, whose `encode` then returns at once. The device is kept by
// reference and must outlive the layer, because a later change of size allocates from it.
ProceduralMeshLayer::ProceduralMeshLayer(gpu::Device& device, const VisualSystemID& world,
                                         const GeneratedVisualPipelineLibrary& library, bool singleJelly,
                                         double outputWidth, double outputHeight, const fs::path& resourcesFolder)
    : device_(device), abyssal_(world == VisualSystemID::abyssalCrown()), singleJelly_(singleJelly)
{
    GeneratedVisualMeshLibrary& meshes = library.meshLibrary();
    meshResource_ = meshes.moonJellyMesh(world, resourcesFolder);
    if (meshResource_) {
        // The second pipeline plays a different part in each route: for the abyssal world it
        // repaints the frame behind the jellies inside their own pass, and for other worlds it
        // lays the finished mesh image over the frame.
        meshPipeline_ = library.renderPipeline(abyssal_ ? "jellyfishRender" : "meshRender");
        meshCompositePipeline_ = library.renderPipeline(abyssal_ ? "jellyfishBackdrop" : "meshComposite");
    }
    meshDepthState_ = library.meshDepthState();

    if (abyssal_) {
        reefPipeline_ = library.renderPipeline("reefRender");
        reefBackdropPipeline_ = library.renderPipeline("reefBackdrop");
        reefAssets_ = meshes.loadReefAssets(resourcesFolder);
        // Has to follow the loading of the assets it measures. encodeMoonJellies hands the result
        // to reefArea to bound the reef pass.
        reefReach_ = measureReefReach(reefAssets_);
        std::error_code ec;
        if (!fs::is_directory(resourcesFolder, ec)) throw GeneratedVisualBackendError::resourceAllocation("reef resources");
        TextureLoaderOptions options;
        options.srgb = true;
        options.generateMipmaps = true;
        // Serves reef pieces that have no texture of their own, and is also handed out through
        // reefGroundTexture, from which the world's main pass binds it as its sand.
        reefGroundTexture_ = loadCachedTexture(resourcesFolder / "SourcedForest/Worlds/sand_01_color_1024.png",
                                               TextureLoader(device), options, resourcesFolder);
    }

    // Without a mesh the radius keeps its negative starting value, which stands for unknown.
    if (meshResource_) jellyRadius_ = meshRadius(*meshResource_);
    if (meshResource_ && abyssal_) {
        const std::vector<uint32_t> light =
            lighterJellyIndices(meshResource_->mesh().indices, meshResource_->mesh().vertices.size());
        // Without it the full list is drawn at every detail.
        try {
            if (!light.empty())
                lightJellyIndices_ = device.makeBuffer(light.size() * sizeof(uint32_t), gpu::StorageMode::shared,
                                                       light.data(), "Moon jelly lighter indices");
        } catch (const std::exception&) {
            lightJellyIndices_.reset();
        }
        // The count is set only once the buffer exists, so a failed allocation leaves the pair
        // null and zero and the draw falls back to the mesh's own list.
        if (lightJellyIndices_) lightJellyIndexCount_ = uint32_t(light.size());
    }
    // Made from the expected output size so that the first frame usually finds its targets ready.
    // If the frame turns out to have another size, `encode` replaces them.
    if (meshResource_)
        meshRenderTargets_ = makeMeshRenderTargets(device, outputSide(outputWidth), outputSide(outputHeight), abyssal_);
}

ProceduralMeshLayer::~ProceduralMeshLayer() = default;

// Besides the shader, the instance count here also sizes the jellies' area and repeats the
// tentacle draw, so the three agree on how many jellies there are. Without a mesh the counts are
// value-initialised, which draws no instance.
MeshAnimationCounts ProceduralMeshLayer::jellyCounts() const
{
    if (!meshResource_) return {};
    return {uint32_t(meshResource_->mesh().vertices.size()), uint32_t(meshResource_->animationFrames()),
            singleJelly_ ? 1u : 3u, singleJelly_ ? 1u : 2u};
}

// After this, drawing the abyssal world with its mesh present ends in the missingShader error
// before any pass is opened. Nothing here makes the pipelines again.
void ProceduralMeshLayer::dropReefPipelines()
{
    reefPipeline_.reset();
    reefBackdropPipeline_.reset();
}

// Checks what both routes need, brings the targets to the frame's size and then picks the route. A
// missing mesh, pipeline or target is a quiet return, not an error. The routes dereference the
// mesh and the render targets without further checks, so they must be reached through here.
void ProceduralMeshLayer::encode(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                                 const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer,
                                 const std::shared_ptr<gpu::Buffer>& tentacles)
{
    if (!meshResource_ || !meshPipeline_ || !meshCompositePipeline_ || !target) return;
    // The multisampled path has no colour target: its passes read the target itself.
    const std::shared_ptr<gpu::Texture> sized =
        meshRenderTargets_ ? (meshRenderTargets_->color ? meshRenderTargets_->color : meshRenderTargets_->multisample)
                           : nullptr;
    if (!sized || sized->width() != target->width() || sized->height() != target->height()) {
        meshRenderTargets_.reset();   // the old targets go before the new ones are made
        // If this throws, the member stays empty, and the next call sees no sized texture and
        // tries again.
        meshRenderTargets_ = makeMeshRenderTargets(device_, target->width(), target->height(), abyssal_);
    }
    if (abyssal_) encodeMoonJellies(uniforms, flow, target, commandBuffer);
    else encodeIndexedMesh(uniforms, flow, target, commandBuffer, tentacles);
}

// Two passes: the mesh with depth into its own target, then that image over the frame. `tentacles`
// must not be null, because its length is read without a check.
void ProceduralMeshLayer::encodeIndexedMesh(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                                            const std::shared_ptr<gpu::Texture>& target,
                                            gpu::CommandBuffer& commandBuffer,
                                            const std::shared_ptr<gpu::Buffer>& tentacles)
{
    const MeshRenderTargets& targets = *meshRenderTargets_;
    const GeneratedVisualMeshResource& mesh = *meshResource_;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = targets.color;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    // A fully transparent start, so that pixels the mesh does not cover carry no colour or
    // coverage into the composite.
    pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    passDepth(pass, targets.depth);
    gpu::RenderCommandEncoder encoder =
        renderEncoder(commandBuffer, pass, "Velorama Indexed Mesh", "indexed mesh rendering");
    // One instance of variant 0, in contrast to the jellies' counts from jellyCounts.
    const MeshAnimationCounts counts{uint32_t(mesh.mesh().vertices.size()), uint32_t(mesh.animationFrames()), 1, 0};
    const MeshAnimationTiming timing{mesh.animationDuration()};
    encoder.setRenderPipelineState(meshPipeline_);
    encoder.setDepthStencilState(meshDepthState_);
    encoder.setCullMode(gpu::CullMode::back);
    encoder.setFrontFacingWinding(gpu::Winding::counterClockwise);
    encoder.setStorageBuffer(mesh.vertexBuffer(), 0, mesh.vertexBuffer()->length(), MeshDrawBinding::vertices);
    encoder.setBytes(&uniforms, sizeof(uniforms), MeshDrawBinding::uniforms);
    encoder.setStorageBuffer(tentacles, 0, tentacles->length(), MeshDrawBinding::tentacles);
    encoder.setTexture(flow, MeshDrawBinding::flowTexture);
    encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::animationCounts);
    encoder.setBytes(&timing, sizeof(timing), MeshDrawBinding::animationTiming);
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(mesh.mesh().indices.size()),
                                  gpu::IndexType::uint32, mesh.indexBuffer(), 0);
    // The pass has to end, and so store its colour, before the composite pass can sample it.
    encoder.endEncoding();

    gpu::RenderPassDescriptor composite;
    composite.colorAttachments[0].texture = target;
    // Loading keeps the world already drawn in the target; a clear here would leave nothing but
    // the mesh.
    composite.colorAttachments[0].loadAction = gpu::LoadAction::load;
    composite.colorAttachments[0].storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder over = renderEncoder(commandBuffer, composite, "Velorama Mesh Composite", "mesh compositing");
    over.setRenderPipelineState(meshCompositePipeline_);
    over.setTexture(targets.color, MeshDrawBinding::compositeSource);
    over.setBytes(&uniforms, sizeof(uniforms), MeshDrawBinding::uniforms);
    // Three vertices with no vertex buffer bound: one screen triangle, whose corners the vertex
    // stage must work out from the vertex index.
    over.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    over.endEncoding();
}

// Encodes the reef pass and then the jelly pass. Both reuse the one multisampled colour target,
// which is possible because each pass resolves its result into `target` and needs no samples from
// the other.
void ProceduralMeshLayer::encodeMoonJellies(const FlowFieldUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                                            const std::shared_ptr<gpu::Texture>& target,
                                            gpu::CommandBuffer& commandBuffer)
{
    if (!reefPipeline_ || !reefBackdropPipeline_) throw GeneratedVisualBackendError::missingShader("reef pipelines");
    const MeshRenderTargets& targets = *meshRenderTargets_;
    // Guards against a set made for the single-sampled route, in which these two fields are null.
    if (!targets.multisample || !targets.reefDepth)
        throw GeneratedVisualBackendError::resourceAllocation("jellyfish render targets");

    // Only the pixels the reef or a jelly can reach are drawn and resolved.
    const uint32_t width = target->width(), height = target->height();
    const MeshAnimationCounts counts = jellyCounts();
    // Left empty, these make resolvingPass cover the whole target. Otherwise each pass gets a
    // bound of its own, as the reef and the jellies lie in different parts of the frame.
    std::optional<gpu::ScissorRect> reef, jellies;
    if (!wholeTarget_) {
        reef = reefArea(reefReach_, uniforms, width, height);
        jellies = jellyArea(jellyRadius_, counts.instanceCount, singleJelly_, uniforms, width, height);
    }

    // The backdrops and the bells' refraction read the target itself, with no
    // snapshot of it: a pass only writes the target when it resolves, after
    // its last draw, so what they read is the frame as it stood before the
    // pass. A copy would stall the software rasteriser's threads until the
    // previous pass was done, and move the pixels on one thread.
    {
        gpu::RenderPassDescriptor pass = resolvingPass(targets, target, reef);
        passDepth(pass, targets.reefDepth);
        gpu::RenderCommandEncoder encoder =
            renderEncoder(commandBuffer, pass, "Sourced coral and original seaweed sway", "sourced reef");
        encoder.setRenderPipelineState(reefBackdropPipeline_);
        encoder.setTexture(target, MeshDrawBinding::compositeSource);
        encoder.setBytes(&uniforms, sizeof(uniforms), MeshDrawBinding::uniforms);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

        encoder.setRenderPipelineState(reefPipeline_);
        // The depth state is set after the backdrop and before the reef, whose pieces need the
        // depth test to hide one another correctly whatever order the list has.
        encoder.setDepthStencilState(meshDepthState_);
        encoder.setCullMode(gpu::CullMode::none);
        encoder.setTexture(flow, MeshDrawBinding::flowTexture);
        for (const auto& asset : reefAssets_) {
            const GeneratedVisualMeshResource& piece = *asset.resource;
            // A piece without a picture borrows the sand, so the slot never keeps the texture
            // bound for the piece before it.
            const auto& picture = piece.sourceTexture() ? piece.sourceTexture() : reefGroundTexture_;
            const ReefDrawCounts counts{uint32_t(piece.mesh().vertices.size()), uint32_t(piece.animationFrames()),
                                        uint32_t(asset.instances), asset.kind};
            const ReefDrawShape shape{piece.animationDuration(), piece.mesh().minimumBounds[1]};
            encoder.setTexture(picture, MeshDrawBinding::reefTexture);
            encoder.setStorageBuffer(piece.vertexBuffer(), 0, piece.vertexBuffer()->length(), MeshDrawBinding::vertices);
            encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::reefCounts);
            encoder.setBytes(&shape, sizeof(shape), MeshDrawBinding::reefShape);
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(piece.mesh().indices.size()),
                                          gpu::IndexType::uint32, piece.indexBuffer(), 0, uint32_t(asset.instances));
        }
        // Ending the pass resolves the reef into `target`. The jelly pass must not be opened
        // earlier, or its backdrop would show the world without the reef.
        encoder.endEncoding();
    }

    // No depth is attached here: the jellies are translucent and blend in draw order, so the reef
    // cannot hide any part of them.
    gpu::RenderPassDescriptor pass = resolvingPass(targets, target, jellies);
    gpu::RenderCommandEncoder encoder = renderEncoder(commandBuffer, pass, "Moon jelly source animation and translucency",
                                                      "moon jelly translucent rendering");
    encoder.setRenderPipelineState(meshCompositePipeline_);
    encoder.setTexture(target, MeshDrawBinding::compositeSource);
    encoder.setBytes(&uniforms, sizeof(uniforms), MeshDrawBinding::uniforms);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

    const GeneratedVisualMeshResource& jelly = *meshResource_;
    const MeshAnimationTiming timing{jelly.animationDuration()};
    encoder.setRenderPipelineState(meshPipeline_);
    encoder.setCullMode(gpu::CullMode::none);
    encoder.setStorageBuffer(jelly.vertexBuffer(), 0, jelly.vertexBuffer()->length(), MeshDrawBinding::vertices);
    encoder.setTexture(flow, MeshDrawBinding::flowTexture);
    encoder.setBytes(&counts, sizeof(counts), MeshDrawBinding::animationCounts);
    encoder.setBytes(&timing, sizeof(timing), MeshDrawBinding::animationTiming);
    // The same texture as the backdrop's source, in the slot the jelly shader refracts from. It
    // holds the world and the reef but nothing of this pass, so one jelly does not appear
    // refracted in another.
    encoder.setTexture(target, MeshDrawBinding::snapshotTexture);
    encoder.setTexture(jelly.sourceTexture(), MeshDrawBinding::jellyTexture);
    // The software rasteriser sets up and bins triangles on the calling
    // thread while its other threads wait: at lower geometry detail the
    // lighter list halves the rows and so the triangles.
    const bool light = lightJellyIndices_ && std::isfinite(uniforms.lanes[0].w) && uniforms.lanes[0].w < 1.0f;
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle,
                                  light ? lightJellyIndexCount_ : uint32_t(jelly.mesh().indices.size()),
                                  gpu::IndexType::uint32, light ? lightJellyIndices_ : jelly.indexBuffer(), 0,
                                  counts.instanceCount);
    // The fine tentacles of the bells' margins: ribbons the vertex stage
    // builds from the vertex index alone when told a vertex count of nought.
    const MeshAnimationCounts tentacles{0u, 1u, counts.instanceCount, counts.variant};
    // Takes the place of the jelly's own counts at the same binding, so this must come after the
    // indexed draw. The instance count and variant are carried over to keep the tentacles with
    // their jellies.
    encoder.setBytes(&tentacles, sizeof(tentacles), MeshDrawBinding::animationCounts);
    // 40 × 10 × 6 is 2400 vertices for each jelly, so three jellies make 7200.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, jellyTentacleVertices, counts.instanceCount);
    encoder.endEncoding();
}

} // namespace velorama
