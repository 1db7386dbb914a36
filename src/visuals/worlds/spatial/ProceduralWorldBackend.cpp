/*
 * Advances one procedural world by a frame and records its GPU passes. encode() first updates
 * motion and retained state, fills frameUniforms_ and the pulse blocks, and steps the projected
 * flow, the material field and the hybrid medium; encodePasses then draws sky, shadow, reflection,
 * scene, volume, layers and particles, in that order, because later passes read what earlier ones
 * wrote. The passes share the uniforms, the field pair and the draw lists of culling_.
 * Size-dependent targets are made on first use and remade when their size changes, while the
 * heavier objects can be prepared ahead and handed to one backend.
 */
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/ReducedSceneSize.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/worlds/high_fidelity/HighFidelityTextures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace velorama {
namespace {

// An id the catalogue does not know throws here, so everything after it can index tables by style
// without a check of its own.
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

// No profile means no projected flow: makeFlow then returns null, projectedFlow_ stays null, and
// the field pass is given the field itself where it would have been given the flow.
std::optional<FlowFieldProfile> flowProfile(int style)
{
    switch (style) {
    case 9: return FlowFieldProfile::lava;
    case 19: return FlowFieldProfile::monsoonWater;
    case 7: case 15: case 21: return FlowFieldProfile::reservoir;
    default: return std::nullopt;
    }
}

// The styles listed get a pair of 1×1 textures instead of a fluid grid. They still go through the
// field pass once after construction, a reset or a restore, because the field is bound to the
// shaders of every style.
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
    // Turns a failed allocation into null, so callers can release related targets first and throw
    // an error that names the resource.
    try {
        return device.makeTexture(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

uint32_t shadowSizeFor(RenderDetail geometry)
{
    return geometry == RenderDetail::low ? 512 : 1024;
}

std::unique_ptr<FlowFieldEngine> makeFlow(gpu::Device& device, int style, VisualQualityTier quality,
                                          FluidFieldDetail fluidDetail,
                                          const std::optional<std::filesystem::path>& shaders)
{
    const auto profile = flowProfile(style);
    if (!profile) return nullptr;
    // The solver's kernels come from a library of this backend's own; the
    // compiled programs are shared through the shader cache all the same.
    const GeneratedVisualPipelineLibrary library(device, shaders);
    return std::make_unique<FlowFieldEngine>(device, *profile, quality, fluidDetail, FlowFieldPipelines::make(library));
}

// Both the map the surfaces read and the resting one come from here, so their format agrees, as
// the copy in encodeShadow requires. The map is drawn as depth and then sampled, hence both
// usages.
std::shared_ptr<gpu::Texture> makeShadowMap(gpu::Device& device, uint32_t size)
{
    auto shadow = makeTexture(device, gpu::TextureDescriptor::texture2D(
                                          gpu::PixelFormat::depth32Float, size, size,
                                          gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                          "Velorama Procedural Shadow Map"));
    if (!shadow) throw GeneratedVisualBackendError::resourceAllocation("procedural shadow map");
    return shadow;
}

std::array<std::shared_ptr<gpu::Texture>, 2> makeFields(gpu::Device& device, const VisualSystemID& world, int style,
                                                         FluidFieldDetail fluidDetail)
{
    // Two textures are needed because a field step reads one while writing the other. A style
    // without a field gets the smallest grid, which keeps the bindings filled at almost no cost.
    const FluidGridSize grid = styleNeedsField(style) ? fluidGridSize(fluidDetail) : FluidGridSize{1, 1};
    std::array<std::shared_ptr<gpu::Texture>, 2> fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i] = makeTexture(device, gpu::TextureDescriptor::texture2D(
                                            gpu::PixelFormat::rgba16Float, uint32_t(grid.width), uint32_t(grid.height),
                                            gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                                            world.rawValue() + ": material field " + std::to_string(i)));
        if (!fields[i]) throw GeneratedVisualBackendError::resourceAllocation("compact procedural field");
    }
    return fields;
}

std::shared_ptr<gpu::Texture> makeLitVolume(gpu::Device& device, std::array<uint32_t, 3> size,
                                            const VisualSystemID& world)
{
    const std::string label = world.rawValue() + ": lit volume";
    auto texture = highFidelityTextures::makeVolume(device, {int32_t(size[0]), int32_t(size[1]), int32_t(size[2])},
                                                    label.c_str());
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation("volume light");
    return texture;
}

} // namespace

// The objects that one backend alone can own, built ahead of it. quality, fluidDetail and
// shadowSize record what they were built for; the constructor compares all three with its own
// settings and takes the set whole or not at all.
struct ProceduralWorldBackend::OwnResources {
    VisualQualityTier quality = VisualQualityTier::standard;
    FluidFieldDetail fluidDetail = FluidFieldDetail::low;
    uint32_t shadowSize = 0;
    // Copies of PreparedAssets point at the same OwnResources, so this flag holds for all of them:
    // the first backend to set it gets the objects, and later ones build their own.
    std::atomic<bool> taken{false};
    std::unique_ptr<VolumetricSkyField> sky;
    std::unique_ptr<ProceduralHybridSimulation> hybrid;
    std::unique_ptr<FlowFieldEngine> flow;
    std::shared_ptr<gpu::Texture> shadow;
    std::shared_ptr<gpu::Texture> restingShadow;   // none where no caster moves
    std::array<std::shared_ptr<gpu::Texture>, 2> fields;
};

bool ProceduralWorldBackend::PreparedAssets::resourcesTaken() const
{
    // Also false when there is nothing to take, as after the prepareAssets overload that leaves
    // `resources` null.
    return resources && resources->taken.load();
}

int ProceduralWorldBackend::particleCountFor(int style, RenderDetail particles)
{
    // With a scale of 0.5, style 7 gets max(1536, 2048 + 2048) = 4096, style 17 gets 5120 + 6144 =
    // 11264, style 23 gets 192 and a style of the default case 1536 + 1024 = 2560. The lower
    // bounds decide for styles 9, 23 and 24 when the scale is under 0.25.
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
    // Only the shared pipelines and mesh, for the standard tier. A backend of another tier may
    // still use them if the constructor finds the sunlight stage to match; the objects it owns
    // alone it then builds itself.
    return prepareShared(device, world, VisualQualityTier::standard, settings, shaders);
}

ProceduralWorldBackend::PreparedAssets ProceduralWorldBackend::prepareShared(
    gpu::Device& device, const VisualSystemID& world, VisualQualityTier quality, const RenderSceneSettings& settings,
    const std::optional<std::filesystem::path>& shaders)
{
    const int style = styleOf(world);
    PreparedAssets assets;
    assets.style = style;
    assets.highDetail = isHighDetail(settings.geometry);
    assets.pipelines = ProceduralPipelines::shared(device, style, quality, shaders);
    assets.sceneMesh = ProceduralPipelines::sharedSceneMesh(device, style, isHighDetail(settings.geometry));
    return assets;
}

ProceduralWorldBackend::PreparedAssets ProceduralWorldBackend::prepareAssets(
    gpu::Device& device, const VisualSystemID& world, VisualQualityTier quality, const RenderSceneSettings& settings,
    FluidFieldDetail fluidDetail, const std::optional<std::filesystem::path>& shaders)
{
    PreparedAssets assets = prepareShared(device, world, quality, settings, shaders);
    // Everything here repeats the arguments the constructor uses for the same objects, so a change
    // to one place has to be made in the other; otherwise a backend would behave differently
    // depending on whether it was prepared.
    auto own = std::make_shared<OwnResources>();
    own->quality = quality;
    own->fluidDetail = fluidDetail;
    own->shadowSize = shadowSizeFor(settings.geometry);
    own->sky = std::make_unique<VolumetricSkyField>(device, quality, assets.style == 15);
    own->hybrid = std::make_unique<ProceduralHybridSimulation>(device, assets.style, quality);
    own->flow = makeFlow(device, assets.style, quality, fluidDetail, shaders);
    own->shadow = makeShadowMap(device, own->shadowSize);
    // The same two conditions decide in the constructor. A style whose sun moves needs no resting
    // map, since encodeShadow draws its casters afresh each frame.
    if (ProceduralPassCulling::hasMovingCasters(*assets.sceneMesh, assets.style) &&
        !proceduralSunFollowsPhase(assets.style))
        own->restingShadow = makeShadowMap(device, own->shadowSize);
    own->fields = makeFields(device, world, assets.style, fluidDetail);
    assets.resources = std::move(own);
    return assets;
}

// The order in the body matters. pipelines_ and sceneMesh_ come before the layer test, the sort
// buffers and culling_, which read the mesh; culling_ comes before the resting map, which depends
// on whether casters move; hybrid_ comes before the lit volume, which takes its size.
ProceduralWorldBackend::ProceduralWorldBackend(gpu::Device& device, const VisualSystemID& world,
                                               VisualQualityTier quality, const RenderSceneSettings& settings,
                                               FluidFieldDetail fluidDetail, const PreparedAssets* prepared,
                                               const std::optional<std::filesystem::path>& shaders, const Clock& clock)
    : GeneratedVisualBackend(device, world, quality, clock), style_(styleOf(world)), motion_(world, clock)
{
    const uint32_t shadowSize = shadowSizeFor(settings.geometry);
    OwnResources* own = prepared && prepared->style == style_ ? prepared->resources.get() : nullptr;
    const bool ownUsable = own && own->quality == quality && own->fluidDetail == fluidDetail &&
                           own->shadowSize == shadowSize;
    // The exchange is reached only by a usable set, so a backend with other settings leaves it
    // free for another. As the exchange is atomic, of two backends constructed at once exactly one
    // sees false and keeps the set.
    if (!ownUsable || own->taken.exchange(true)) own = nullptr;

    skyField_ = own ? std::move(own->sky) : std::make_unique<VolumetricSkyField>(device, quality, style_ == 15);
    hybrid_ = own ? std::move(own->hybrid) : std::make_unique<ProceduralHybridSimulation>(device, style_, quality);
    projectedFlow_ = own ? std::move(own->flow) : makeFlow(device, style_, quality, fluidDetail, shaders);

    geometryQuality_ = tierOf(settings.geometry);
    const bool highDetail = isHighDetail(settings.geometry);
    // Prepared assets are the shared ones of this style and detail: taking
    // them skips the compile and the mesh build on the main thread.
    const bool usable = prepared && prepared->pipelines && prepared->sceneMesh &&
                        prepared->style == style_ && prepared->highDetail == highDetail &&
                        prepared->pipelines->vertexSunlight == ProceduralPipelines::sunlitAtVertices(style_, quality);
    // The last test is for pipelines prepared at another tier: they serve only if sunlight is
    // worked out in the same shader stage that this style and quality ask for. On any mismatch
    // both the pipelines and the mesh are asked for again.
    pipelines_ = usable ? prepared->pipelines : ProceduralPipelines::shared(device, style_, quality, shaders);
    sceneMesh_ = usable ? prepared->sceneMesh : ProceduralPipelines::sharedSceneMesh(device, style_, highDetail);

    shadowTexture_ = own ? std::move(own->shadow) : makeShadowMap(device, shadowSize);

    title_ = ProceduralWorldCatalog::worlds()[size_t(style_)].title;
    layered_ = hasLayeredTranslucency();
    // Room for every translucent part in both arrays, so the sorts made during a frame need not
    // allocate.
    sorted_.reserve(sceneMesh_->translucentParts().size());
    sortScratch_.reserve(sceneMesh_->translucentParts().size());

    detail_ = renderDetailScale(settings.geometry);
    particleCount_ = particleCountFor(style_, settings.particles);
    needsField_ = styleNeedsField(style_);
    fields_ = own ? std::move(own->fields) : makeFields(device, world, style_, fluidDetail);
    culling_ = std::make_unique<ProceduralPassCulling>(*sceneMesh_, style_);
    // A prepared set without a resting map falls back to a new one, so restingShadow_ is set
    // whenever some caster moves under a fixed sun.
    if (culling_->hasMovingCasters() && !proceduralSunFollowsPhase(style_))
        restingShadow_ = own && own->restingShadow ? std::move(own->restingShadow) : makeShadowMap(device, shadowSize);
    if (pipelines_->volumeLight) litVolume_ = makeLitVolume(device, hybrid_->volumeSize(), world);
}

ProceduralWorldBackend::~ProceduralWorldBackend() = default;

// Flow and field are handed on as the textures themselves, without reading pixels back. Each is
// included only once it holds a state, so a restore does not start from texels that were never
// written.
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

// Textures are not copied here but kept as pending sources: the flow engine gets its own, and
// encodeField reads pendingField_ in its first substep in place of the field. Clearing
// fieldInitialized_ makes that pass run in the next encode() even for a style that needs no field.
void ProceduralWorldBackend::restoreState(const VisualMotionSnapshot& snapshot)
{
    // The next frame draws: nothing of the old picture stands in for it.
    pictureHandedOver_ = false;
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
    pictureHandedOver_ = false;   // as restoreState's
    motion_.reset(seed);
    state_ = ProceduralMotionState{};
    // Folds the seed into [0, 1): 0 and 10007 both give 0, and 10008 gives 1/10007. The remainder
    // is small enough for a float to hold exactly, which a full 64-bit seed need not be.
    state_.seed = float(seed % 10007) / 10007.0f;
    fieldInitialized_ = false;
    pendingField_ = nullptr;
    hybrid_->reset();
    if (projectedFlow_) projectedFlow_->reset();
}

// motion_ is told of every cue, but only an impact or a release goes on to send a pulse and a
// signature through the world. An impact has twice the strength of a release, 1 against 0.5, and
// each has its own pulse and signature kind.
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
    // The pulse goes first, so the token below is taken from the cursor as emitPulse left it.
    // recordSignature takes no arguments, so the signature has to be filled in before it is
    // called.
    state_.emitPulse(style_, strength, pulseKind);
    state_.signature.age = 0.0f;
    state_.signature.strength = strength;
    state_.signature.kind = signatureKind;
    state_.signatureToken = float(state_.cursor) / 8.0f;
    state_.recordSignature();
}

