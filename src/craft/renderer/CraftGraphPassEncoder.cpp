/*
 * Turns a node kind and what its pass reads into a render pipeline, and owns the images those
 * passes draw into. Each pipeline request packs its choices into a style number, looks that up in
 * a map or array, and builds on first use through the shader cache. Failed builds are remembered
 * as null, so a missing variant costs one attempt and the caller gets the general pipeline or
 * nothing. The images follow the size last given to prepareTextures, which has to run before
 * gates, the motion image or the run image can be had. Whole images change places by pointer
 * swaps, never by copying pixels.
 */
#include "craft/renderer/CraftGraphPassEncoder.h"

#include "craft/model/CraftNodeKind.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"

#include <algorithm>
#include <exception>

namespace velorama {

// Absence is reported by a null result alone: a missing library, a missing function and a thrown
// build error all end the same way, so callers test the pointer and need no handler of their own.
std::shared_ptr<gpu::RenderPipelineState> makeCraftPipeline(gpu::Device& device, VramaShaderCache& cache,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            const std::string& vertex, const std::string& fragment,
                                                            std::optional<uint32_t> style)
{
    try {
        auto library = cache.library(device, directory);
        if (!library) return nullptr;
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = fragment;
        descriptor.vertexFunction = cache.function(library, vertex);
        descriptor.fragmentFunction =
            style ? cache.styledFunction(library, fragment, *style) : cache.function(library, fragment);
        if (!descriptor.vertexFunction || !descriptor.fragmentFunction) return nullptr;
        // The colour format has to agree with the slot images that prepareTextures makes, since a
        // pipeline is built for the format of the attachment it draws into.
        descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
        return cache.renderPipeline(device, descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<CraftGraphPassEncoder> CraftGraphPassEncoder::make(gpu::Device& device, VramaShaderCache* cache)
{
    return make(device, cache, Shaders());
}

std::unique_ptr<CraftGraphPassEncoder> CraftGraphPassEncoder::make(gpu::Device& device, VramaShaderCache* cache,
                                                                   const Shaders& shaders)
{
    // Without a cache the process-wide one is used. The encoder keeps references to both the
    // device and the cache, so a caller's own cache must outlive it.
    VramaShaderCache& shaderCache = cache ? *cache : VramaShaderCache::shared();
    auto pipeline = makeCraftPipeline(device, shaderCache, shaders.directory, shaders.vertex, shaders.fragment);
    // Only this general pipeline is essential. Every specialised one is tried later and may fail
    // without making the encoder unusable.
    if (!pipeline) return nullptr;
    return std::unique_ptr<CraftGraphPassEncoder>(
        new CraftGraphPassEncoder(device, shaderCache, shaders, std::move(pipeline)));
}

CraftGraphPassEncoder::CraftGraphPassEncoder(gpu::Device& device, VramaShaderCache& cache, const Shaders& shaders,
                                             std::shared_ptr<gpu::RenderPipelineState> pipeline)
    : device_(device), cache_(cache), shaders_(shaders), pipeline_(std::move(pipeline))
{
    // Labels are composed once, so that passLabel can return a reference rather than build a
    // string for each pass.
    for (size_t k = 0; k < labels_.size(); ++k)
        labels_[k] = "Craft Graph · " + craftNodeKind::displayName(static_cast<CraftNodeKind>(k));
    try {
        // The gate marks every pixel; the pass then shades where the mark (1)
        // lies beyond its triangle's depth (0.5).
        gpu::DepthStencilDescriptor marks;
        marks.depthCompareFunction = gpu::CompareFunction::always;
        marks.depthWriteEnabled = true;
        marks.label = "Craft Graph Gate Marks";
        gateMarks_ = device_.makeDepthStencilState(marks);
        gpu::DepthStencilDescriptor draw;
        draw.depthCompareFunction = gpu::CompareFunction::less;
        draw.label = "Craft Graph Gated Draw";
        gatedDraw_ = device_.makeDepthStencilState(draw);
    } catch (const std::exception&) {
        // The two states are useful only together, so a failure of either drops both. gatePipeline
        // and runGatePipeline then return nothing, while the encoder itself still gets made.
        gateMarks_.reset();
        gatedDraw_.reset();
    }
}

const std::string& CraftGraphPassEncoder::passLabel(CraftNodeKind kind) const
{
    // A kind beyond the table takes the last label instead of reading past the array.
    return labels_[std::min<size_t>(size_t(kind), labels_.size() - 1)];
}

std::shared_ptr<gpu::RenderPipelineState> CraftGraphPassEncoder::buildPipeline(const std::string& label,
                                                                          const std::string& fragment, uint32_t style,
                                                                          gpu::PixelFormat colour, bool depth,
                                                                          bool writesColour)
{
    return buildPipeline(label, shaders_.vertex, fragment, style, colour, depth, writesColour);
}

std::shared_ptr<gpu::RenderPipelineState> CraftGraphPassEncoder::buildPipeline(const std::string& label,
                                                                          const std::string& vertex,
                                                                          const std::string& fragment, uint32_t style,
                                                                          gpu::PixelFormat colour, bool depth,
                                                                          bool writesColour,
                                                                          std::optional<uint32_t> vertexStyle)
{
    try {
        auto library = cache_.library(device_, shaders_.directory);
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = label;
        // With no vertex style the plain vertex function is taken; a style selects a build that
        // draws an outline instead of the full-screen triangle.
        descriptor.vertexFunction =
            vertexStyle ? cache_.styledFunction(library, vertex, *vertexStyle) : cache_.function(library, vertex);
        descriptor.fragmentFunction = cache_.styledFunction(library, fragment, style);
        descriptor.colorAttachments[0].pixelFormat = colour;
        // A gate writes depth only, yet still declares the colour format, because it is drawn in
        // the same render pass as the gated draw and both pipelines must match that pass's
        // attachments.
        if (!writesColour) descriptor.colorAttachments[0].writeMask = gpu::colorWriteNone;
        if (depth) descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
        if (descriptor.vertexFunction && descriptor.fragmentFunction) return cache_.renderPipeline(device_, descriptor);
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The style bits of the motion fields bound (4-6) and the force fields (8-11,
// 9 standing for more than the flat ones), which the graph and motion passes share.
uint32_t CraftGraphPassEncoder::fieldBits(const PassInputs& inputs)
{
    // Clamping keeps each count inside its own bits. With 2 bound fields and 12 force fields the
    // forces become 9, giving 2 << 4 | 9 << 8 = 0x920; 9 and 64 force fields therefore share one
    // build.
    const uint32_t fields = uint32_t(std::clamp(inputs.boundFields, 0, 4));
    const uint32_t forces = uint32_t(std::clamp(inputs.forceFields, 0, flatForceFields + 1));
    return fields << 4 | forces << 8;
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::pipeline(CraftNodeKind kind,
                                                                                 const PassInputs& inputs)
{
    const size_t k = size_t(kind);
    // The kind has four bits in the style, so a larger value would spill into the field bits and
    // pick a wrong build; such a kind gets the general pipeline.
    if (k >= labels_.size()) return pipeline_;
    // The fragment stage's VRAMA_STYLE: kind in bits 0-3, the fields' bits,
    // media slot in 12-14, reading the motion image in 15.
    const uint32_t slot = inputs.mediaSlot <= 4 ? inputs.mediaSlot : 0;
    // For example kind 3 with 2 fields, 1 force field, media slot 2 and the motion image gives 0x3
    // | 0x20 | 0x100 | 0x2000 | 0x8000 = 0xA123. A new input needs bits of its own here, or two
    // different passes would share one pipeline.
    const uint32_t style = uint32_t(k) | fieldBits(inputs) | slot << 12 | uint32_t(inputs.motionImage) << 15;
    // The entry is created before the build, so a failed build stays as null and is not tried
    // again each frame. References into a std::map survive later insertions, so a returned
    // pipeline reference stays valid while other styles are added.
    auto [entry, made] = stylePipelines_.try_emplace(style);
    if (made)
        entry->second = buildPipeline(shaders_.fragment + " " + std::string(craftNodeKind::englishName(kind)),
                                      shaders_.vertex, shaders_.fragment, style, gpu::PixelFormat::rgba16Float,
                                      gated(kind) && !outlined(kind), true, vertexStyle(kind));
    // The depth format is declared only for a kind that draws behind a gate: an outlined emitter
    // has none, whereas the bloom, which is gated but not outlined, has one.
    return entry->second ? entry->second : pipeline_;
}

std::optional<uint32_t> CraftGraphPassEncoder::vertexStyle(CraftNodeKind kind) const
{
    // 1 a polygon round an emitter's cloud, 2 the rectangle round a source's
    // box, 3 the outline of whatever drew the input; else the full-screen triangle.
    if (outlined(kind)) return kind == CraftNodeKind::particleEmitter ? 1u : 2u;
    if (outlinesInput(kind)) return 3u;
    return std::nullopt;
}

bool CraftGraphPassEncoder::outlinesInput(CraftNodeKind kind) const
{
    return shaders_.outlines && kind == CraftNodeKind::bloom;
}

uint32_t CraftGraphPassEncoder::vertexCount(CraftNodeKind kind) const
{
    // With outlines on, an emitter draws 72 vertices, a source 6 and the bloom 72, enough for the
    // largest outline its input may have had. Other kinds draw the 3 of the full-screen triangle.
    if (outlined(kind)) return outlineVertexCount(kind);
    // The outline of whatever drew the input: a cloud's polygon at most.
    return outlinesInput(kind) ? outlineVertexCount(CraftNodeKind::particleEmitter) : 3;
}

bool CraftGraphPassEncoder::outlined(CraftNodeKind kind) const
{
    return shaders_.outlines && (kind == CraftNodeKind::particleEmitter || kind == CraftNodeKind::media ||
                                 kind == CraftNodeKind::text || kind == CraftNodeKind::builtInVisual);
}

uint32_t CraftGraphPassEncoder::outlineVertexCount(CraftNodeKind kind)
{
    // craftOutlineSides triangles round a cloud; a rectangle round a box.
    return kind == CraftNodeKind::particleEmitter ? 3 * 24 : 6;
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::motionPipeline(const PassInputs& inputs)
{
    // The kind is left out of the style, so all passes with the same field counts share one motion
    // pipeline. Unlike pipeline(), a failed build has no fallback and returns null.
    const uint32_t style = fieldBits(inputs);
    auto [entry, made] = motionPipelines_.try_emplace(style);
    if (made) entry->second = buildPipeline(shaders_.motion, shaders_.motion, style, gpu::PixelFormat::rg32Float, false, true);
    return entry->second;
}

bool CraftGraphPassEncoder::gated(CraftNodeKind kind)
{
    return kind == CraftNodeKind::particleEmitter || kind == CraftNodeKind::bloom;
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::gatePipeline(CraftNodeKind kind)
{
    static const std::shared_ptr<gpu::RenderPipelineState> none;
    const size_t k = size_t(kind);
    // These conditions are tested before the attempt is recorded, so asking before prepareTextures
    // has made the depth image does not use up the single try.
    if (!gated(kind) || k >= gatePipelines_.size() || !gateDepth_ || !gateMarks_ || !gatedDraw_) return none;
    // Null in the array could mean untried or failed; the separate flag tells them apart and stops
    // a failing build from being repeated.
    if (!gateTried_[k]) {
        gateTried_[k] = true;
        gatePipelines_[k] = buildPipeline(shaders_.gate + " " + std::string(craftNodeKind::englishName(kind)),
                                          shaders_.vertex, shaders_.gate, uint32_t(k), gpu::PixelFormat::rgba16Float,
                                          true, false, vertexStyle(kind));
    }
    return gatePipelines_[k];
}

bool CraftGraphPassEncoder::joinsEffectRuns(CraftNodeKind kind)
{
    return kind == CraftNodeKind::camera || kind == CraftNodeKind::feedback || kind == CraftNodeKind::chromaticSplit ||
           kind == CraftNodeKind::colorGrade;
}

bool CraftGraphPassEncoder::joinsLayerRuns(CraftNodeKind kind)
{
    return kind == CraftNodeKind::ribbonEmitter || kind == CraftNodeKind::sdfGeometry;
}

bool CraftGraphPassEncoder::joinsParticleRuns(CraftNodeKind kind) { return kind == CraftNodeKind::particleEmitter; }

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::runPipeline(const CraftNodeKind* kinds,
                                                                                   size_t count, bool motionImage)
{
    static const std::shared_ptr<gpu::RenderPipelineState> none;
    // Six is also what the style can hold: two bits a node from bit 3 end at bit 14, leaving bit
    // 15 for the motion image.
    if (count < 2 || count > runLimit) return none;
    // The fragment stage's VRAMA_STYLE: the length in bits 0-2, then two bits
    // a node from bit 3, upstream first; a layer run's motion image in bit 15.
    // Particle emitters draw with the layers' function, in runs of their own.
    const bool particles = joinsParticleRuns(kinds[0]);
    const bool layers = particles || joinsLayerRuns(kinds[0]);
    // Camera, feedback and colour grade, in that order, give 3 | 0 << 3 | 1 << 5 | 3 << 7 = 419.
    // The count is what separates a camera, whose code is 0, from an unused place.
    uint32_t style = uint32_t(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = 0;
        // Codes are unique only within one fragment function: feedback and ribbons are both 1.
        // They must match the shaders' decoding.
        switch (kinds[i]) {
        case CraftNodeKind::camera: code = 0; break;
        case CraftNodeKind::feedback: code = 1; break;
        case CraftNodeKind::chromaticSplit: code = 2; break;
        case CraftNodeKind::colorGrade: code = 3; break;
        case CraftNodeKind::ribbonEmitter: code = 1; break;
        case CraftNodeKind::sdfGeometry: code = 2; break;
        case CraftNodeKind::particleEmitter: code = 3; break;
        default: return none;
        }
        // Mixed runs are refused here: a ribbon after a camera fails the first test, and a
        // particle emitter after a ribbon fails both.
        if (joinsLayerRuns(kinds[i]) != (layers && !particles) || joinsParticleRuns(kinds[i]) != particles) return none;
        style |= code << (3 + 2 * i);
    }
    // Effects ignore the flag, so they get the same pipeline whether or not the caller passes it.
    if (layers && motionImage) style |= 1u << 15;
    // The fragment function is part of the key because equal styles can mean different nodes: two
    // colour grades and two particle emitters both give 2 | 3 << 3 | 3 << 5 = 122.
    auto [entry, made] = runPipelines_.try_emplace(std::pair{layers, style});
    if (made) {
        const std::string& fragment = layers ? shaders_.layers : shaders_.effects;
        entry->second = buildPipeline(fragment, shaders_.runVertex, fragment, style, gpu::PixelFormat::rgba16Float,
                                      particles, true);
    }
    return entry->second;
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::runGatePipeline(size_t count)
{
    static const std::shared_ptr<gpu::RenderPipelineState> none;
    if (count < 2 || count > runLimit || !gateDepth_ || !gateMarks_ || !gatedDraw_) return none;
    // The arrays are indexed by the count itself, hence their runLimit + 1 entries. The count is
    // also the whole style, as a gated run holds particle emitters alone.
    if (!runGateTried_[count]) {
        runGateTried_[count] = true;
        runGatePipelines_[count] = buildPipeline(shaders_.runGate, shaders_.runVertex, shaders_.runGate,
                                                 uint32_t(count), gpu::PixelFormat::rgba16Float, true, false);
    }
    return runGatePipelines_[count];
}

namespace {

// An image of the passes' size; nothing where the device cannot make it.
std::shared_ptr<gpu::Texture> makeImage(gpu::Device& device, gpu::PixelFormat format, int width, int height,
                                        uint32_t usage, const std::string& label)
{
    try {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(format, uint32_t(std::max(width, 1)),
                                                                    uint32_t(std::max(height, 1)), usage, label));
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// The size is rounded up, so a width of 1921 gives 961. A failed attempt leaves null and is tried
// again at the next call.
const std::shared_ptr<gpu::Texture>& CraftGraphPassEncoder::motionImage()
{
    // Made on first use: most programs have no two passes that move their
    // pixels. Half the images' size: the motion is smooth, so the passes'
    // filtered reads of it stand for working it out at every pixel, for a
    // quarter of the work.
    if (!motionImage_ && !textures_.empty())
        motionImage_ = makeImage(device_, gpu::PixelFormat::rg32Float, (textureWidth_ + 1) / 2,
                                 (textureHeight_ + 1) / 2, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                 "Craft Graph Motion");
    return motionImage_;
}

const std::shared_ptr<gpu::Texture>& CraftGraphPassEncoder::runImage()
{
    // Made on first use: only a run that ends in the slot it reads needs it.
    if (!runImage_ && !textures_.empty())
        runImage_ = makeImage(device_, gpu::PixelFormat::rgba16Float, textureWidth_, textureHeight_,
                              gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft Graph Run");
    return runImage_;
}

void CraftGraphPassEncoder::swapIntoSlot(size_t slot)
{
    // The picture just drawn becomes the slot's image, and the slot's former image becomes the
    // target of the next such run. This works because both have the same size, format and usage.
    if (slot < textures_.size() && runImage_) std::swap(textures_[slot], runImage_);
}

std::shared_ptr<gpu::Texture> CraftGraphPassEncoder::tradeSlot(size_t slot, std::shared_ptr<gpu::Texture> image)
{
    // The size is compared after the same lower bound of 1 that makeImage applies, so a 1×1 image
    // still fits when the prepared size is 0. Both usages are needed because a slot is drawn into
    // by one pass and sampled by another.
    if (slot >= textures_.size() || !image || image->pixelFormat() != gpu::PixelFormat::rgba16Float ||
        int(image->width()) != std::max(textureWidth_, 1) || int(image->height()) != std::max(textureHeight_, 1) ||
        !(image->descriptor().usage & gpu::textureUsageRenderTarget) || !(image->descriptor().usage & gpu::textureUsageShaderRead))
        return image;
    // After the swap the parameter holds the slot's former image, so the caller becomes the holder
    // of what it gets back.
    std::swap(textures_[slot], image);
    return image;
}

void CraftGraphPassEncoder::prepareTextures(int count, int width, int height)
{
    // An unchanged count and size keeps the images along with their contents and everything made
    // on first use.
    if (textures_.size() == size_t(std::max(count, 0)) && width == textureWidth_ && height == textureHeight_) return;
    gateDepth_ = makeImage(device_, gpu::PixelFormat::depth32Float, width, height, gpu::textureUsageRenderTarget,
                           "Craft Graph Gate");
    // Both depend on the size; clearing them makes the next request build them anew at the new
    // one.
    motionImage_ = nullptr;
    runImage_ = nullptr;
    std::vector<std::shared_ptr<gpu::Texture>> made;
    made.reserve(size_t(std::max(count, 0)));
    for (int slot = 0; slot < count; ++slot)
        if (auto texture = makeImage(device_, gpu::PixelFormat::rgba16Float, width, height,
                                     gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                     "Craft Graph Image " + std::to_string(slot)))
            made.push_back(std::move(texture));
    // The old images are released only here, once the new ones exist; anyone still holding a
    // shared pointer to one keeps it alive.
    textures_ = std::move(made);
    textureWidth_ = width;
    textureHeight_ = height;
}

std::shared_ptr<gpu::Texture> CraftGraphPassEncoder::texture(const CraftExecutionInput& input) const
{
    // The sign is tested first, since a negative slot cast to size_t would become a huge index.
    if (input.sourceResourceSlot < 0 || size_t(input.sourceResourceSlot) >= textures_.size()) return nullptr;
    return textures_[size_t(input.sourceResourceSlot)];
}

} // namespace velorama
