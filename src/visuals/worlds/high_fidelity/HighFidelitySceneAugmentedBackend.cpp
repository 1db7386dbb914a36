/*
 * Wraps a base backend and adds a simulated light volume and material field to its picture. Each
 * encode lets the base draw first, into the target or into a texture of its own, then fades the
 * drives, uploads the music forces, records the compute passes and, unless the frame is simulation
 * only, draws the composite. Volume and material each live in a pair of resources that swap roles
 * through a read index, which carries their state from frame to frame. resetState restarts that
 * state; trigger raises the drives that encode lets fade.
 */
#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"

#include "model/catalog/VisualSystemCatalog.h"
#include "model/performance/MonotoneCurve.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/high_fidelity/HighFidelityComputeEncoding.h"
#include "visuals/worlds/high_fidelity/HighFidelityTextures.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/worlds/high_fidelity/HighFidelityAugmentationPipelines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace velorama {

namespace {

constexpr std::string_view olderPrefix = "local.velorama.visual.";
constexpr std::string_view newerPrefix = "local.tolvik.velorama.visual.";
// Size of one cell in the material buffers: a 96 × 54 surface has 5184 cells and takes 248832
// bytes per buffer.
constexpr size_t materialCellBytes = 48;
// Caps the frame's step twice, when encode takes it in and again after makeUniforms has scaled it
// by the motion, so a stall cannot throw the simulation far ahead.
constexpr float maximumStep = 0.05f;
// Everything a later pass reads of an earlier one: storage buffers, images and sampled textures.
constexpr uint32_t dependentReads = gpu::barrierShaderStorage | gpu::barrierShaderImage | gpu::barrierTextureFetch;
// Where the volume transport, compiled to read the force bus as uniforms, finds it.
constexpr uint32_t forceRecordUniforms = 2;

// The three looks with a material field of their own: their composite reads
// the field, and their accents read the base picture.
constexpr int winterStyle = 7, moltenStyle = 18, tidalStyle = 19;
bool hasMaterialLook(int style) { return style == winterStyle || style == moltenStyle || style == tidalStyle; }

// One row per supported world: which of the two prefixes precedes its slug, and the style number
// that picks its pipelines and reaches the shaders in the uniforms.
struct StyledWorld {
    std::string_view slug;
    bool older;
    int style;
};

// The single source for supportedSystems and sceneStyle. A world missing here is not reported as
// supported and gets the fallback style.
constexpr StyledWorld styledWorlds[] = {
    {"geometry", true, 11},          {"feedback-bloom", true, 9},       {"laser-cathedral", true, 10},
    {"particle-weather-god", true, 3}, {"vector-odyssey", true, 12},    {"electric-veins", true, 6},
    {"event-horizon", true, 5},      {"electrical-storm", false, 13},   {"singularity-bloom", false, 14},
    {"abyssal-crown", false, 15},    {"helios-dynamo", false, 17},      {"tidal-horizon", false, tidalStyle},
    {"chromatic-salute", false, 20}, {"molten-overhang", false, moltenStyle},    {"ember-celebration", false, 8},
    {"luminous-silk", false, 2},     {"winter-wonderland", false, winterStyle},
};

// Builds a new string on each call, which is why sceneStyle compares lengths before it calls this.
std::string identifierOf(const StyledWorld& world)
{
    return std::string(world.older ? olderPrefix : newerPrefix) + std::string(world.slug);
}

// The slug of a newer-prefixed world, or empty.
std::string_view newerSlug(const VisualSystemID& world)
{
    // The result is a view and not a copy, so it must not outlive the identifier.
    const std::string_view raw = world.rawValue();
    return raw.starts_with(newerPrefix) ? raw.substr(newerPrefix.size()) : std::string_view{};
}

// Looked up by comparison rather than the map's find, which would first copy
// the name into a key: "snowAccumulation" is too long to stay off the heap,
// and a frame allocates nothing. A world has a handful of parameters.
float parameter(const std::map<std::string, double>& parameters, std::string_view name, float fallback)
{
    // A value that is not finite gives the fallback as well, so no NaN from the parameters reaches
    // the uniforms.
    for (const auto& [key, value] : parameters)
        if (key == name) return std::isfinite(value) ? float(value) : fallback;
    return fallback;
}

float atmosphereLevel(const VisualFrameInput& input)
{
    switch (input.rendering.atmosphere) {
    case RenderDetail::low: return 1.0f;
    case RenderDetail::medium: return 2.0f;
    case RenderDetail::high: return 3.0f;
    case RenderDetail::full: return 4.0f;
    }
    // A value outside the four details counts as full.
    return 4.0f;
}

// Turns a failed allocation into null, so the constructor can check its resources together and
// report them with one kind of error.
std::shared_ptr<gpu::Buffer> makeBuffer(gpu::Device& device, size_t length, gpu::StorageMode mode, const char* label)
{
    try {
        return device.makeBuffer(length, mode, nullptr, label);
    } catch (const std::exception&) {
        return nullptr;
    }
}

using highFidelityCompute::lineGroup;
using highFidelityTextures::makeImage;
using highFidelityTextures::makeVolume;
using highFidelityCompute::openCompute;

// Ends a compute pass. The barrier has to be recorded while the encoder is still open; it makes
// the pass's writes visible to the later passes that read them.
void finish(gpu::ComputeCommandEncoder& encoder)
{
    encoder.memoryBarrier(dependentReads);
    encoder.endEncoding();
}

} // namespace