bool ProceduralWorldBackend::hasLayeredTranslucency() const
{
    // Material 4 or 8 in the mesh turns the layer passes on for the whole world, and water,
    // material 2, then joins them in the main view except in style 20.
    const auto& parts = sceneMesh_->translucentParts();
    return std::any_of(parts.begin(), parts.end(), [](const PWMeshRange& part) {
        return part.material == 4 || part.material == 8;
    });
}

ProceduralViewUniforms ProceduralWorldBackend::makeViewUniforms(float aspect) const
{
    return makeProceduralViewUniforms(style_, state_, motion_.journeyState().progress, aspect);
}


// No plane means no reflection pass at all. A height here has to match waterPlaneHeight in the
// view uniforms, since the camera is mirrored about the one and the main view's shaders receive
// the other.
std::optional<float> ProceduralWorldBackend::reflectionPlane(int style)
{
    switch (style) {
    case 2: return 9.1f;
    case 16: return 18.0f;
    case 20: return 0.1f;
    case 0: case 1: case 5: case 6: case 7: case 12: case 15: case 18: case 19: case 21: case 22: return -0.28f;
    default: return std::nullopt;
    }
}

bool ProceduralWorldBackend::hasVolumePass(int style) { return ProceduralPipelines::marchesVolume(style); }

namespace {

// The binding slots of the world shaders (vertex slot n is GL binding n,
// fragment slot n binding 16 + n).
enum Slot : uint32_t {
    frameSlot = 0,
    pulsesSlot = 1,
    viewSlot = 2,
    verticesSlot = 3,
    centresSlot = 5,
    displacementsSlot = 6,
};
// The volume pass's fragment texture of the lit volume.
constexpr uint32_t litVolumeSlot = 8;
// The vertex buffer index the scene mesh's records are fetched from as
// attributes (ProceduralPipelines), besides their storage binding.
constexpr uint32_t meshVertexBuffer = 0;

gpu::RenderCommandEncoder openRender(gpu::CommandBuffer& commandBuffer, const gpu::RenderPassDescriptor& pass,
                                     std::string_view label, const char* failure)
{
    try {
        return commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(failure);
    }
}

// A pass that writes every pixel of `into` with `pipeline`'s full-screen
// triangle reading `source`; left open for whatever the caller draws over it.
gpu::RenderCommandEncoder drawFullScreen(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& into,
                                         const std::shared_ptr<gpu::RenderPipelineState>& pipeline,
                                         const std::shared_ptr<gpu::Texture>& source, std::string_view label,
                                         const char* failure)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = into;
    // Nothing is loaded because the triangle replaces every pixel; a pipeline that blended with
    // the old contents or discarded fragments would show undefined values.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto encoder = openRender(commandBuffer, pass, label, failure);
    encoder.setRenderPipelineState(pipeline);
    encoder.setTexture(source, gpu::fragmentBinding(0));
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    return encoder;
}

