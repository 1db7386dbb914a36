#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualMotionSnapshot.h"

#include <algorithm>
#include <exception>

namespace velorama {
namespace {

int styleOf(const VisualSystemID& world)
{
    const auto index = ProceduralWorldCatalog::index(world);
    if (!index) throw GeneratedVisualBackendError::resourceAllocation("unknown procedural world");
    return *index;
}

bool isHighDetail(RenderDetail geometry)
{
    return geometry == RenderDetail::high || geometry == RenderDetail::full;
}

std::optional<FlowFieldProfile> flowProfile(int style)
{
    switch (style) {
    case 9: return FlowFieldProfile::lava;
    case 19: return FlowFieldProfile::monsoonWater;
    case 7: case 15: case 21: return FlowFieldProfile::reservoir;
    default: return std::nullopt;
    }
}

bool styleNeedsField(int style)
{
    switch (style) {
    case 3: case 4: case 10: case 11: case 13: case 14: case 17: case 23: case 24: return false;
    default: return true;
    }
}

VisualQualityTier tierOf(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return VisualQualityTier::economy;
    case RenderDetail::medium: return VisualQualityTier::standard;
    case RenderDetail::high: return VisualQualityTier::high;
    case RenderDetail::full: return VisualQualityTier::ultra;
    }
    return VisualQualityTier::ultra;
}

std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device, const gpu::TextureDescriptor& descriptor)
{
    try {
        return device.makeTexture(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

int ProceduralWorldBackend::particleCountFor(int style, RenderDetail particles)
{
    const float s = renderDetailScale(particles);
    switch (style) {
    case 7: return std::max(1536, int(s * 4096.0f) + 2048);
    case 9: case 24: return std::max(1024, int(s * 4096.0f));
    case 17: return int(s * 10240.0f) + 6144;
    case 23: return std::max(96, int(s * 384.0f));
    default: return std::max(512, int(s * 3072.0f) + 1024);
    }
}

ProceduralWorldBackend::PreparedAssets ProceduralWorldBackend::prepareAssets(
    gpu::Device& device, const VisualSystemID& world, const RenderSceneSettings& settings,
    const std::optional<std::filesystem::path>& shaders)
{
    const int style = styleOf(world);
    PreparedAssets assets;
    assets.style = style;
    assets.highDetail = isHighDetail(settings.geometry);
    assets.pipelines = ProceduralPipelines::shared(device, style, shaders);
    assets.sceneMesh = ProceduralPipelines::sharedSceneMesh(device, style, isHighDetail(settings.geometry));
    return assets;
}

ProceduralWorldBackend::ProceduralWorldBackend(gpu::Device& device, const VisualSystemID& world,
                                               VisualQualityTier quality, const RenderSceneSettings& settings,
                                               FluidFieldDetail fluidDetail, const PreparedAssets* prepared,
                                               const std::optional<std::filesystem::path>& shaders, const Clock& clock)
    : GeneratedVisualBackend(device, world, quality, clock), style_(styleOf(world)), motion_(world, clock)
{
    skyField_ = std::make_unique<VolumetricSkyField>(device, quality, style_ == 15);
    hybrid_ = std::make_unique<ProceduralHybridSimulation>(device, style_, quality);

    if (const auto profile = flowProfile(style_)) {
        // The solver's kernels come from a library of this backend's own; the
        // compiled programs are shared through the shader cache all the same.
        const GeneratedVisualPipelineLibrary library(device, shaders);
        projectedFlow_ = std::make_unique<FlowFieldEngine>(device, *profile, quality, fluidDetail,
                                                           FlowFieldPipelines::make(library));
    }

    geometryQuality_ = tierOf(settings.geometry);
    const bool highDetail = isHighDetail(settings.geometry);
    // Prepared assets are the shared ones of this style and detail: taking
    // them skips the compile and the mesh build on the main thread.
    const bool usable = prepared && prepared->pipelines && prepared->sceneMesh &&
                        prepared->style == style_ && prepared->highDetail == highDetail;
    pipelines_ = usable ? prepared->pipelines : ProceduralPipelines::shared(device, style_, shaders);
    sceneMesh_ = usable ? prepared->sceneMesh : ProceduralPipelines::sharedSceneMesh(device, style_, highDetail);

    const uint32_t shadowSize = settings.geometry == RenderDetail::low ? 512 : 1024;
    shadowTexture_ = makeTexture(device, gpu::TextureDescriptor::texture2D(
                                             gpu::PixelFormat::depth32Float, shadowSize, shadowSize,
                                             gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                             "Velorama Procedural Shadow Map"));
    if (!shadowTexture_) throw GeneratedVisualBackendError::resourceAllocation("procedural shadow map");

    detail_ = renderDetailScale(settings.geometry);
    particleCount_ = particleCountFor(style_, settings.particles);
    needsField_ = styleNeedsField(style_);
    const FluidGridSize grid = needsField_ ? fluidGridSize(fluidDetail) : FluidGridSize{1, 1};
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i] = makeTexture(device, gpu::TextureDescriptor::texture2D(
                                             gpu::PixelFormat::rgba16Float, uint32_t(grid.width),
                                             uint32_t(grid.height),
                                             gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                                             world.rawValue() + ": material field " + std::to_string(i)));
        if (!fields_[i]) throw GeneratedVisualBackendError::resourceAllocation("compact procedural field");
    }
}

ProceduralWorldBackend::~ProceduralWorldBackend() = default;

std::shared_ptr<const VisualMotionSnapshot> ProceduralWorldBackend::motionSnapshot() const
{
    auto snapshot = std::make_shared<VisualMotionSnapshot>(motion_.makeSnapshot());
    snapshot->procedural = state_;
    snapshot->proceduralHybrid = hybrid_->snapshot();
    if (projectedFlow_ && projectedFlow_->hasState())
        snapshot->proceduralFlow = projectedFlow_->textures()[size_t(projectedFlow_->readIndex())];
    if (needsField_ && fieldInitialized_) snapshot->proceduralField = fields_[size_t(fieldIndex_)];
    return snapshot;
}

std::shared_ptr<gpu::Texture> ProceduralWorldBackend::sceneDepthTexture() const
{
    if (sceneDepth_ && sceneDepth_->descriptor().storageMode == gpu::StorageMode::private_) return sceneDepth_;
    return nullptr;
}

void ProceduralWorldBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    motion_.restore(snapshot);
    if (snapshot.procedural) state_ = *snapshot.procedural;
    hybrid_->restore(snapshot.proceduralHybrid);
    if (projectedFlow_) {
        projectedFlow_->pendingRestore = nullptr;
        if (snapshot.proceduralFlow)
            if (const auto* texture = std::get_if<std::shared_ptr<gpu::Texture>>(&*snapshot.proceduralFlow))
                projectedFlow_->pendingRestore = *texture;
    }
    pendingField_ = nullptr;
    if (snapshot.proceduralField)
        if (const auto* texture = std::get_if<std::shared_ptr<gpu::Texture>>(&*snapshot.proceduralField))
            pendingField_ = *texture;
    fieldInitialized_ = false;
}