const std::set<VisualSystemID>& HighFidelitySceneAugmentedBackend::supportedSystems()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::set<VisualSystemID> worlds = [] {
        std::set<VisualSystemID> made;
        for (const auto& world : styledWorlds) made.insert(VisualSystemID(identifierOf(world)));
        return made;
    }();
    return worlds;
}

int HighFidelitySceneAugmentedBackend::sceneStyle(const VisualSystemID& world)
{
    // The length is compared first, so the full identifier is built only for rows that could
    // match.
    for (const auto& styled : styledWorlds)
        if (world.rawValue().size() == (styled.older ? olderPrefix : newerPrefix).size() + styled.slug.size() &&
            world.rawValue() == identifierOf(styled))
            return styled.style;
    // An unknown world is no error: it gets style 2, the same as luminous-silk.
    return 2;
}

bool HighFidelitySceneAugmentedBackend::readsBasePicture(int style) { return hasMaterialLook(style); }

// The four components carry different parameters depending on the world. The three looks with a
// material field fill them from their own parameters, the others from the general ones; an
// older-prefixed world has an empty slug here and so takes the general set.
Float4 HighFidelitySceneAugmentedBackend::materialVector(const VisualSystemID& world,
                                                         const std::map<std::string, double>& parameters, Float4 bands)
{
    const std::string_view slug = newerSlug(world);
    if (slug == "molten-overhang")
        return {parameter(parameters, "flowVolume", 0.72f), 0.04f, parameter(parameters, "viscosity", 0.74f),
                parameter(parameters, "cooling", 0.56f)};
    // The third component follows the first audio band: at 0.5 it is 0.16 + 0.06 = 0.22. The other
    // worlds' vectors do not depend on the bands.
    if (slug == "winter-wonderland")
        return {0.18f, parameter(parameters, "snowAccumulation", 0.72f), 0.16f + 0.12f * bands.x,
                parameter(parameters, "moonlight", 0.68f)};
    if (slug == "tidal-horizon")
        return {parameter(parameters, "waveScale", 0.62f), 0.01f, 0.06f, parameter(parameters, "sunGlow", 0.68f)};
    return {parameter(parameters, "intensity", 0.78f), parameter(parameters, "impact", 0.65f),
            parameter(parameters, "glow", 0.62f), parameter(parameters, "trails", 0.42f)};
}