std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, gpu::PixelFormat format, uint32_t width,
                                         uint32_t height, uint32_t usage, const std::string& label)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, width, height, usage, label);
    descriptor.storageMode = gpu::StorageMode::private_;
    return makeTexture(device, descriptor);
}

bool sameSize(const std::shared_ptr<gpu::Texture>& texture, uint32_t width, uint32_t height)
{
    return texture && texture->width() == width && texture->height() == height;
}

} // namespace

void ProceduralWorldBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                    gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    (void)time;
    // A NaN or infinite delta counts as no time, so it cannot spread through the motion and the
    // retained state. The simulations use `step` instead, which proceduralStep derives from the
    // same delta.
    const float dt = std::isfinite(deltaTime) ? float(deltaTime) : 0.0f;

    // 1. Audio lanes, shaped and scaled by scene motion as every world's are.
    const VisualDynamicsTuning& tuning = VisualSystemCatalog::dynamicsTuning(systemID());
    const VisualAudioUniforms raw =
        makeVisualAudioUniforms(input.audio, input.parameters, tuning, Float4(input.musicalDynamics.bandDrive),
                                Float4(input.musicalDynamics.rhythmDrive), std::nullopt, clock());
    const VisualAudioUniforms lanes = applySceneMotion(input.sceneMotion, softenVisualAudioUniforms(raw));

    // 2-3. Motion controller, retained state (with the unclamped step) and stages.
    motion_.update(input, lanes, dt);
    state_.step(input, lanes.bands, lanes.rhythm, lanes.activity.x, dt, clock());
    const HighFidelityJourneyState journey = motion_.journeyState();
    // Taken from the journey after motion_.update has moved it, and before the uniforms, the
    // hybrid medium and the camera are given the state; style 1's camera aims by these stages.
    state_.stages = AuthoredSceneStages(journey.chapterIndex, journey.chapterProgress);
    // Emptied first, since the copy covers only as many pulses as both arrays can hold and an old
    // entry could otherwise live on behind them.
    pulseBlock_.fill(ProceduralPulse{});
    std::copy_n(state_.pulses.begin(), std::min(state_.pulses.size(), pulseBlock_.size()), pulseBlock_.begin());
    ringingPulses_.fill(ProceduralPulse{});
    // Keeps pulses whose timing.x lies in 0 to 3, both ends included, and closes the gaps: of −1,
    // 0.5 and 4 only 0.5 stays, now at index 0. The vertex stage gets the full block and the
    // fragment stage this shorter one, so the same index may mean different pulses in the two.
    std::copy_if(pulseBlock_.begin(), pulseBlock_.end(), ringingPulses_.begin(), [](const ProceduralPulse& pulse) {
        return !(pulse.timing.x < 0.0f || pulse.timing.x > 3.0f);
    });

    // 4. The frame block, with the size the scene is drawn at (the passes'
    // screen-aligned reads take it from lane 4).
    const float step = proceduralStep(deltaTime);
    const float width = target ? float(target->width()) : 1.0f;
    const float height = target ? float(target->height()) : 1.0f;
    // Without a target the simulation still runs, against a nominal scene of 1×1. The size is
    // fixed here, before the uniforms are made, and the same pair is passed on to encodePasses so
    // that shaders and targets agree.
    const auto scene = target ? sceneSizeFor(quality(), target->width(), target->height(),
                                             input.rendering.frameInterpolation.value_or(false))
                              : std::array<uint32_t, 2>{1, 1};
    // 0 continues the running field, 2 takes over the pending texture of a snapshot, 1 begins with
    // neither. The first substep ends such a start: it sets fieldInitialized_ and clears the
    // pending texture.
    const float fieldMode = fieldInitialized_ ? 0.0f : pendingField_ ? 2.0f : 1.0f;
    frameUniforms_ = makeProceduralFrameUniforms(style_, state_, journey, input, step, float(scene[0]),
                                                 float(scene[1]), detail_, fieldMode,
                                                 sceneMesh_->botanicalCenters().size());
    const float motionRate = frameUniforms_.lanes[22].x;

    // 5. Projected flow.
    std::shared_ptr<gpu::Texture> flow;
    if (projectedFlow_) {
        flowUniforms_ = makeProceduralFlowUniforms(style_, state_, journey, input, step, motionRate);
        flow = projectedFlow_->advance(flowUniforms_, commandBuffer);
    }

    // 6. Material field.
    lastFieldSteps_ = 0;
    if (needsField_ || !fieldInitialized_) encodeField(commandBuffer, flow, step, motionRate);

    // 7. Hybrid medium, on a copy of the state so it cannot touch the retained
    // one; the copy is kept, so its arrays keep their storage between frames.
    hybridState_ = state_;
    hybrid_->encode(hybridState_, input, style_, journey, commandBuffer, step);

    // 8-9.
    const ProceduralViewUniforms view = makeViewUniforms(width / std::max(height, 1.0f));
    if (input.simulationOnly || !target) return;

    // 10.
    encodePasses(input, target, commandBuffer, view, scene);
}

void ProceduralWorldBackend::encodeField(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& flow,
                                         float step, float motionRate)
{
    const float fieldTime = style_ == 14 ? step : step * motionRate;
    const auto& current = fields_[size_t(fieldIndex_)];
    int steps = 1;
    // Splits the frame's time so that a finer grid takes more and shorter steps. With a field 512
    // texels on its longer side the scale is 2, and a time of 0.02 gives ceil(0.02 · 60 · 2) = 3
    // steps of about 0.0067. A grid of 256 or less counts as scale 1, the count stays within 2 to
    // 32, and past 32 the substeps grow longer instead. Style 9 takes a single step.
    if (style_ != 9) {
        const float side = float(std::max(current->width(), current->height()));
        const float scale = std::max(1.0f, side / 256.0f);
        steps = int(std::clamp(std::ceil(fieldTime * 60.0f * scale), 2.0f, 32.0f));
    }
    const float substep = fieldTime / float(steps);
    // Lane 0's z holds the substep only while the field passes are recorded. It is set back to the
    // whole step afterwards, and before the throw below, because the later passes bind the same
    // block.
    frameUniforms_.lanes[0].z = substep;
    lastFieldSteps_ = steps;
    lastFieldSubstep_ = substep;

    for (int i = 0; i < steps; ++i) {
        // Read and write roles swap with each substep, so each step starts from what the one
        // before wrote and does not sample the texture it writes. fieldIndex_ ends on the latest
        // result whether the count is odd or even.
        const auto& read = fields_[size_t(fieldIndex_)];
        const auto& written = fields_[size_t(1 - fieldIndex_)];
        gpu::ComputeCommandEncoder encoder;
        try {
            encoder = commandBuffer.makeComputeCommandEncoder("Compact capillary/advection step");
        } catch (const std::logic_error&) {
            frameUniforms_.lanes[0].z = step;
            throw GeneratedVisualBackendError::encoderCreation("procedural material field");
        }
        encoder.setComputePipelineState(pipelines_->field);
        encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, 0);
        encoder.setBytes(pulseBlock_.data(), sizeof pulseBlock_, 1);
        // A restored texture is the source of the first substep only, since pendingField_ is
        // cleared at the end of it. Without a projected flow, slot 2 below gets the field so that
        // it is not left unbound.
        encoder.setTexture(pendingField_ ? pendingField_ : read, 0);
        encoder.setImage(written, 1, gpu::ImageAccess::write);
        encoder.setTexture(flow ? flow : read, 2);
        encoder.dispatchThreadsCompatibly({written->width(), written->height(), 1}, {8, 8, 1});
        // Makes the image writes visible to the texture reads of the next substep and of the
        // drawing passes; without it they could see the old contents.
        encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
        encoder.endEncoding();
        fieldIndex_ = 1 - fieldIndex_;
        fieldInitialized_ = true;
        // The restored or fresh start applies to the first substep; with this value back at 0 the
        // next ones continue from its result.
        frameUniforms_.lanes[5].w = 0.0f;
        pendingField_ = nullptr;
    }
    frameUniforms_.lanes[0].z = step;
}

std::span<const Float4> ProceduralWorldBackend::boundDisplacements() const
{
    // The same span goes to culling_->update and to the vertex stage, so culling and drawing work
    // from the same displacements.
    return style_ == 15 ? state_.electric.displacement : state_.botanical.displacement;
}