void ProceduralWorldBackend::resetState(uint64_t seed)
{
    motion_.reset(seed);
    state_ = ProceduralMotionState{};
    state_.seed = float(seed % 10007) / 10007.0f;
    fieldInitialized_ = false;
    pendingField_ = nullptr;
    hybrid_->reset();
    if (projectedFlow_) projectedFlow_->reset();
}

void ProceduralWorldBackend::trigger(PerformanceArcState cue)
{
    motion_.trigger(cue);
    float strength = 0, pulseKind = 0, signatureKind = 0;
    if (cue == PerformanceArcState::impact) {
        strength = 1.0f, pulseKind = 2.0f, signatureKind = 1.0f;
    } else if (cue == PerformanceArcState::release) {
        strength = 0.5f, pulseKind = 3.0f, signatureKind = 2.0f;
    } else {
        return;
    }
    state_.emitPulse(style_, strength, pulseKind);
    state_.signature.age = 0.0f;
    state_.signature.strength = strength;
    state_.signature.kind = signatureKind;
    state_.signatureToken = float(state_.cursor) / 8.0f;
    state_.recordSignature();
}

bool ProceduralWorldBackend::hasLayeredTranslucency() const
{
    const auto& parts = sceneMesh_->translucentParts();
    return std::any_of(parts.begin(), parts.end(), [](const PWMeshRange& part) {
        return part.material == 4 || part.material == 8;
    });
}

ProceduralViewUniforms ProceduralWorldBackend::makeViewUniforms(float aspect) const
{
    return makeProceduralViewUniforms(style_, state_, motion_.journeyState().progress, aspect);
}

void ProceduralWorldBackend::encode(const VisualFrameInput&, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&,
                                    double, double)
{
}

} // namespace velorama