// Makes all the pipelines and fixed-size resources up front or throws. Their sizes follow from the
// settings alone; the quality tier matters later, when prepareFrameTextures sizes the gathered
// light.
HighFidelitySceneAugmentedBackend::HighFidelitySceneAugmentedBackend(gpu::Device& device,
                                                                     std::unique_ptr<GeneratedVisualBackend> base,
                                                                     VisualSystemID world, VisualQualityTier quality,
                                                                     const std::optional<RenderSceneSettings>& settings,
                                                                     const Clock& clock)
    : GeneratedVisualBackend(device, std::move(world), quality, clock), base_(std::move(base)),
      budget_(HighFidelityQualityBudget::sceneAugmentation(settings))
{
    // Reset, trigger and encode use the base without checking it, so a null one has to stop here.
    if (!base_) throw std::invalid_argument("an augmented world needs a base backend");
    // The world argument has been moved into the base class by now, so the identifier is read back
    // through systemID.
    style_ = sceneStyle(systemID());
    readsBase_ = readsBasePicture(style_);
    // The composite reads the material only for these three looks: the others' stays as initialized, without glow.
    transportsMaterial_ = hasMaterialLook(style_);
    // Joined once here, so that a frame does not build the string.
    compositeLabel_ = "Enhance " + systemID().rawValue();

    // The set is local and ends with the constructor; the backend keeps just the five pipelines it
    // binds.
    HighFidelityAugmentationPipelines pipelines(device, style_);
    volumeUpdate_ = pipelines.volumeUpdate;
    surfaceInitialize_ = pipelines.surfaceInitialize;
    surfaceUpdate_ = pipelines.surfaceUpdate;
    composite_ = pipelines.composite;
    light_ = pipelines.light;

    const char* volumeLabels[2] = {"Legacy enhancement volume A", "Legacy enhancement volume B"};
    const char* velocityLabels[2] = {"Scene augmentation velocity A", "Scene augmentation velocity B"};
    // Two of each, because the transport samples the previous state while it writes the next one.
    for (size_t i = 0; i < 2; ++i) {
        volumeTextures_[i] = makeVolume(device, budget_.volumeSize, volumeLabels[i]);
        volumeVelocityTextures_[i] = makeVolume(device, budget_.volumeSize, velocityLabels[i]);
    }
    // Holds the place of the force bus until encode swaps in the frame's own upload, which happens
    // before a pass binds it.
    actuatorBuffer_ = makeBuffer(device, HighFidelityForceBus::byteCount, gpu::StorageMode::shared, "");
    const bool volumesMade = std::all_of(volumeTextures_.begin(), volumeTextures_.end(), [](auto& t) { return bool(t); }) &&
                             std::all_of(volumeVelocityTextures_.begin(), volumeVelocityTextures_.end(),
                                         [](auto& t) { return bool(t); });
    if (!volumesMade || !actuatorBuffer_)
        throw GeneratedVisualBackendError::resourceAllocation("legacy high-fidelity enhancement resources");

    // The signs are tested before the conversion to size_t, where a negative size would become a
    // huge one. The builtin stores the product and returns true on overflow, so the size is used
    // only if both products fit.
    size_t cells = 0, bytes = 0;
    const bool sized = budget_.surfaceSize[0] > 0 && budget_.surfaceSize[1] > 0 &&
                       !__builtin_mul_overflow(size_t(budget_.surfaceSize[0]), size_t(budget_.surfaceSize[1]), &cells) &&
                       !__builtin_mul_overflow(cells, materialCellBytes, &bytes);
    if (!sized) throw GeneratedVisualBackendError::resourceAllocation("scene augmentation material fields");
    materialFieldBytes_ = bytes;
    // Private memory is not filled from here: the first buffer gets its contents from the
    // initialization pass, the second from the first transport.
    materialBuffers_[0] = makeBuffer(device, bytes, gpu::StorageMode::private_, "Scene augmentation material A");
    materialBuffers_[1] = makeBuffer(device, bytes, gpu::StorageMode::private_, "Scene augmentation material B");
    // One texel per material cell; the light pass fills it from the current buffer and the
    // composite samples it.
    materialStateTexture_ = makeImage(device, gpu::PixelFormat::rgba32Float, uint32_t(budget_.surfaceSize[0]),
                                      uint32_t(budget_.surfaceSize[1]), "Scene augmentation material state");
    if (!materialBuffers_[0] || !materialBuffers_[1] || !materialStateTexture_)
        throw GeneratedVisualBackendError::resourceAllocation("scene augmentation material fields");
}