void ProceduralWorldBackend::bindDisplacements(gpu::RenderCommandEncoder& encoder) const
{
    const auto displacement = boundDisplacements();
    encoder.setStorageBytes(displacement.data(), displacement.size() * sizeof(Float4), gpu::vertexBinding(displacementsSlot));
}

// Binds what the main pass, the volume march, the layers and the particles have in common. Each of
// those calls it on an open encoder and then adds or replaces single slots, so anything set in
// these slots before the call is overwritten by it.
void ProceduralWorldBackend::bindWorldResources(gpu::RenderCommandEncoder& encoder, const ProceduralViewUniforms& view,
                                                bool mirrored) const
{
    for (const uint32_t stage : {gpu::vertexBinding(0), gpu::fragmentBinding(0)}) {
        encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, stage + frameSlot);
        encoder.setBytes(&view, sizeof view, stage + viewSlot);
    }
    encoder.setBytes(pulseBlock_.data(), sizeof pulseBlock_, gpu::vertexBinding(pulsesSlot));
    encoder.setBytes(ringingPulses_.data(), sizeof ringingPulses_, gpu::fragmentBinding(pulsesSlot));
    bindDisplacements(encoder);
    bindMesh(encoder);
    const auto& field = fields_[size_t(fieldIndex_)];
    encoder.setTexture(field, gpu::vertexBinding(0));
    encoder.setTexture(hybrid_->surface(), gpu::vertexBinding(1));
    encoder.setTexture(hybrid_->currentVelocity(), gpu::vertexBinding(2));
    // Read by the vertex stages of a set that lights by the sun at the vertices.
    if (pipelines_->vertexSunlight) encoder.setTexture(shadowTexture_, gpu::vertexBinding(4));
    encoder.setTexture(field, gpu::fragmentBinding(0));
    encoder.setTexture(shadowTexture_, gpu::fragmentBinding(1));
    // Slot 2 gets the finished reflection in the main view. While the mirrored layers are drawn,
    // that image has not yet been remade this frame, and a style without a reflection plane has
    // none, so in both cases the field fills the slot.
    encoder.setTexture(reflectionEdges_ && !mirrored ? reflectionEdges_ : field, gpu::fragmentBinding(2));
    encoder.setTexture(hybrid_->currentDensity(), gpu::fragmentBinding(3));
    encoder.setTexture(hybrid_->surface(), gpu::fragmentBinding(4));
    const auto& gradient = hybrid_->densityGradient() ? hybrid_->densityGradient() : hybrid_->densityFallback();
    encoder.setTexture(gradient, gpu::fragmentBinding(6));
    encoder.setTexture(skyField_->texture(), gpu::fragmentBinding(7));
    if (skyField_->sampler()) encoder.setSamplerState(skyField_->sampler(), gpu::fragmentBinding(7));
}

void ProceduralWorldBackend::drawRange(gpu::RenderCommandEncoder& encoder, ProceduralPassCulling::Draw draw) const
{
    if (draw.count < 1) return;
    // `start` counts 32-bit indices, so the byte offset is four times it: 300 becomes 1200. These
    // ranges refer to indices(), while drawAll takes its ranges from chunkedSolidIndices(); the
    // two kinds of start are not interchangeable.
    encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(draw.count), gpu::IndexType::uint32,
                                  sceneMesh_->indices(), size_t(draw.start) * 4);
}

void ProceduralWorldBackend::drawAll(gpu::RenderCommandEncoder& encoder,
                                     std::span<const ProceduralPassCulling::Draw> draws) const
{
    const auto& indices = sceneMesh_->chunkedSolidIndices();
    for (const auto& draw : draws)
        if (draw.count > 0)
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, uint32_t(draw.count), gpu::IndexType::uint32,
                                          indices, size_t(draw.start) * 4);
}

void ProceduralWorldBackend::bindMesh(gpu::RenderCommandEncoder& encoder) const
{
    const auto& vertices = sceneMesh_->vertices();
    encoder.setStorageBuffer(vertices, 0, vertices->length(), gpu::vertexBinding(verticesSlot));
    encoder.setVertexBuffer(vertices, 0, meshVertexBuffer);
}

void ProceduralWorldBackend::drawSolid(gpu::RenderCommandEncoder& encoder,
                                       const std::shared_ptr<gpu::RenderPipelineState>& plain,
                                       const std::shared_ptr<gpu::RenderPipelineState>& full,
                                       std::span<const ProceduralPassCulling::Draw> plainDraws,
                                       std::span<const ProceduralPassCulling::Draw> groundDraws) const
{
    // Pipelines may come without a plain variant, in which case the full one draws both groups.
    // The ground draws use the full pipeline either way, and it is left bound on return.
    if (!plainDraws.empty()) {
        encoder.setRenderPipelineState(plain ? plain : full);
        drawAll(encoder, plainDraws);
    }
    encoder.setRenderPipelineState(full);
    drawAll(encoder, groundDraws);
}

void ProceduralWorldBackend::drawParticles(gpu::RenderCommandEncoder& encoder,
                                           const std::shared_ptr<gpu::RenderPipelineState>& pipeline) const
{
    static const Float4 none{};
    const auto& centres = sceneMesh_->botanicalCenters();
    encoder.setRenderPipelineState(pipeline);
    // A mesh without centres binds one zero vector instead, so the storage slot is not given an
    // empty range.
    if (centres.empty())
        encoder.setStorageBytes(&none, sizeof none, gpu::vertexBinding(centresSlot));
    else
        encoder.setStorageBytes(centres.data(), centres.size() * sizeof(Float4), gpu::vertexBinding(centresSlot));
    // Each instance is one particle of six vertices, that is two triangles. The count is held at 0
    // or above before the cast, where a negative one would become huge.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6, uint32_t(std::max(particleCount_, 0)));
}

