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

std::shared_ptr<gpu::RenderPipelineState> makeCraftPipeline(gpu::Device& device, VramaShaderCache& cache,
                                                            const std::optional<std::filesystem::path>& directory,
                                                            const std::string& vertex, const std::string& fragment)
{
    try {
        auto library = cache.library(device, directory);
        if (!library) return nullptr;
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = fragment;
        descriptor.vertexFunction = cache.function(library, vertex);
        descriptor.fragmentFunction = cache.function(library, fragment);
        if (!descriptor.vertexFunction || !descriptor.fragmentFunction) return nullptr;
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
    VramaShaderCache& shaderCache = cache ? *cache : VramaShaderCache::shared();
    auto pipeline = makeCraftPipeline(device, shaderCache, shaders.directory, shaders.vertex, shaders.fragment);
    if (!pipeline) return nullptr;
    return std::unique_ptr<CraftGraphPassEncoder>(
        new CraftGraphPassEncoder(device, shaderCache, shaders, std::move(pipeline)));
}

CraftGraphPassEncoder::CraftGraphPassEncoder(gpu::Device& device, VramaShaderCache& cache, const Shaders& shaders,
                                             std::shared_ptr<gpu::RenderPipelineState> pipeline)
    : device_(device), cache_(cache), shaders_(shaders), pipeline_(std::move(pipeline))
{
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
        gateMarks_.reset();
        gatedDraw_.reset();
    }
}

const std::string& CraftGraphPassEncoder::passLabel(CraftNodeKind kind) const
{
    return labels_[std::min<size_t>(size_t(kind), labels_.size() - 1)];
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::pipeline(CraftNodeKind kind,
                                                                                 const PassInputs& inputs)
{
    const size_t k = size_t(kind);
    if (k >= labels_.size()) return pipeline_;
    // The fragment stage's VRAMA_STYLE: kind in bits 0-3, bound fields in 4-6,
    // force fields in 8-11 (9 standing for more than the flat ones), media
    // slot in 12-14, reading the motion image in 15.
    const uint32_t fields = uint32_t(std::clamp(inputs.boundFields, 0, 4));
    const uint32_t forces = uint32_t(std::clamp(inputs.forceFields, 0, flatForceFields + 1));
    const uint32_t slot = inputs.mediaSlot <= 4 ? inputs.mediaSlot : 0;
    const uint32_t style = uint32_t(k) | fields << 4 | forces << 8 | slot << 12 | uint32_t(inputs.motionImage) << 15;
    auto [entry, made] = stylePipelines_.try_emplace(style);
    if (made) {
        try {
            auto library = cache_.library(device_, shaders_.directory);
            gpu::RenderPipelineDescriptor descriptor;
            descriptor.label = shaders_.fragment + " " + std::string(craftNodeKind::englishName(kind));
            descriptor.vertexFunction = cache_.function(library, shaders_.vertex);
            descriptor.fragmentFunction = cache_.styledFunction(library, shaders_.fragment, style);
            descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
            if (gated(kind)) descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
            if (descriptor.vertexFunction && descriptor.fragmentFunction)
                entry->second = cache_.renderPipeline(device_, descriptor);
        } catch (const std::exception&) {
            entry->second.reset();
        }
    }
    return entry->second ? entry->second : pipeline_;
}

const std::shared_ptr<gpu::RenderPipelineState>& CraftGraphPassEncoder::motionPipeline(const PassInputs& inputs)
{
    const uint32_t fields = uint32_t(std::clamp(inputs.boundFields, 0, 4));
    const uint32_t forces = uint32_t(std::clamp(inputs.forceFields, 0, flatForceFields + 1));
    const uint32_t style = fields << 4 | forces << 8;
    auto [entry, made] = motionPipelines_.try_emplace(style);
    if (made) {
        try {
            auto library = cache_.library(device_, shaders_.directory);
            gpu::RenderPipelineDescriptor descriptor;
            descriptor.label = shaders_.motion;
            descriptor.vertexFunction = cache_.function(library, shaders_.vertex);
            descriptor.fragmentFunction = cache_.styledFunction(library, shaders_.motion, style);
            descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rg32Float;
            if (descriptor.vertexFunction && descriptor.fragmentFunction)
                entry->second = cache_.renderPipeline(device_, descriptor);
        } catch (const std::exception&) {
            entry->second.reset();
        }
    }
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
    if (!gated(kind) || k >= gatePipelines_.size() || !gateDepth_ || !gateMarks_ || !gatedDraw_) return none;
    if (!gateTried_[k]) {
        gateTried_[k] = true;
        try {
            auto library = cache_.library(device_, shaders_.directory);
            gpu::RenderPipelineDescriptor descriptor;
            descriptor.label = shaders_.gate + " " + std::string(craftNodeKind::englishName(kind));
            descriptor.vertexFunction = cache_.function(library, shaders_.vertex);
            descriptor.fragmentFunction = cache_.styledFunction(library, shaders_.gate, uint32_t(k));
            descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
            descriptor.colorAttachments[0].writeMask = gpu::colorWriteNone;
            descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
            if (descriptor.vertexFunction && descriptor.fragmentFunction)
                gatePipelines_[k] = cache_.renderPipeline(device_, descriptor);
        } catch (const std::exception&) {
            gatePipelines_[k].reset();
        }
    }
    return gatePipelines_[k];
}

void CraftGraphPassEncoder::prepareTextures(int count, int width, int height)
{
    if (textures_.size() == size_t(std::max(count, 0)) && width == textureWidth_ && height == textureHeight_) return;
    try {
        gateDepth_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::depth32Float, uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)),
            gpu::textureUsageRenderTarget, "Craft Graph Gate"));
    } catch (const std::exception&) {
        gateDepth_.reset();
    }
    try {
        motionImage_ = device_.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rg32Float, uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)),
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft Graph Motion"));
    } catch (const std::exception&) {
        motionImage_.reset();
    }
    std::vector<std::shared_ptr<gpu::Texture>> made;
    made.reserve(size_t(std::max(count, 0)));
    for (int slot = 0; slot < count; ++slot) {
        try {
            auto texture = device_.makeTexture(gpu::TextureDescriptor::texture2D(
                gpu::PixelFormat::rgba16Float, uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)),
                gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "Craft Graph Image " + std::to_string(slot)));
            if (texture) made.push_back(std::move(texture));
        } catch (const std::exception&) {
        }
    }
    textures_ = std::move(made);
    textureWidth_ = width;
    textureHeight_ = height;
}

std::shared_ptr<gpu::Texture> CraftGraphPassEncoder::texture(const CraftExecutionInput& input) const
{
    if (input.sourceResourceSlot < 0 || size_t(input.sourceResourceSlot) >= textures_.size()) return nullptr;
    return textures_[size_t(input.sourceResourceSlot)];
}

} // namespace velorama