HighFidelitySceneAugmentedBackend::~HighFidelitySceneAugmentedBackend() = default;

// Clears no GPU memory. The flags make the next frames ignore the old contents: the volume is
// marked invalid for the shaders, and the material is initialized again by the next encode. The
// read index must return to 0 along with the material flag, since the initialization writes buffer
// 0.
void HighFidelitySceneAugmentedBackend::resetState(uint64_t seed)
{
    base_->reset(seed);
    volumeReadIndex_ = 0;
    volumeValid_ = false;
    materialReadIndex_ = 0;
    materialNeedsInitialization_ = true;
    elapsed_ = 0.0f;
    buildDrive_ = impactDrive_ = releaseDrive_ = 0.0f;
}

// Passes the cue to the base as well. Taking the maximum lifts a faded drive back to 1, say from
// 0.4, without letting repeated cues add up, so a drive stays between 0 and 1. Impact and release
// share one drive, and peak raises the third.
void HighFidelitySceneAugmentedBackend::trigger(PerformanceArcState cue)
{
    base_->trigger(cue);
    switch (cue) {
    case PerformanceArcState::preDrop: buildDrive_ = std::max(buildDrive_, 1.0f); break;
    case PerformanceArcState::impact:
    case PerformanceArcState::release: impactDrive_ = std::max(impactDrive_, 1.0f); break;
    case PerformanceArcState::peak: releaseDrive_ = std::max(releaseDrive_, 1.0f); break;
    default: break;
    }
}

// Reads the clock, drives and volume flag as they stand, so encode must update the time and fade
// the drives before the call.
HighFidelityUniforms HighFidelitySceneAugmentedBackend::makeUniforms(const VisualFrameInput& input, uint32_t width,
                                                                     uint32_t height, Float4 bands, Float4 pulses,
                                                                     float level, float dt) const
{
    const float curve = sampleMonotoneCurve({0.35f, 1.0f, 2.0f, 2.5f, 3.0f}, input.sceneMotion);
    // The surge multiplies the step by 1 at rest, 3 at a half and 5 from 1 upwards.
    const float surge = input.motionSurge <= 0.0f ? 1.0f : 1.0f + 4.0f * std::min(input.motionSurge, 1.0f);
    // A zero height counts as 1, which keeps the division finite.
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));

    HighFidelityUniforms u;
    // With a curve value of 1 and a surge factor of 3, a step of 0.016 becomes 0.048; with a
    // factor of 5 it would be 0.08 and is cut to 0.05.
    u.time = {elapsed_, std::min(maximumStep, dt * curve * surge), level, float(style_)};
    u.bands = bands;
    u.pulses = pulses;
    u.drives = {buildDrive_, impactDrive_, releaseDrive_, input.performanceArcProgress};
    // The last component tells the shaders whether the volume holds an earlier frame. The lower
    // bound on the aspect keeps its inverse finite, at most 1000, for a target without width.
    u.view = {aspect, 1.0f / std::max(aspect, 0.001f), atmosphereLevel(input), volumeValid_ ? 1.0f : 0.0f};
    u.cameraTarget = {0.0f, 0.0f, 0.0f, 0.4271f};
    u.material = materialVector(systemID(), input.parameters, bands);
    u.glowResolve = {parameter(input.parameters, "glow", 0.62f), 0.0f, 0.0f, 0.0f};
    u.eventTiming = {-1.0f, 0.0f, 0.0f, 0.0f};
    u.signatureCue = {-1.0f, 0.0f, 0.0f, 0.0f};
    const auto sx = uint32_t(budget_.surfaceSize[0]), sy = uint32_t(budget_.surfaceSize[1]);
    // The third number is the cell count, 5184 for 96 × 54.
    u.surfaceGrid = {sx, sy, sx * sy, 0};
    u.volumeGrid = {uint32_t(budget_.volumeSize[0]), uint32_t(budget_.volumeSize[1]), uint32_t(budget_.volumeSize[2]),
                    uint32_t(HighFidelityForceBus::capacity)};
    return u;
}