// Fills sorted_ with the translucent parts, either nearest first by squared distance from the eye,
// or farthest first by depth along `forward`, the order that blending needs. The result lasts
// until the next call, so each pass sorts for its own eye just before it draws.
void ProceduralWorldBackend::sortParts(Float4 eye, Float4 forward, bool nearerFirst)
{
    const auto& parts = sceneMesh_->translucentParts();
    sorted_.assign(parts.begin(), parts.end());
    sortScratch_.resize(parts.size());
    // Both comparisons are strict, so two parts at the same distance compare as neither before the
    // other and keep their order in the mesh. That stops equal parts from swapping places between
    // frames.
    const auto before = [&](const PWMeshRange& a, const PWMeshRange& b) {
        const float ax = a.center.x - eye.x, ay = a.center.y - eye.y, az = a.center.z - eye.z;
        const float bx = b.center.x - eye.x, by = b.center.y - eye.y, bz = b.center.z - eye.z;
        if (nearerFirst) return ax * ax + ay * ay + az * az < bx * bx + by * by + bz * bz;
        return ax * forward.x + ay * forward.y + az * forward.z > bx * forward.x + by * forward.y + bz * forward.z;
    };
    // Bottom-up merge sort between the two kept arrays: stable, and no
    // temporary buffer of its own as std::stable_sort would take.
    const size_t n = sorted_.size();
    std::vector<PWMeshRange>* from = &sorted_;
    std::vector<PWMeshRange>* to = &sortScratch_;
    // Runs of 1, 2, 4, … parts are merged in pairs, and the arrays change roles after each pass.
    // Five parts take three passes, of width 1, 2 and 4, so the result lands in sortScratch_ and
    // is swapped back at the end.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            // Both bounds are cut to n for an incomplete last pair: with n = 5 and width 4 the
            // runs are 0–3 and 4 alone. If the second run is empty, the first is simply copied
            // over.
            const size_t middle = std::min(low + width, n), high = std::min(low + 2 * width, n);
            size_t i = low, j = middle, k = low;
            while (i < middle && j < high) (*to)[k++] = before((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
            while (i < middle) (*to)[k++] = (*from)[i++];
            while (j < high) (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    if (from != &sorted_) sorted_.swap(sortScratch_);
}

void ProceduralWorldBackend::ensureSceneDepth(const gpu::Texture& target, bool interpolating)
{
    // The volume's march, the reduced layers' depth and the particles over a
    // reduced scene read it.
    const bool readable =
        hasVolumePass(style_) || interpolating || sceneReduced_ || (layered_ && layerScale() > 1);
    if (sameSize(sceneDepth_, target.width(), target.height())) {
        const auto& d = sceneDepth_->descriptor();
        const bool shaderReadable =
            d.storageMode == gpu::StorageMode::private_ && (d.usage & gpu::textureUsageShaderRead) != 0;
        // A depth texture of the right size stays unless interpolation now has to read one that
        // was made without read usage. Turning interpolation off again keeps the readable one.
        if (!interpolating || shaderReadable) return;
    }
    sceneDepth_ = nullptr;
    const uint32_t usage = gpu::textureUsageRenderTarget | (readable ? gpu::textureUsageShaderRead : 0u);
    sceneDepth_ = makeTarget(device(), gpu::PixelFormat::depth32Float, target.width(), target.height(), usage,
                             systemID().rawValue() + ": spatial depth");
    if (!sceneDepth_) throw GeneratedVisualBackendError::resourceAllocation("spatial depth");
}

void ProceduralWorldBackend::drawShadow(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                                        const std::shared_ptr<gpu::Texture>& map, bool keep, std::string_view label,
                                        std::span<const ProceduralPassCulling::Draw> draws)
{
    gpu::RenderPassDescriptor pass;
    pass.depthAttachment.texture = map;
    // With `keep` the casters are added to the depth already in the map; otherwise it starts at 1,
    // the far end, where nothing casts a shadow. An empty list of draws still records the pass, so
    // a kept map comes out as it went in.
    pass.depthAttachment.loadAction = keep ? gpu::LoadAction::load : gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = gpu::StoreAction::store;
    auto encoder = openRender(commandBuffer, pass, label, "procedural sun shadows");
    encoder.setRenderPipelineState(pipelines_->shadow);
    encoder.setDepthStencilState(pipelines_->depthState);
    encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, gpu::vertexBinding(frameSlot));
    bindDisplacements(encoder);
    encoder.setBytes(&view, sizeof view, gpu::vertexBinding(viewSlot));
    bindMesh(encoder);
    encoder.setTexture(fields_[size_t(fieldIndex_)], gpu::vertexBinding(0));
    encoder.setTexture(hybrid_->surface(), gpu::vertexBinding(1));
    drawAll(encoder, draws);
    encoder.endEncoding();
}

void ProceduralWorldBackend::encodeShadow(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view)
{
    // Under a moving sun every caster is drawn each frame.
    if (proceduralSunFollowsPhase(style_)) {
        drawShadow(commandBuffer, view, shadowTexture_, false, "Spatial sun shadow", culling_->shadowDraws());
        return;
    }
    // The casters at rest change the map only when the light moves: they are
    // drawn then, into a map of their own where some caster moves (each frame
    // copies it and draws the moving casters over the copy), else into the
    // map the surfaces read, which then stays as it is. A town's thousands of
    // walls were drawn again every frame for nothing. The passes are encoded
    // every frame all the same, empty where nothing changes, so a steady
    // frame records what the one before it did.
    const bool stale = !restingShadowLight_ || restingShadowLight_->lightRight != view.lightRight ||
                       restingShadowLight_->lightUp != view.lightUp || restingShadowLight_->light != view.light ||
                       restingShadowLight_->anchor != view.anchor;
    // restingShadowLight_ is empty before the first frame, so the map counts as stale then and is
    // cleared and filled. Later, while the four compared lanes are equal, the pass loads the map
    // and draws nothing into it.
    const auto& resting = restingShadow_ ? restingShadow_ : shadowTexture_;
    drawShadow(commandBuffer, view, resting, !stale, restingShadow_ ? "Spatial sun shadow at rest" : "Spatial sun shadow",
               stale ? culling_->restingShadowDraws() : std::span<const ProceduralPassCulling::Draw>{});
    // Noted after the draw has been recorded: if drawShadow throws, the old light stays and the
    // next frame does not take the map for a finished one.
    restingShadowLight_ = view;
    if (!restingShadow_) return;
    gpu::BlitCommandEncoder copy;
    try {
        copy = commandBuffer.makeBlitCommandEncoder("Spatial sun shadow at rest copied");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("procedural sun shadows");
    }
    const uint32_t side = shadowTexture_->width();
    // Overwrites the whole map, and with it the moving casters of the last frame, before this
    // frame's are drawn over the copy.
    copy.copyTextureToTexture(restingShadow_, 0, {0, 0, 0}, {side, side, 1}, shadowTexture_, 0, {0, 0, 0});
    copy.endEncoding();
    drawShadow(commandBuffer, view, shadowTexture_, true, "Spatial sun shadow", culling_->shadowDraws());
}

std::array<uint32_t, 2> ProceduralWorldBackend::reflectionSize(const gpu::Texture& target) const
{
    const uint32_t reduction = reflectionReduction(quality());
    const uint32_t width = (geometryQuality_ == VisualQualityTier::economy    ? 384u
                            : geometryQuality_ == VisualQualityTier::standard ? 512u
                                                                              : 768u) /
                           reduction;
    const float aspect = float(target.width()) / float(std::max<uint32_t>(target.height(), 1));
    // For a target twice as wide as high, standard geometry and a reduction of 1, this gives 512
    // by 256. At four to one the height would be 128 and is raised to 192.
    return {width, std::max(192u / reduction, uint32_t(float(width) / aspect))};
}

// Draws the world from the mirrored camera into reflectionColor_, then its layers, then the edge
// pass that fills reflectionEdges_, the texture the main view samples. It has to run after the
// shadow, which it reads, and before the main pass.
void ProceduralWorldBackend::encodeReflection(gpu::CommandBuffer& commandBuffer,
                                              const ProceduralViewUniforms& mirrored, const gpu::Texture& target)
{
    const auto [width, height] = reflectionSize(target);
    if (!sameSize(reflectionColor_, width, height) || !sameSize(reflectionDepth_, width, height) ||
        !sameSize(reflectionEdges_, width, height)) {
        reflectionColor_ = makeTarget(device(), gpu::PixelFormat::rgba16Float, width, height,
                                      gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                      systemID().rawValue() + ": water reflection");
        reflectionDepth_ = makeTarget(device(), gpu::PixelFormat::depth32Float, width, height,
                                      gpu::textureUsageRenderTarget, systemID().rawValue() + ": water reflection depth");
        reflectionEdges_ = makeTarget(device(), gpu::PixelFormat::rgba16Float, width, height,
                                      gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                                      systemID().rawValue() + ": water reflection along its edges");
        // All three are dropped together, so the size test above fails next frame and the
        // allocation is tried again, and no partial set remains to be bound.
        if (!reflectionColor_ || !reflectionDepth_ || !reflectionEdges_) {
            reflectionColor_ = nullptr;
            reflectionDepth_ = nullptr;
            reflectionEdges_ = nullptr;
            throw GeneratedVisualBackendError::resourceAllocation("water reflection");
        }
    }

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = reflectionColor_;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = reflectionDepth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    // Only the layers use this depth after the pass ends; without them it can be thrown away.
    pass.depthAttachment.storeAction = layered_ ? gpu::StoreAction::store : gpu::StoreAction::dontCare;
    auto encoder = openRender(commandBuffer, pass, "Water surrounding reflection", "water reflection");

    const auto& field = fields_[size_t(fieldIndex_)];
    encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, gpu::vertexBinding(frameSlot));
    encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, gpu::fragmentBinding(frameSlot));
    bindDisplacements(encoder);
    encoder.setBytes(&mirrored, sizeof mirrored, gpu::vertexBinding(viewSlot));
    encoder.setBytes(&mirrored, sizeof mirrored, gpu::fragmentBinding(viewSlot));
    encoder.setBytes(ringingPulses_.data(), sizeof ringingPulses_, gpu::fragmentBinding(pulsesSlot));
    bindMesh(encoder);
    encoder.setTexture(field, gpu::vertexBinding(0));
    encoder.setTexture(hybrid_->surface(), gpu::vertexBinding(1));
    encoder.setTexture(hybrid_->currentDensity(), gpu::fragmentBinding(3));
    encoder.setTexture(hybrid_->surface(), gpu::fragmentBinding(4));
    const auto& gradient = hybrid_->densityGradient() ? hybrid_->densityGradient() : hybrid_->densityFallback();
    encoder.setTexture(gradient, gpu::fragmentBinding(6));
    encoder.setTexture(field, gpu::fragmentBinding(0));
    encoder.setTexture(shadowTexture_, gpu::fragmentBinding(1));
    // The slot where the main view reads the reflection; that image is still being drawn here, so
    // the field stands in.
    encoder.setTexture(field, gpu::fragmentBinding(2));

    encoder.setDepthStencilState(pipelines_->depthState);
    const bool ownPipelines = pipelines_->mirroredGeometry != nullptr;
    drawSolid(encoder, ownPipelines ? pipelines_->mirroredPlainGeometry : pipelines_->plainGeometry,
              ownPipelines ? pipelines_->mirroredGeometry : pipelines_->geometry, culling_->reflectionDraws(false),
              culling_->reflectionDraws(true));
    encoder.setDepthStencilState(pipelines_->transparentDepth);
    encoder.setRenderPipelineState(pipelines_->surface);
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.setRenderPipelineState(pipelines_->mirroredTranslucent ? pipelines_->mirroredTranslucent
                                                                   : pipelines_->translucent);
    sortParts(mirrored.eye, mirrored.forward, false);
    // Water, material 2, does not appear in its own reflection, and materials 4 and 8 are left to
    // the layer passes that follow.
    for (const PWMeshRange& part : sorted_)
        if (part.material != 2 && part.material != 4 && part.material != 8 && culling_->reflectionShows(part.start))
            drawRange(encoder, culling_->reflectionPart(part.start, part.count));
    encoder.endEncoding();

    encodeTransparencyLayers(mirrored, reflectionColor_, reflectionDepth_, true, commandBuffer);

    // The water magnifies the reflection three times or more: its edges'
    // steps are read along their lines first.
    drawFullScreen(commandBuffer, reflectionEdges_, pipelines_->reflectionEdges, reflectionColor_,
                   "Water reflection along its edges", "water reflection edges")
        .endEncoding();
}

