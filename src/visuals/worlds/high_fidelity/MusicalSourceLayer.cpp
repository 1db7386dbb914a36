/*
 * Draws a world's instanced model parts into an offscreen colour and depth pair. The world's slug
 * is turned into flags once, at construction, and those flags then pick the parts, the blending,
 * the layer style and the instance counts. Construction loads the meshes and pictures and fits
 * each mesh to its table size. Each encode call checks the targets against the frame's size, opens
 * one cleared pass and draws the parts with a record that is partly shared and partly rewritten
 * per part.
 */
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/framework/VisualWorldSlug.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace velorama {

namespace {

// Builds the pipeline through the shared shader cache. Its colour and depth formats have to match
// the targets that encode creates, rgba16Float and depth32Float; change them in both places
// together.
std::shared_ptr<gpu::RenderPipelineState> makePipeline(gpu::Device& device, bool blended)
{
    VramaShaderCache& shaders = VramaShaderCache::shared();
    std::shared_ptr<gpu::ShaderLibrary> library;
    try {
        // A library that fails to load is left null instead of ending here, so the loop below
        // reports it as a missing vertex shader and callers see a single kind of error.
        library = shaders.library(device);
    } catch (const std::exception&) {
    }
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "Musical Source Layer";
    for (const auto& [slot, name] : {std::pair{&descriptor.vertexFunction, "vrama_source_layer_vertex"},
                                     std::pair{&descriptor.fragmentFunction, "vrama_source_layer_fragment"}}) {
        if (library) *slot = shaders.function(library, name);
        if (!*slot) throw GeneratedVisualBackendError::missingShader(name);
    }
    // Offsets and stride come from SourcedModelVertex itself, so reordering its fields stays
    // correct here, but changing a field's type also needs a new format.
    gpu::VertexDescriptor vertices;
    vertices.attributes[0] = {gpu::VertexFormat::float3, offsetof(SourcedModelVertex, position), 0};
    vertices.attributes[1] = {gpu::VertexFormat::float3, offsetof(SourcedModelVertex, normal), 0};
    vertices.attributes[2] = {gpu::VertexFormat::float2, offsetof(SourcedModelVertex, textureCoordinate), 0};
    vertices.layouts[0].stride = sizeof(SourcedModelVertex);
    descriptor.vertexDescriptor = vertices;
    auto& color = descriptor.colorAttachments[0];
    color.pixelFormat = gpu::PixelFormat::rgba16Float;
    if (blended) {
        // The grass is drawn premultiplied over what is already there.
        color.blendingEnabled = true;
        // The source factor is one because the colour already carries its alpha. Using the same
        // factors for alpha keeps the target premultiplied, as the later compositing expects:
        // alpha 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        color.sourceRGBBlendFactor = color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
        color.destinationRGBBlendFactor = color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    }
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    return shaders.renderPipeline(device, descriptor);
}

// Turns a failed allocation into null, so encode can test both targets together and raise one
// error for either.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, gpu::PixelFormat format, uint32_t width, uint32_t height,
                                         uint32_t usage, const char* label)
{
    try {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(format, width, height, usage, label));
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

MusicalSourceLayer::Flags MusicalSourceLayer::flags(const VisualSystemID& world)
{
    const std::string_view slug = visualWorldSlug(world);
    if (slug == "basalt-pilgrimage") return {true, false, 0.0f};
    if (slug == "singularity-bloom") return {false, true, 0.0f};
    static constexpr std::pair<std::string_view, float> encounters[] = {
        {"black-mercury", 3.0f}, {"event-horizon", 4.0f}, {"obsidian-dunes", 5.0f}, {"molten-overhang", 6.0f}};
    for (const auto& [name, style] : encounters)
        if (slug == name) return {false, false, style};
    // An unlisted slug leaves every flag off, which the functions below treat as grass.
    return {};
}

// The third value of a row is the part's kind, which place and instanceCount branch on: 0 seabed
// rock, 1 grass, 2 fish, 3 encounter rock, 4 statue. Renumbering a kind means changing those tests
// as well.
std::vector<MusicalSourceLayer::PartSource> MusicalSourceLayer::parts(const Flags& flags)
{
    if (flags.encounterStyle > 0.0f) return {{"rock_moss_set_01_0", "Worlds/rock_boulder_dry_color", 3.0f, 1.0f}};
    if (flags.orbitalFish) return {{"Musical/fish", "Musical/fish", 2.0f, 0.58f}};
    if (flags.seabed)
        return {{"rock_moss_set_01_0", "rock", 0.0f, 0.65f},
                {"Worlds/gothic_statue_1", "Worlds/gothic_statue_color", 4.0f, 0.75f}};
    return {{"Musical/grass", "Musical/grass", 1.0f, 0.42f}};
}

float MusicalSourceLayer::layerStyle(const Flags& flags)
{
    // Encounter styles start at 3, so they cannot collide with the 0, 1 and 2 returned below.
    if (flags.encounterStyle > 0.0f) return flags.encounterStyle;
    return flags.orbitalFish ? 2.0f : flags.seabed ? 1.0f : 0.0f;
}

uint32_t MusicalSourceLayer::instanceCount(const Flags& flags, float kind, float detailScale)
{
    // Tested first because the statue shares its world with the seabed rocks: kind 4 gets 4
    // instances here, while the rocks fall through to 14.
    if (flags.encounterStyle == 3.0f || kind == 4.0f) return 4;
    if (flags.encounterStyle > 0.0f) return 9;
    if (kind == 2.0f) return flags.orbitalFish ? 3 : 6;
    if (flags.seabed) return 14;
    // Clamped before the integer conversion, which is undefined for values out of range. A scale
    // of 1 gives 144 instances, 0.25 gives 36 and is raised to 64, NaN also ends at 64, and the
    // most is 64 * 144 = 9216.
    const float scaled = std::isfinite(detailScale) ? std::clamp(detailScale, 0.0f, 64.0f) * 144.0f : 0.0f;
    return std::max(64u, uint32_t(scaled));
}

void MusicalSourceLayer::place(Float3 boundsMin, Float3 boundsMax, float kind, float tableScale, Float3& center,
                               float& scale)
{
    center = {0.5f * (boundsMin.x + boundsMax.x), 0.5f * (boundsMin.y + boundsMax.y), 0.5f * (boundsMin.z + boundsMax.z)};
    if (kind < 2.0f || kind == 4.0f) center.y = boundsMin.y;
    // The 0.001 floor avoids dividing by zero for a box without size. A box of 2 by 4 by 1 with
    // table scale 0.42 gets 0.42 / 4 = 0.105.
    const float extent = std::max({boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z, 0.001f});
    scale = tableScale / extent;
}

// Keeps a reference to the device for remaking targets later, so the device must outlive the
// layer. The targets themselves wait for the first encode, when the frame's size is known.
MusicalSourceLayer::MusicalSourceLayer(gpu::Device& device, const VisualSystemID& world,
                                       const SourcedWorldSettings& settings,
                                       const std::filesystem::path& resourcesFolder)
    : device_(device), flags_(flags(world)), textureSize_(settings.textureSize > 512 ? 1024 : 512)
{
    const bool grass = !flags_.seabed && !flags_.orbitalFish && flags_.encounterStyle <= 0.0f;
    pipeline_ = makePipeline(device, grass);
    depthState_ = device.makeDepthStencilState({gpu::CompareFunction::less, true, "Musical Source Layer Depth"});

    const TextureLoader loader(device);
    TextureLoaderOptions options;
    options.srgb = true;
    options.generateMipmaps = true;
    options.origin = TextureLoaderOrigin::bottomLeft;
    const std::filesystem::path forest = resourcesFolder / "SourcedForest";
    for (const PartSource& source : parts(flags_)) {
        const SourcedModel::ReadResult read = SourcedModel::read(forest / source.model);
        // Loaded before the model is tested, so a bad picture ends construction even when its
        // model is absent. The size is part of the file name, as in Musical/fish_1024.png.
        auto texture = loadCachedTexture(forest / (source.picture + "_" + std::to_string(textureSize_) + ".png"), loader,
                                         options, resourcesFolder);
        if (!read.model) continue;
        Part part;
        part.mesh = read.model->upload(device, "Musical Source Layer " + source.model);
        part.texture = std::move(texture);
        part.kind = source.kind;
        place(read.model->boundsMin, read.model->boundsMax, source.kind, source.scale, part.center, part.scale);
        parts_.push_back(std::move(part));
    }
}

MusicalSourceLayer::~MusicalSourceLayer() = default;

void MusicalSourceLayer::encode(gpu::CommandBuffer& commandBuffer, const gpu::Texture& target, float a, Float3 b,
                                float c, float d, float detailScale, Float4 e)
{
    const uint32_t width = target.width(), height = target.height();
    // Testing the colour target alone is enough, since both are made together at one size and
    // dropped together on failure.
    if (!texture_ || texture_->width() != width || texture_->height() != height) {
        texture_ = makeTarget(device_, gpu::PixelFormat::rgba16Float, width, height,
                              gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Musical Source Layer");
        depth_ = makeTarget(device_, gpu::PixelFormat::depth32Float, width, height, gpu::textureUsageRenderTarget,
                            "Musical Source Layer Depth");
    }
    if (!texture_ || !depth_) {
        // Dropping both makes the next call try again; a surviving colour target would pass the
        // size test above without its depth partner.
        texture_.reset();
        depth_.reset();
        throw GeneratedVisualBackendError::resourceAllocation("source layer");
    }

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = texture_;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = depth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    // Depth only sorts the parts within this pass, so its contents are not kept for later reading.
    pass.depthAttachment.storeAction = gpu::StoreAction::dontCare;
    gpu::RenderCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, passLabel);
    } catch (const std::logic_error&) {
        // Only a logic_error is translated; other exceptions reach the caller unchanged.
        throw GeneratedVisualBackendError::encoderCreation("source layer");
    }
    encoder.setRenderPipelineState(pipeline_);
    encoder.setDepthStencilState(depthState_);
    encoder.setCullMode(gpu::CullMode::none);

    // These three vectors hold for the whole frame; the loop rewrites only the part and its
    // centre.
    Record record;
    record.driveAndBands = {a, b.x, b.y, b.z};
    record.frame = {height > 0 ? float(width) / float(height) : 1.0f, layerStyle(flags_), c, d};
    record.event = e;
    // With no parts loaded the pass still clears, so the texture is transparent and not left over
    // from an earlier frame.
    for (const Part& part : parts_) {
        const uint32_t instances = instanceCount(flags_, part.kind, detailScale);
        record.part = {part.scale, part.kind, float(instances), 0.0f};
        record.partCenter = {part.center.x, part.center.y, part.center.z, 0.0f};
        encoder.setBytes(&record, sizeof record, gpu::vertexBinding(recordVertexSlot));
        encoder.setBytes(&record, sizeof record, gpu::fragmentBinding(recordFragmentSlot));
        encoder.setTexture(part.texture, gpu::fragmentBinding(pictureSlot));
        encoder.setVertexBuffer(part.mesh.vertexBuffer, 0, 0);
        // Each submesh is drawn with the same instance count, so every instance gets the complete
        // model.
        for (const SourcedModelMesh::Submesh& submesh : part.mesh.submeshes)
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, submesh.indexCount, gpu::IndexType::uint32,
                                          submesh.indexBuffer, 0, instances);
    }
    encoder.endEncoding();
}

} // namespace velorama