// Makes or remakes the textures that depend on the target, and keeps them while the size stays the
// same. Runs before the base draws, because the base may draw into one of them.
void HighFidelitySceneAugmentedBackend::prepareFrameTextures(const gpu::Texture& target)
{
    // The gathered light: a fixed grid over the volume at the economy tier, one texel per pixel above it.
    const bool economy = quality() == VisualQualityTier::economy;
    // At the economy tier the target's size plays no part, so a resize does not remake this
    // texture.
    const uint32_t lightWidth = economy ? uint32_t(budget_.volumeSize[0]) * economyLightScale : target.width();
    const uint32_t lightHeight = economy ? uint32_t(budget_.volumeSize[1]) * economyLightScale : target.height();
    if (!lightTexture_ || lightTexture_->width() != lightWidth || lightTexture_->height() != lightHeight) {
        // The old texture is let go before the new one is made, so this backend does not hold
        // both. If the creation fails the pointer stays null and the next frame tries again.
        lightTexture_.reset();
        lightTexture_ = makeImage(device(), gpu::PixelFormat::rgba16Float, lightWidth, lightHeight,
                                  "Scene augmentation gathered light");
        if (!lightTexture_) throw GeneratedVisualBackendError::resourceAllocation("legacy HDR enhancement target");
    }

    // The other looks let the base draw straight into the target and need no copy.
    if (!readsBase_) return;
    if (baseTexture_ && baseTexture_->width() == target.width() && baseTexture_->height() == target.height()) return;
    baseTexture_.reset();
    // It needs both uses: the base renders into it and the composite samples it.
    baseTexture_ = makeImage(device(), gpu::PixelFormat::rgba16Float, target.width(), target.height(),
                             "Legacy scene before high-fidelity enhancement",
                             gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget);
    if (!baseTexture_) throw GeneratedVisualBackendError::resourceAllocation("legacy HDR enhancement target");
}

void HighFidelitySceneAugmentedBackend::encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                                               gpu::CommandBuffer& commandBuffer, double time, double deltaTime)
{
    if (!target) throw GeneratedVisualBackendError::resourceAllocation("legacy HDR enhancement target");
    prepareFrameTextures(*target);
    // The base runs in simulation-only frames too. For looks that read its picture the target is
    // untouched until the composite.
    base_->encode(input, readsBase_ ? baseTexture_ : target, commandBuffer, time, deltaTime);

    // The finite test comes first because clamp would pass a NaN through. A negative step becomes
    // 0 and 0.2 becomes 0.05.
    const float dt = std::isfinite(deltaTime) ? float(std::clamp(deltaTime, 0.0, double(maximumStep))) : 0.0f;
    // A time that is not finite leaves the clock at its last value.
    elapsed_ = std::isfinite(time) ? float(time) : elapsed_;
    // Exponential fading depends on the time passed and not on the number of frames: two half
    // steps fade as much as one whole step. After 2.6 this drive is down to about 0.37; the impact
    // drive gets there in 0.66.
    buildDrive_ *= std::exp(-dt / 2.6f);
    impactDrive_ *= std::exp(-dt / 0.66f);
    releaseDrive_ *= std::exp(-dt / 3.4f);

    const auto& dynamics = input.musicalDynamics;
    const VisualAudioUniforms audio = makeVisualAudioUniforms(
        input.audio, input.parameters, VisualSystemCatalog::dynamicsTuning(systemID()), Float4(dynamics.bandDrive),
        Float4(dynamics.rhythmDrive), input.sceneMotion, clock());
    const float level = audio.activity.x;
    // Uses the clock updated above, so the forces and the uniforms share one time.
    const LocalizedMusicalForces forces =
        localizedMusicalForceActuators(input, audio.bands, audio.rhythm, level, elapsed_);

    if (!runtimeUploads_) runtimeUploads_ = std::make_unique<VisualGPUUploadPool>(device());
    // A pooled copy per frame, so a frame still on the GPU keeps its forces.
    // The bus holds zeros past its last record.
    std::shared_ptr<gpu::Buffer> bus;
    // A logic error from the pool leaves the pointer empty and is reported below as a failed
    // allocation; other exceptions pass through.
    try {
        bus = runtimeUploads_->upload(forces.bus.bytes(), HighFidelityForceBus::byteCount, commandBuffer);
    } catch (const std::logic_error&) {
    }
    if (!bus) throw GeneratedVisualBackendError::resourceAllocation("high-fidelity music forces");
    // The material and volume passes of this frame bind this buffer, so it must be in place before
    // they are recorded.
    actuatorBuffer_ = std::move(bus);

    // Taken before encodeVolume marks the volume valid, so the first frame after a reset still
    // tells the shaders that there is no history.
    const HighFidelityUniforms uniforms =
        makeUniforms(input, target->width(), target->height(), audio.bands, audio.rhythm, level, dt);

    // The flag falls after the pass has been recorded: if the recording throws, the next frame
    // initializes again.
    if (materialNeedsInitialization_) {
        encodeMaterialInitialization(commandBuffer, uniforms);
        materialNeedsInitialization_ = false;
    }
    // Comes before encodeVolume, whose light pass reads the material the transport has just
    // written.
    if (transportsMaterial_) encodeMaterialTransport(commandBuffer, uniforms);
    encodeVolume(commandBuffer, uniforms, !input.simulationOnly);
    // The fields have moved on by now, but nothing has been gathered or composited for this frame.
    if (input.simulationOnly) return;
    encodeComposite(target, commandBuffer, uniforms);
}