void ProceduralWorldBackend::encodePasses(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                          gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                                          std::array<uint32_t, 2> sceneSize)
{
    const auto plane = reflectionPlane(style_);
    ProceduralViewUniforms mirrored = view;
    if (plane) {
        const float side = view.eye.y >= *plane ? 1.0f : -1.0f;
        // Reflects the camera across the plane: with the plane at 9.1 an eye at 12 moves to 6.2.
        // The heights of forward and up change sign, and `right` needs no change because it is
        // level. The mirrored basis has the opposite handedness.
        mirrored.eye.y = 2.0f * *plane - view.eye.y;
        mirrored.forward.y = -view.forward.y;
        mirrored.cameraUp.y = -view.cameraUp.y;
        // The 1 in y marks this copy as the mirrored one, and z tells on which side of the plane
        // the real eye stands, 1 when it is on or above it.
        mirrored.waterPlane = {*plane, 1.0f, side, 0.0f};
    }

    // 1. Sky (style 15's clouds; a no-op for the others): only what the view
    // and its mirror in the water can read is integrated.
    const auto skyView = [](const ProceduralViewUniforms& v) {
        return VolumetricSkyField::View{v.forward, v.right, v.cameraUp, v.forward.w, v.right.w};
    };
    const VolumetricSkyField::View skyViews[2] = {skyView(view), skyView(mirrored)};
    skyField_->encode(false, commandBuffer, Float4{view.eye.x, view.eye.y, view.eye.z, 0.0f}, state_.phase,
                      Float4{view.sun.x, view.sun.y, view.sun.z, 0.0f}, std::span(skyViews, plane ? 2 : 1));

    // 2-3. Sun shadow and water reflection, each drawing only what it can show.
    // The economy tier draws what its pixels (or the sun's texels) cannot
    // tell from its coarse forms in those: far chunks, nearer plants and
    // translucent parts, whose cells may cover a few pixels, and the casters.
    ProceduralPassCulling::CoarseViews coarse;
    if (quality() == VisualQualityTier::economy)
        coarse = {sceneSize[1], plane ? reflectionSize(*target)[1] : 0u, true};
    // Has to precede the shadow, the reflection and the main pass, which all take their draw lists
    // from culling_. In the economy tier the pixel heights in `coarse` are those actually drawn
    // at, with 0 where there is no reflection.
    culling_->update(view, plane ? &mirrored : nullptr, boundDisplacements(), shadowTexture_->width(), coarse);
    encodeShadow(commandBuffer, view);
    if (plane) encodeReflection(commandBuffer, mirrored, *target);

    // 4. The scene's colour (the target itself unless the tier reduces the
    // scene) and depth.
    sceneReduced_ = sceneSize[0] != target->width() || sceneSize[1] != target->height();
    if (sceneReduced_) ensureReducedScene(sceneSize[0], sceneSize[1]);
    // For an owner that reads it, the reduced scene is the frame's picture,
    // its particles drawn into it; otherwise the upsample brings it up and
    // draws the particles at the target's size.
    pictureHandedOver_ = false;
    // Three things have to hold: the scene is reduced, the owner takes the picture as it is, and
    // the style's particles can be drawn at the reduced size. If the scene is reduced but one of
    // the others fails, the picture is upsampled into the target.
    const bool handOver = sceneReduced_ && acceptsOwnPicture() && particlesDrawnReduced(style_);
    const bool overReducedScene = sceneReduced_ && !handOver;
    const std::shared_ptr<gpu::Texture>& scene = sceneReduced_ ? reducedScene_ : target;
    const bool interpolating = input.rendering.frameInterpolation.value_or(false);
    ensureSceneDepth(*scene, interpolating);
    const bool volume = hasVolumePass(style_);

    // 5. The main pass.
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = scene;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = sceneDepth_;
    pass.depthAttachment.loadAction = gpu::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    // Depth outlives the pass only when something needs it later: the layers, the volume march,
    // the particles over a reduced scene or frame interpolation.
    pass.depthAttachment.storeAction =
        layered_ || volume || interpolating || sceneReduced_ ? gpu::StoreAction::store : gpu::StoreAction::dontCare;
    {
        auto encoder = openRender(commandBuffer, pass, title_, "procedural spatial world");
        bindWorldResources(encoder, view, false);
        encoder.setDepthStencilState(pipelines_->depthState);
        drawSolid(encoder, pipelines_->plainGeometry, pipelines_->geometry, culling_->mainDraws(false),
                  culling_->mainDraws(true));
        encoder.setDepthStencilState(pipelines_->transparentDepth);
        encoder.setRenderPipelineState(pipelines_->surface);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        // The water with the pipeline built for its light alone, the other
        // parts with the style's; switched where the parts change between them.
        const auto& water = pipelines_->water ? pipelines_->water : pipelines_->translucent;
        // Style 20's water is drawn under the depth state of the solid parts and nearest first, so
        // where sheets overlap the nearer one is in place before the farther one is tested. The
        // loop after it leaves this water out.
        if (style_ == 20) {
            encoder.setRenderPipelineState(water);
            encoder.setDepthStencilState(pipelines_->depthState);
            sortParts(view.eye, view.forward, true);
            for (const PWMeshRange& part : sorted_)
                if (part.material == 2 && culling_->mainShows(part.start))
                    drawRange(encoder, culling_->mainPart(part.start, part.count));
        }
        encoder.setDepthStencilState(pipelines_->transparentDepth);
        sortParts(view.eye, view.forward, false);
        // Where layers exist the water is drawn by encodeTransparencyLayers instead, and in style
        // 20 it has been drawn just above; either way it must not be drawn twice.
        const bool skipWater = style_ == 20 || layered_;
        const gpu::RenderPipelineState* bound = nullptr;
        for (const PWMeshRange& part : sorted_) {
            const int64_t m = part.material;
            // Materials 4 and 8 belong to the layers. Of the translucent parts, 6 and 11 are drawn
            // in the reflection but not in the main view.
            if (m == 4 || m == 6 || m == 8 || m == 11 || (m == 2 && skipWater)) continue;
            if (!culling_->mainShows(part.start)) continue;
            const auto& pipeline = m == 2 ? water : pipelines_->translucent;
            if (pipeline.get() != bound) {
                encoder.setRenderPipelineState(pipeline);
                bound = pipeline.get();
            }
            drawRange(encoder, culling_->mainPart(part.start, part.count));
        }
        // With no volume and no layers in between, the particles can join this pass, which saves
        // loading the target again. Over a reduced scene the pass has to end first, because the
        // upsampling pass samples its colour and depth.
        if (!layered_ && !volume) {
            if (!overReducedScene) drawParticles(encoder, pipelines_->particles);
            encoder.endEncoding();
            if (overReducedScene) encodeParticlesOverReducedScene(commandBuffer, view, target);
            pictureHandedOver_ = handOver;
            return;
        }
        encoder.endEncoding();
    }

    // 6. Volume march, stopped at the scene's depth, through the volume's
    // light worked out once per texel: a few thousand texels lit once where
    // every pixel's samples lit the density and its gradient again. The
    // economy tier marches a reduced target and upsamples it ("depth-clamped
    // volume upsample"), over its reduced scene too; the others march every
    // pixel of the scene.
    if (volume) encodeVolume(commandBuffer, view, scene);

    // 7. Transparency layers.
    encodeTransparencyLayers(view, scene, sceneDepth_, false, commandBuffer);

    // 8. Particles.
    if (overReducedScene) {
        encodeParticlesOverReducedScene(commandBuffer, view, target);
        return;
    }
    gpu::RenderPassDescriptor particlePass;
    particlePass.colorAttachments[0].texture = scene;
    particlePass.colorAttachments[0].loadAction = gpu::LoadAction::load;
    particlePass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    particlePass.depthAttachment.texture = sceneDepth_;
    particlePass.depthAttachment.loadAction = gpu::LoadAction::load;
    particlePass.depthAttachment.storeAction = interpolating ? gpu::StoreAction::store : gpu::StoreAction::dontCare;
    auto encoder = openRender(commandBuffer, particlePass, "spatial particles", "spatial particles");
    bindWorldResources(encoder, view, false);
    encoder.setDepthStencilState(pipelines_->transparentDepth);
    drawParticles(encoder, pipelines_->particles);
    encoder.endEncoding();
    // Set only after all passes are recorded, so a throw on the way leaves the flag false.
    pictureHandedOver_ = handOver;
}

void ProceduralWorldBackend::ensureReducedScene(uint32_t width, uint32_t height)
{
    if (sameSize(reducedScene_, width, height)) return;
    reducedScene_ = nullptr;
    reducedScene_ = makeTarget(device(), gpu::PixelFormat::rgba16Float, width, height,
                               gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget,
                               systemID().rawValue() + ": reduced scene");
    if (!reducedScene_) throw GeneratedVisualBackendError::resourceAllocation("reduced scene");
}

void ProceduralWorldBackend::encodeParticlesOverReducedScene(gpu::CommandBuffer& commandBuffer,
                                                             const ProceduralViewUniforms& view,
                                                             const std::shared_ptr<gpu::Texture>& target)
{
    auto encoder = drawFullScreen(commandBuffer, target, pipelines_->sceneUpsample, reducedScene_,
                                  "spatial scene upsample", "spatial scene upsample");

    // The particles at the target's size, where a rain streak a pixel across
    // or less would break into dashes in the reduced scene; the scene's
    // reduced depth hides them in the fragment stage.
    bindWorldResources(encoder, view, false);
    // Only the fragment stage gets the target's size in lane 4; the vertex stage keeps the block
    // with the scene's reduced size that bindWorldResources has just bound. The change is made on
    // a copy, as frameUniforms_ serves the other passes.
    ProceduralFrameUniforms full = frameUniforms_;
    full.lanes[4].x = float(target->width());
    full.lanes[4].y = float(target->height());
    encoder.setBytes(&full, sizeof full, gpu::fragmentBinding(frameSlot));
    encoder.setTexture(sceneDepth_, gpu::fragmentBinding(5));
    drawParticles(encoder, pipelines_->particlesOverReducedScene);
    encoder.endEncoding();
}

std::array<uint32_t, 2> ProceduralWorldBackend::sceneSizeFor(VisualQualityTier tier, uint32_t width, uint32_t height,
                                                             bool interpolating)
{
    if (tier != VisualQualityTier::economy || interpolating) return {width, height};
    return reducedSceneSize(width, height);
}

uint32_t ProceduralWorldBackend::layerScale() const
{
    // The layers of a reduced scene keep that scene's size; reducing them again would multiply the
    // two factors.
    return sceneReduced_ ? 1 : layerReduction(quality());
}

bool ProceduralWorldBackend::particlesDrawnReduced(int style)
{
    // For these four styles a reduced scene is not handed over; it is upsampled and the particles
    // are drawn at the target's size.
    return style != 2 && style != 19 && style != 7 && style != 21;
}

uint32_t ProceduralWorldBackend::volumeReduction(VisualQualityTier tier)
{
    return tier == VisualQualityTier::economy ? economyVolumeReduction : 1;
}

uint32_t ProceduralWorldBackend::reflectionReduction(VisualQualityTier tier)
{
    return tier == VisualQualityTier::economy ? economyReflectionReduction : 1;
}

uint32_t ProceduralWorldBackend::layerReduction(VisualQualityTier tier)
{
    return tier == VisualQualityTier::economy ? economyLayerReduction : 1;
}

void ProceduralWorldBackend::ensureReducedVolume(const gpu::Texture& target)
{
    const uint32_t reduction = volumeReduction(quality());
    // Rounds up, so a partial texel still covers the last column: a width of 1001 with a reduction
    // of 2 gives 501, not 500.
    const uint32_t width = (target.width() + reduction - 1) / reduction;
    const uint32_t height = (target.height() + reduction - 1) / reduction;
    if (sameSize(reducedVolume_, width, height) && sameSize(reducedStop_, width, height)) return;
    const uint32_t usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
    reducedVolume_ = makeTarget(device(), gpu::PixelFormat::rgba16Float, width, height, usage,
                                systemID().rawValue() + ": reduced volume");
    reducedStop_ = makeTarget(device(), gpu::PixelFormat::r16Float, width, height, usage,
                              systemID().rawValue() + ": reduced volume depth");
    if (!reducedVolume_ || !reducedStop_) {
        reducedVolume_ = nullptr;
        reducedStop_ = nullptr;
        throw GeneratedVisualBackendError::resourceAllocation("reduced volume");
    }
}

void ProceduralWorldBackend::encodeVolume(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                                          const std::shared_ptr<gpu::Texture>& target)
{
    // The light has to be worked out first, as the march samples litVolume_.
    encodeVolumeLight(commandBuffer, view);
    const bool reduced = volumeReduction(quality()) > 1;
    if (reduced) ensureReducedVolume(*target);

    // Over the scene, or into the reduced targets, every pixel of which the
    // reduced march writes.
    gpu::RenderPassDescriptor march;
    march.colorAttachments[0].texture = reduced ? reducedVolume_ : target;
    // The direct march goes over the scene, so the scene must be loaded; the reduced march
    // replaces every texel, so old contents do not matter. Neither has a depth attachment:
    // sceneDepth_ is sampled in the shader, and a texture should not be attached and sampled in
    // one pass.
    march.colorAttachments[0].loadAction = reduced ? gpu::LoadAction::dontCare : gpu::LoadAction::load;
    march.colorAttachments[0].storeAction = gpu::StoreAction::store;
    if (reduced) {
        march.colorAttachments[1].texture = reducedStop_;
        march.colorAttachments[1].loadAction = gpu::LoadAction::dontCare;
        march.colorAttachments[1].storeAction = gpu::StoreAction::store;
    }
    {
        auto encoder = openRender(commandBuffer, march, "depth-clamped volume", "depth-clamped volume");
        bindWorldResources(encoder, view, false);
        encoder.setTexture(sceneDepth_, gpu::fragmentBinding(5));
        encoder.setTexture(litVolume_, gpu::fragmentBinding(litVolumeSlot));
        encoder.setRenderPipelineState(reduced ? pipelines_->volumeReduced : pipelines_->volume);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
    }
    if (!reduced) return;

    gpu::RenderPassDescriptor upsample;
    upsample.colorAttachments[0].texture = target;
    upsample.colorAttachments[0].loadAction = gpu::LoadAction::load;
    upsample.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto encoder = openRender(commandBuffer, upsample, "depth-clamped volume upsample", "depth-clamped volume");
    encoder.setRenderPipelineState(pipelines_->volumeUpsample);
    encoder.setBytes(&view, sizeof view, gpu::fragmentBinding(viewSlot));
    encoder.setTexture(reducedVolume_, gpu::fragmentBinding(0));
    encoder.setTexture(reducedStop_, gpu::fragmentBinding(1));
    encoder.setTexture(sceneDepth_, gpu::fragmentBinding(5));
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

void ProceduralWorldBackend::encodeVolumeLight(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view)
{
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Light the transported volume");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation("volume light");
    }
    encoder.setComputePipelineState(pipelines_->volumeLight);
    encoder.setBytes(&frameUniforms_, sizeof frameUniforms_, frameSlot);
    encoder.setBytes(&view, sizeof view, viewSlot);
    encoder.setTexture(hybrid_->currentDensity(), 0);
    encoder.setTexture(hybrid_->densityGradient() ? hybrid_->densityGradient() : hybrid_->densityFallback(), 1);
    encoder.setImage(litVolume_, 2, gpu::ImageAccess::write);
    encoder.dispatchThreadsCompatibly({litVolume_->width(), litVolume_->height(), litVolume_->depth()}, {4, 4, 4});
    // Without the barrier the march could sample texels whose new light is not yet visible to it.
    encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    encoder.endEncoding();
}