// Fills buffer 0 alone, the one the read index points to after a reset. For looks without
// transport it stays the current material until the next reset.
void HighFidelitySceneAugmentedBackend::encodeMaterialInitialization(gpu::CommandBuffer& commandBuffer,
                                                                     const HighFidelityUniforms& uniforms)
{
    auto encoder = openCompute(commandBuffer, "Initialize scene material field", "initialize scene material field");
    encoder.setComputePipelineState(surfaceInitialize_);
    encoder.setStorageBuffer(materialBuffers_[0], 0, materialBuffers_[0]->length(), 0);
    encoder.setBytes(&uniforms, sizeof uniforms, 1);
    const auto cells = uint32_t(budget_.surfaceSize[0]) * uint32_t(budget_.surfaceSize[1]);
    // The cells are dispatched as one line, so the group is sized along x only.
    encoder.dispatchThreadsCompatibly({cells, 1, 1}, {lineGroup(*surfaceInitialize_), 1, 1});
    finish(encoder);
}

// Advances the material by one step, reading one buffer and writing the other under this frame's
// forces.
void HighFidelitySceneAugmentedBackend::encodeMaterialTransport(gpu::CommandBuffer& commandBuffer,
                                                                const HighFidelityUniforms& uniforms)
{
    auto encoder = openCompute(commandBuffer, "Transport scene material field", "transport scene material field");
    const auto& current = materialBuffers_[size_t(materialReadIndex_)];
    const auto& next = materialBuffers_[size_t(1 - materialReadIndex_)];
    encoder.setComputePipelineState(surfaceUpdate_);
    encoder.setStorageBuffer(current, 0, current->length(), 0);
    encoder.setStorageBuffer(next, 0, next->length(), 1);
    encoder.setStorageBuffer(actuatorBuffer_, 0, actuatorBuffer_->length(), 2);
    encoder.setBytes(&uniforms, sizeof uniforms, 3);
    const auto cells = uint32_t(budget_.surfaceSize[0]) * uint32_t(budget_.surfaceSize[1]);
    encoder.dispatchThreadsCompatibly({cells, 1, 1}, {lineGroup(*surfaceUpdate_), 1, 1});
    finish(encoder);
    // Swapped last, so the light pass and the composite bind the new field, and the next frame
    // starts from it.
    materialReadIndex_ = 1 - materialReadIndex_;
}