uint32_t ProceduralWorldBackend::layeredMaterials(bool mainView) const
{
    // Style 20 draws its water over the scene, the reflection its water not at all.
    const bool water = mainView && style_ != 20;
    // One bit per material: 16 for 4, 256 for 8 and 4 for 2, so 276 in the main view with water
    // and 272 without. The same mask bounds the resolve and selects the parts drawn, which keeps
    // the two in step.
    return 1u << 4 | 1u << 8 | (water ? 1u << 2 : 0u);
}

// Blends the layered parts without sorting them. They are drawn into an accumulation and a
// revealage target, against the scene's depth or a reduced copy of it, and a final pass resolves
// both over `color`. It runs for the reflection, where there is one, and then for the main view,
// each time with that view's own block.
void ProceduralWorldBackend::encodeTransparencyLayers(const ProceduralViewUniforms& view,
                                                      const std::shared_ptr<gpu::Texture>& color,
                                                      const std::shared_ptr<gpu::Texture>& depth, bool reflection,
                                                      gpu::CommandBuffer& commandBuffer)
{
    if (!layered_) return;
    // Separate targets for the two views, whose sizes usually differ; a shared set would then be
    // made anew twice a frame.
    LayerTargets& targets = transparencyTargets_[reflection ? 1 : 0];
    const uint32_t reduction = reflection ? 1 : layerScale();
    const uint32_t width = (color->width() + reduction - 1) / reduction;
    const uint32_t height = (color->height() + reduction - 1) / reduction;
    // The revealage target is not tested because it is made together with the accumulation. A
    // depth target has to exist just when the layers are reduced, so a change in that also remakes
    // the set at an unchanged size.
    if (!sameSize(targets.accumulation, width, height) || (reduction > 1) != (targets.depth != nullptr)) {
        const std::string key = systemID().rawValue() + (reflection ? ": reflection " : ": main ");
        const uint32_t usage = gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget;
        targets.accumulation = makeTarget(device(), gpu::PixelFormat::rgba16Float, width, height, usage,
                                          key + "transparency accumulation");
        targets.revealage =
            makeTarget(device(), gpu::PixelFormat::r16Float, width, height, usage, key + "transparency revealage");
        targets.depth = reduction > 1 ? makeTarget(device(), gpu::PixelFormat::depth32Float, width, height,
                                                   gpu::textureUsageRenderTarget, key + "transparency depth")
                                      : nullptr;
        if (!targets.accumulation || !targets.revealage || (reduction > 1 && !targets.depth)) {
            targets = {};
            throw GeneratedVisualBackendError::resourceAllocation("transparency layers");
        }
    }

    // The pixels the main view's layers can reach, which its resolve and the
    // reduced layers' depth are bounded to.
    const gpu::ScissorRect extent =
        reflection ? gpu::ScissorRect{0, 0, color->width(), color->height()}
                   : culling_->mainExtent(layeredMaterials(true), view, color->width(), color->height());
    if (!reflection) layerExtent_ = extent;

    // The reduced layers test against the scene's depth at their own size,
    // over the texels that hold any pixel of the extent.
    if (targets.depth && extent.width > 0 && extent.height > 0) {
        gpu::RenderPassDescriptor reduce;
        reduce.depthAttachment.texture = targets.depth;
        // Only the scissored texels are written and the others stay undefined, so mainExtent has
        // to enclose every layered part that is drawn. An empty extent skips the pass.
        reduce.depthAttachment.loadAction = gpu::LoadAction::dontCare;
        reduce.depthAttachment.storeAction = gpu::StoreAction::store;
        auto encoder = openRender(commandBuffer, reduce, "transparent layer depth", "continuous transparent layers");
        encoder.setRenderPipelineState(pipelines_->transparencyDepth);
        encoder.setDepthStencilState(pipelines_->replacedDepth);
        encoder.setTexture(depth, gpu::fragmentBinding(5));
        // Start rounds down and end rounds up. Pixels 5 to 10 with a reduction of 4 give x = 1 and
        // an end of (5 + 6 + 3) / 4 = 3, so texels 1 and 2, which cover pixels 4 to 11.
        const uint32_t x = extent.x / reduction, y = extent.y / reduction;
        encoder.setScissorRect({x, y, std::min(width, (extent.x + extent.width + reduction - 1) / reduction) - x,
                                std::min(height, (extent.y + extent.height + reduction - 1) / reduction) - y});
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
    }

    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = targets.accumulation;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    // 0 here and 1 in the revealage below are the values of a pixel no layer has touched: nothing
    // gathered, and the background fully visible.
    pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    pass.colorAttachments[1].texture = targets.revealage;
    pass.colorAttachments[1].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[1].clearColor = {1, 0, 0, 0};
    pass.colorAttachments[1].storeAction = gpu::StoreAction::store;
    pass.depthAttachment.texture = targets.depth ? targets.depth : depth;
    pass.depthAttachment.loadAction = gpu::LoadAction::load;
    // A reduced depth is remade when next needed and can go, but without it this is the depth
    // passed in, which the particle pass may still need.
    pass.depthAttachment.storeAction = targets.depth ? gpu::StoreAction::dontCare : gpu::StoreAction::store;
    {
        auto encoder = openRender(commandBuffer, pass, "continuous transparent layers", "continuous transparent layers");
        bindWorldResources(encoder, view, reflection);
        if (reduction > 1) {
            // The water's screen-aligned reflection tap reads the target's size from lane 4.
            ProceduralFrameUniforms reduced = frameUniforms_;
            reduced.lanes[4].x = float(width);
            reduced.lanes[4].y = float(height);
            for (const uint32_t stage : {gpu::vertexBinding(0), gpu::fragmentBinding(0)})
                encoder.setBytes(&reduced, sizeof reduced, stage + frameSlot);
        }
        encoder.setDepthStencilState(pipelines_->transparentDepth);
        // Each material with the pipeline built for its light alone, switched
        // where the parts change material.
        const uint32_t materials = layeredMaterials(!reflection);
        int64_t bound = -1;
        for (const PWMeshRange& part : sceneMesh_->translucentParts()) {
            // The range test comes before the shift, because shifting a 32-bit value by 32 or
            // more, or by a negative count, is undefined.
            if (part.material < 0 || part.material > 31 || ((materials >> part.material) & 1u) == 0) continue;
            if (!(reflection ? culling_->reflectionShows(part.start) : culling_->mainShows(part.start))) continue;
            if (part.material != bound) {
                const auto pipeline = pipelines_->layers(part.material);
                if (!pipeline) continue;
                encoder.setRenderPipelineState(pipeline);
                bound = part.material;
            }
            drawRange(encoder, reflection ? culling_->reflectionPart(part.start, part.count)
                                          : culling_->mainPart(part.start, part.count));
        }
        encoder.endEncoding();
    }

    gpu::RenderPassDescriptor resolve;
    resolve.colorAttachments[0].texture = color;
    resolve.colorAttachments[0].loadAction = gpu::LoadAction::load;
    resolve.colorAttachments[0].storeAction = gpu::StoreAction::store;
    auto encoder = openRender(commandBuffer, resolve, "transparent layer resolve", "transparent layer resolve");
    encoder.setRenderPipelineState(reduction > 1 ? pipelines_->transparencyReducedResolve
                                                 : pipelines_->transparencyResolve);
    encoder.setTexture(targets.accumulation, gpu::fragmentBinding(0));
    encoder.setTexture(targets.revealage, gpu::fragmentBinding(1));
    // The main view's resolve covers only the pixels its layers can reach:
    // threads and rings often cover a quarter of the view, and every pixel
    // of a full-screen resolve pays for its reads and blend.
    if (extent.width > 0 && extent.height > 0) {
        // With an empty extent the pass is opened and ended without a draw, and load and store
        // leave the picture as it was.
        encoder.setScissorRect(extent);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }
    encoder.endEncoding();
}

} // namespace velorama