// Advances the volume and its velocity by one step and, for a drawn frame, gathers what the
// composite samples in the same encoder.
void HighFidelitySceneAugmentedBackend::encodeVolume(gpu::CommandBuffer& commandBuffer,
                                                     const HighFidelityUniforms& uniforms, bool drawing)
{
    auto encoder = openCompute(commandBuffer, "Advect legacy enhancement volume", "legacy enhancement volume");
    const auto read = size_t(volumeReadIndex_), write = size_t(1 - volumeReadIndex_);
    encoder.setComputePipelineState(volumeUpdate_);
    encoder.setTexture(volumeTextures_[read], 0);
    encoder.setImage(volumeTextures_[write], 1, gpu::ImageAccess::write);
    encoder.setTexture(volumeVelocityTextures_[read], 2);
    encoder.setImage(volumeVelocityTextures_[write], 3, gpu::ImageAccess::write);
    // The same bus is bound twice, as a storage buffer here and as uniforms on the next line.
    encoder.setStorageBuffer(actuatorBuffer_, 0, actuatorBuffer_->length(), 0);
    encoder.setUniformBuffer(actuatorBuffer_, 0, HighFidelityForceBus::byteCount, forceRecordUniforms);
    encoder.setBytes(&uniforms, sizeof uniforms, 1);
    const auto& written = *volumeTextures_[write];
    encoder.dispatchThreadsCompatibly({written.width(), written.height(), written.depth()}, {4, 4, 4});
    // From here the index names the volume just written, which the composite binds and the next
    // frame reads. A flag still false would make the shaders treat that volume as empty history.
    volumeReadIndex_ = int(write);
    volumeValid_ = true;

    if (drawing) {
        // The composite's light, gathered from the volume just written, and the current material's state.
        encoder.memoryBarrier(dependentReads);
        // If the transport ran, its index has already flipped, so this is the newest field;
        // otherwise it is the initialized one.
        const auto& material = materialBuffers_[size_t(materialReadIndex_)];
        encoder.setComputePipelineState(light_);
        encoder.setTexture(volumeTextures_[write], 0);
        encoder.setImage(lightTexture_, 1, gpu::ImageAccess::write);
        encoder.setImage(materialStateTexture_, 2, gpu::ImageAccess::write);
        encoder.setStorageBuffer(material, 0, material->length(), 0);
        // One dispatch fills two images of different sizes, so it covers the larger extent on each
        // axis: 1920 × 1080 light and 96 × 54 state give 1920 × 1080. The kernel therefore also
        // runs at positions outside the smaller image.
        encoder.dispatchThreadsCompatibly({std::max(lightTexture_->width(), materialStateTexture_->width()),
                                           std::max(lightTexture_->height(), materialStateTexture_->height()), 1},
                                          {8, 8, 1});
    }
    // Covers both paths: the composite reads the gathered images, and the next frame's transport
    // reads the volume.
    finish(encoder);
}

// Draws the result into the target. The volume and material indices must already have moved on,
// since the bindings below rely on them to name this frame's state.
void HighFidelitySceneAugmentedBackend::encodeComposite(const std::shared_ptr<gpu::Texture>& target,
                                                        gpu::CommandBuffer& commandBuffer,
                                                        const HighFidelityUniforms& uniforms)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    // A look that does not read its base is blended onto the base the target already holds.
    pass.colorAttachments[0].loadAction = readsBase_ ? gpu::LoadAction::dontCare : gpu::LoadAction::load;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    gpu::RenderCommandEncoder encoder;
    // A failed creation leaves the encoder closed, and the check below turns that into the
    // backend's own error.
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, compositeLabel_);
    } catch (const std::exception&) {
    }
    if (!encoder.isOpen()) throw GeneratedVisualBackendError::encoderCreation("legacy high-fidelity enhancement");
    const auto& material = materialBuffers_[size_t(materialReadIndex_)];
    encoder.setRenderPipelineState(composite_);
    // A blended look has no base texture, so slot 0 stays unbound for it.
    if (readsBase_) encoder.setTexture(baseTexture_, 0);
    encoder.setTexture(volumeTextures_[size_t(volumeReadIndex_)], 1);
    encoder.setTexture(lightTexture_, 2);
    encoder.setTexture(materialStateTexture_, 3);
    encoder.setBytes(&uniforms, sizeof uniforms, 0);
    encoder.setStorageBuffer(material, 0, material->length(), 1);
    // No vertex buffer is bound: the vertex stage has only the index of the three vertices to work
    // from.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    encoder.endEncoding();
}

} // namespace velorama
