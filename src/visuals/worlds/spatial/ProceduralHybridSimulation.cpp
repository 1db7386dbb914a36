/*
 * Runs the simulated medium behind a procedural scene on the GPU: a volume, a fabric or a thermal
 * surface, chosen by style, or none. The constructor picks the grid, pipelines and textures, and
 * encode records a frame: first-use setup, up to three substeps, then the density gradients or the
 * surface export that later passes read. State lives in pairs of buffers and textures, where each
 * pass reads the current one, writes the other and flips the index. A restored snapshot waits in
 * pending_ until the next encode consumes it.
 */
#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"

#include "model/performance/MonotoneCurve.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedComputePipelines.h"
#include "visuals/worlds/high_fidelity/HighFidelityQualityBudget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace velorama {

namespace {

// Upper bound in seconds for the time a single kernel dispatch may advance, the same limit as
// proceduralStep.
constexpr float maximumStep = 1.0f / 30.0f;
// Sizes both cell buffers and the fabric multipliers, so it has to match the record the cell
// kernels read and write. A grid of 64 by 48 takes 147456 bytes per buffer.
constexpr size_t cellBytes = 48;
// Binding indices (std140 blocks and storage blocks count separately in GL).
constexpr uint32_t forceRecordsOfIntegration = 2;
// The styled volume transport's uniform block of force records, and its size in records.
constexpr uint32_t forceRecordsOfStyledTransport = 2;
constexpr size_t forceCapacity = 12;
// Everything a later pass reads of an earlier one: storage buffers, images and sampled textures.
constexpr uint32_t dependentReads = gpu::barrierShaderStorage | gpu::barrierShaderImage | gpu::barrierTextureFetch;

// A null pipeline marks a pass the style does not have, and the encode methods test the pointer
// before recording that pass.
std::shared_ptr<gpu::ComputePipelineState> pipelineIf(bool wanted, const char* name, gpu::Device& device)
{
    return wanted ? sharedComputePipeline(name, device) : nullptr;
}

// The volume transport compiled for the style, as a high-fidelity world's own
// copy is: it then reads the force records from a uniform block, which the
// software rasteriser reads once for a batch of voxels, where the shared
// kernel's storage reads (clamped to the binding, so at no fixed place) cost
// it most of the pass.
std::shared_ptr<gpu::ComputePipelineState> volumeTransportPipeline(int style, gpu::Device& device)
{
    // A negative style is raised to 0 first, as the unsigned conversion would turn it into a huge
    // number.
    return sharedComputePipeline("vrama_hf_volume_update", device, uint32_t(std::max(style, 0)));
}

// The styles whose transported volume some pass reads: the four that march it.
// Solar Filaments and Stardust Current keep a volume medium that nothing
// draws, so theirs is never transported (about 5 ms of every Stardust
// Current frame on a software rasteriser, for nothing on the screen).
bool transportedVolumeIsRead(int style) { return style == 3 || style == 13 || style == 14 || style == 24; }

// A thrown exception and a null result end in the same error, so callers have one failure to
// handle.
std::shared_ptr<gpu::Buffer> makeCells(gpu::Device& device, size_t length, const std::string& label)
{
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device.makeBuffer(length, gpu::StorageMode::private_, nullptr, label);
    } catch (const std::exception&) {
    }
    if (!buffer) throw GeneratedVisualBackendError::resourceAllocation("hybrid scene buffer");
    return buffer;
}

// Returns null on failure instead of throwing, which lets each caller name its own error. The
// depth is forced to 1 unless the texture is 3D.
std::shared_ptr<gpu::Texture> makeField(gpu::Device& device, gpu::TextureType type, std::array<uint32_t, 3> size,
                                        const std::string& label, gpu::StorageMode mode = gpu::StorageMode::private_)
{
    gpu::TextureDescriptor descriptor = gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, size[0], size[1], gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
        label);
    descriptor.textureType = type;
    descriptor.depth = type == gpu::TextureType::type3D ? size[2] : 1;
    descriptor.storageMode = mode;
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device.makeTexture(descriptor);
    } catch (const std::exception&) {
    }
    return texture;
}

gpu::ComputeCommandEncoder openCompute(gpu::CommandBuffer& commandBuffer, const char* label, const char* failure)
{
    try {
        return commandBuffer.makeComputeCommandEncoder(label);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::encoderCreation(failure);
    }
}

// Group size for the passes that run over cells as one line: a pipeline that allows 1024 threads
// gets 128, and one that reports 0 gets 1.
uint32_t lineGroup(const gpu::ComputePipelineState& pipeline)
{
    return std::clamp<uint32_t>(pipeline.maxTotalThreadsPerThreadgroup(), 1, 128);
}

// Closes a compute pass. The barrier makes its writes visible to the passes that follow; without
// it the next substep or constraint iteration could read cells or texels not yet written.
void finish(gpu::ComputeCommandEncoder& encoder)
{
    encoder.memoryBarrier(dependentReads);
    encoder.endEncoding();
}

} // namespace

// Styles 4 and 17 also count as volumes, but transportedVolumeIsRead leaves them without a
// transport or gradient pipeline, so their textures are set up and never stepped.
ProceduralHybridSimulation::Medium ProceduralHybridSimulation::mediumFor(int style)
{
    switch (style) {
    case 3: case 4: case 13: case 14: case 17: case 24: return Medium::volume;
    case 1: case 5: case 11: case 22: return Medium::fabric;
    case 9: return Medium::thermal;
    default: return Medium::none;
    }
}

float ProceduralHybridSimulation::driveCurve(float sceneMotion)
{
    return sampleMonotoneCurve({0.45f, 1.0f, 1.5f, 1.7f, 1.9f}, sceneMotion);
}

// The medium must be settled first, since the grid size, the pipelines and the allocations below
// all follow from it. Any failed allocation throws, so a finished object has all its buffers and
// fields.
ProceduralHybridSimulation::ProceduralHybridSimulation(gpu::Device& device, int style, VisualQualityTier quality)
{
    medium_ = mediumFor(style);
    const auto budget = HighFidelityQualityBudget::forQuality(quality);
    clothIterations_ = int(budget.clothIterations);
    switch (medium_) {
    case Medium::fabric:
        width_ = int(budget.clothColumns);
        height_ = int(budget.clothRows);
        break;
    case Medium::thermal:
        width_ = budget.surfaceSize[0];
        height_ = budget.surfaceSize[1];
        break;
    case Medium::volume:
        for (size_t i = 0; i < 3; ++i) {
            const auto d = uint32_t(budget.volumeSize[i]);
            // Style 14 gets one and a half times the resolution on each axis, about 3.4 times the
            // voxels. Multiplying before halving keeps the precision for odd sizes: 33 gives 49,
            // not 48.
            volumeSize_[i] = style == 14 ? 3 * d / 2 : d;
        }
        break;
    case Medium::none:
        break;
    }

    const bool cells = medium_ == Medium::fabric || medium_ == Medium::thermal;
    const bool fabric = medium_ == Medium::fabric, thermal = medium_ == Medium::thermal;
    initialize_ = fabric ? sharedComputePipeline("vrama_hf_cloth_initialize", device)
                         : pipelineIf(thermal, "vrama_hf_surface_initialize", device);
    // Stays null for a style without a medium and for a volume that nothing reads; encode then
    // skips the substeps altogether.
    update_ = thermal  ? sharedComputePipeline("vrama_hf_surface_update", device)
              : fabric ? sharedComputePipeline("vrama_hf_cloth_integrate", device)
              : medium_ == Medium::volume && transportedVolumeIsRead(style) ? volumeTransportPipeline(style, device)
                                                                             : nullptr;
    constraint_ = pipelineIf(fabric, "vrama_hf_cloth_constraint", device);
    export_ = pipelineIf(cells, "vrama_hf_bridge_export", device);
    restore_ = pipelineIf(cells, "vrama_hf_bridge_restore", device);
    volumeRestore_ = pipelineIf(medium_ == Medium::volume, "vrama_hf_bridge_volume_restore", device);
    gradientPipeline_ = pipelineIf(transportedVolumeIsRead(style), "vrama_procedural_density_gradient", device);

    // A medium without cells leaves width_ and height_ at their initial values, yet the buffers
    // and the surface are still created.
    const size_t cellLength = size_t(width_) * size_t(height_) * cellBytes;
    for (size_t i = 0; i < buffers_.size(); ++i)
        buffers_[i] = makeCells(device, cellLength, "Hybrid scene cells " + std::to_string(i));
    lambdas_ = makeCells(device, cellLength, "Hybrid fabric multipliers");

    const auto field = [&](gpu::TextureType type, std::array<uint32_t, 3> size, const std::string& label) {
        auto texture = makeField(device, type, size, label);
        if (!texture) throw GeneratedVisualBackendError::resourceAllocation("hybrid scene field");
        return texture;
    };
    surface_ = field(gpu::TextureType::type2D, {uint32_t(width_), uint32_t(height_), 1}, "Hybrid scene surface");
    densityFallback_ = field(gpu::TextureType::type3D, {1, 1, 1}, "Hybrid density fallback");
    // Both pairs are made for every medium, because the fabric integration binds a velocity
    // texture too and snapshot hands out the current pair.
    for (size_t i = 0; i < 2; ++i) {
        volumes_[i] = field(gpu::TextureType::type3D, volumeSize_, "Hybrid density volume " + std::to_string(i));
        velocities_[i] = field(gpu::TextureType::type3D, volumeSize_, "Hybrid velocity volume " + std::to_string(i));
    }
    // Without a gradient pass the handle points at the small fallback, which encodeFirstUse fills
    // with zeros, so there is a texture to bind in either case.
    densityGradient_ = gradientPipeline_ ? field(gpu::TextureType::type3D, volumeSize_, "Hybrid density gradients")
                                         : densityFallback_;
}

// Turns the last four signatures into force records, newest first. The token sets where a force
// sits, within 0.7 across and 0.45 up, and the strength fades with x: at x = 1 about 17 percent is
// left. A slot with negative x, or an empty ring, gives a record of zero intensity.
ProceduralHybridSimulation::SignatureSources ProceduralHybridSimulation::makeSignatureSources(
    const ProceduralMotionState& state, float driveCurve)
{
    SignatureSources sources{};
    const int slots = int(state.signatures.size());
    for (int n = 0; n < 4; ++n) {
        float token = 0.0f, intensity = 0.0f;
        if (slots > 0) {
            // The remainder of a negative number is negative in C++, hence the added slot count:
            // with eight slots and the cursor at 0, n = 0 gives slot 7 and n = 3 gives slot 4. A
            // ring of fewer than four slots repeats its entries.
            const int slot = (((state.signatureCursor - 1 - n) % slots) + slots) % slots;
            const Float4 signature = state.signatures[size_t(slot)];
            token = signature.w;
            if (signature.x >= 0.0f) intensity = signature.y * std::exp(-1.8f * signature.x) * driveCurve;
        }
        sources[size_t(n)] = {{0.7f * std::sin(17.0f * token), 0.45f * std::cos(13.0f * token), 0.0f, 0.9f},
                              {0.18f, 0.22f, 0.55f, std::min(intensity, 1.8f)},
                              {0.0f, 2.0f, 0.65f, 0.0f}};
    }
    return sources;
}

// Fills the block once per encode. Three values change afterwards: encode sets time.y for each
// substep and dynamics.z for the export, and encodeSubstep sets view.w for volumes.
HighFidelityUniforms ProceduralHybridSimulation::makeUniforms(const ProceduralMotionState& state,
                                                              const VisualFrameInput& input, int style,
                                                              const HighFidelityJourneyState& journey,
                                                              float stepTime) const
{
    HighFidelityUniforms u;
    const bool thermal = medium_ == Medium::thermal;
    // A medium the journey travels through (clouds, ink, dust) streams by with
    // the travelled distance, so the pace shows in it; that is the phase at the
    // default pace. Cloth and lava keep the music's phase.
    const float clock = medium_ == Medium::volume ? state.cameraPhase : state.phase;
    u.time = {clock, stepTime, state.bands.w, thermal ? 18.0f : 0.0f};
    u.bands = state.bands;
    u.pulses = state.rhythm;
    u.drives = state.structuralArc;
    u.cameraTarget = {0.0f, 0.0f, 0.0f, state.seed};
    u.material = thermal ? Float4{0.78f, 0.0f, 0.62f, 0.46f} : Float4{0.62f, 0.7f, 0.66f, 0.8f};
    u.dynamics = {float(style), driveCurve(input.sceneMotion), 0.0f, 25.0f};
    u.journey = {journey.progress, state.seed, state.memory.x, std::max(state.rhythm.x, state.rhythm.y)};
    u.eventTiming = {-1.0f, 0.0f, 0.0f, 0.0f};
    u.signatureCue = {-1.0f, 0.0f, 0.0f, 0.0f};
    u.chapter = {float(journey.chapterIndex), journey.chapterProgress, 6.0f, 1.0f};
    const auto w = uint32_t(width_), h = uint32_t(height_);
    // Cloth and surface share one size, as an instance runs a single medium and has one cell grid.
    u.clothGrid = {w, h, w * h, 0};
    u.surfaceGrid = {w, h, w * h, 0};
    u.volumeGrid = {volumeSize_[0], volumeSize_[1], volumeSize_[2], 4};
    return u;
}

// Records a whole frame. The gradient and export passes run even when the step is zero, so a
// paused or freshly restored scene still shows its current state.
void ProceduralHybridSimulation::encode(const ProceduralMotionState& state, const VisualFrameInput& input, int style,
                                        const HighFidelityJourneyState& journey, gpu::CommandBuffer& commandBuffer,
                                        float timeStep)
{
    // A non-finite or negative time counts as a pause, which keeps it out of the stored medium,
    // where it would persist from frame to frame.
    const float step = std::isfinite(timeStep) ? std::max(timeStep, 0.0f) : 0.0f;
    const float multiplier = input.motionSpeedMultiplier();
    HighFidelityUniforms uniforms = makeUniforms(state, input, style, journey, std::min(step * multiplier, maximumStep));
    const SignatureSources sources = makeSignatureSources(state, uniforms.dynamics.y);

    // Has to come before the substeps, which read the cells, multipliers and textures that this
    // prepares.
    if (!initialized_) encodeFirstUse(commandBuffer, uniforms);

    if (step > 0.0f && update_) {
        // Aims at substeps of at most 1/60 s, with a limit of three. A scaled step of 0.02 s
        // becomes two of 0.01 s. One of 0.2 s would want twelve, gets three, and each is then cut
        // to 1/30 s, so the medium lags behind rather than taking large steps.
        const int substeps = std::clamp(int(std::ceil(step * multiplier * 60.0f)), 1, 3);
        uniforms.time.y = std::min(step * multiplier / float(substeps), maximumStep);
        for (int i = 0; i < substeps; ++i) encodeSubstep(commandBuffer, uniforms, sources);
    }

    if (gradientPipeline_) {
        auto encoder = openCompute(commandBuffer, "Cache transported density gradients", "Volume density gradients");
        encoder.setComputePipelineState(gradientPipeline_);
        // Read after the substeps, when the index already points at the density written last.
        encoder.setTexture(currentDensity(), 0);
        encoder.setImage(densityGradient_, 1, gpu::ImageAccess::write);
        encoder.dispatchThreadsCompatibly({volumeSize_[0], volumeSize_[1], volumeSize_[2]}, {4, 4, 4});
        finish(encoder);
    }

    if (export_ && (medium_ == Medium::thermal || medium_ == Medium::fabric)) {
        // Tells the shared export kernel which kind of cell it reads, 1 for thermal and 2 for
        // fabric; the value is 0 during the substeps.
        uniforms.dynamics.z = medium_ == Medium::thermal ? 1.0f : 2.0f;
        auto encoder = openCompute(commandBuffer, "Export hybrid scene surface", "Export hybrid scene surface");
        encoder.setComputePipelineState(export_);
        encoder.setStorageBuffer(currentCells(), 0, currentCells()->length(), 0);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        encoder.setImage(surface_, 0, gpu::ImageAccess::write);
        encoder.dispatchThreadsCompatibly({uint32_t(width_ * height_), 1, 1}, {lineGroup(*export_), 1, 1});
        finish(encoder);
    }

    // The snapshot has served its purpose by now. Keeping it would make snapshot return the old
    // state instead of the stepped one.
    pending_.reset();
}

// Gives every resource defined contents, then carries over the pending snapshot or seeds a new
// medium. The clearing comes first, since the restore passes write over part of what it zeroed.
void ProceduralHybridSimulation::encodeFirstUse(gpu::CommandBuffer& commandBuffer, const HighFidelityUniforms& uniforms)
{
    // Both volume pairs and the fallback start from zero, copied from one
    // zero texture the size of the volumes.
    const size_t texels = size_t(volumeSize_[0]) * volumeSize_[1] * volumeSize_[2];
    auto& device = commandBuffer.device();
    auto zero = makeField(device, gpu::TextureType::type3D, volumeSize_, "Hybrid zero volume", gpu::StorageMode::shared);
    if (!zero) throw GeneratedVisualBackendError::resourceAllocation("hybrid zero initialization");
    {
        // A texel of four half floats takes 8 bytes, which also sets the row length below: 64
        // texels make 512 bytes.
        const std::vector<uint8_t> zeros(std::max<size_t>(texels * 8, 8), 0);
        device.replaceRegion(*zero, {{0, 0, 0}, {volumeSize_[0], volumeSize_[1], volumeSize_[2]}}, 0, zeros.data(),
                             volumeSize_[0] * 8);
    }
    gpu::BlitCommandEncoder blit;
    try {
        blit = commandBuffer.makeBlitCommandEncoder();
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::encoderCreation("initialize hybrid fields");
    }
    blit.fillBuffer(lambdas_, 0, lambdas_->length(), 0);
    for (const auto* pair : {&volumes_, &velocities_})
        for (const auto& texture : *pair)
            blit.copyTextureToTexture(zero, 0, {}, {texture->width(), texture->height(), texture->depth()}, texture, 0, {});
    blit.copyTextureToTexture(zero, 0, {}, {1, 1, 1}, densityFallback_, 0, {});
    blit.endEncoding();

    // A snapshot taken before its simulation ever ran holds nothing worth keeping and is treated
    // like none.
    const bool history = pending_ && pending_->initialized;
    // A snapshot that names no grid cannot be resampled: the medium starts afresh.
    if (history && pending_->buffer && restore_ && pending_->width > 0 && pending_->height > 0) {
        auto encoder = openCompute(commandBuffer, "Restore hybrid material history", "Restore hybrid material history");
        encoder.setComputePipelineState(restore_);
        encoder.setStorageBuffer(pending_->buffer, 0, pending_->buffer->length(), 0);
        encoder.setStorageBuffer(currentCells(), 0, currentCells()->length(), 1);
        // The old grid comes first, then the new one, so the kernel can map cells between grids of
        // different size, as after a change of quality.
        const uint32_t sizes[4] = {uint32_t(std::max(pending_->width, 0)), uint32_t(std::max(pending_->height, 0)),
                                   uint32_t(width_), uint32_t(height_)};
        encoder.setBytes(sizes, sizeof sizes, 2);
        encoder.dispatchThreadsCompatibly({uint32_t(width_ * height_), 1, 1}, {lineGroup(*restore_), 1, 1});
        // Cell media without usable history are seeded by their kernel. A volume has no such
        // pipeline and starts from the zeros copied above.
        finish(encoder);
    } else if (initialize_) {
        auto encoder = openCompute(commandBuffer, "Initialize hybrid scene medium", "Initialize hybrid scene medium");
        encoder.setComputePipelineState(initialize_);
        encoder.setStorageBuffer(currentCells(), 0, currentCells()->length(), 0);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        encoder.dispatchThreadsCompatibly({uint32_t(width_ * height_), 1, 1}, {lineGroup(*initialize_), 1, 1});
        finish(encoder);
    }

    if (medium_ == Medium::volume && history && volumeRestore_ && pending_->density && pending_->velocity) {
        auto encoder = openCompute(commandBuffer, "", "Restore transported volume");
        encoder.setComputePipelineState(volumeRestore_);
        encoder.setTexture(pending_->density, 0);
        encoder.setImage(currentDensity(), 1, gpu::ImageAccess::write);
        encoder.setTexture(pending_->velocity, 2);
        encoder.setImage(currentVelocity(), 3, gpu::ImageAccess::write);
        encoder.dispatchThreadsCompatibly({volumeSize_[0], volumeSize_[1], volumeSize_[2]}, {4, 4, 4});
        finish(encoder);
        volumeInitialized_ = true;
        // The history now sits in the current textures. Were the snapshot kept, the first substep
        // would read its textures in place of the restored ones.
        pending_.reset();
    }
    // Set last, so that an exception from any pass above leaves the flag clear and the next encode
    // does the setup again.
    initialized_ = true;
}

// Advances the medium by uniforms.time.y. A volume takes one transport pass and returns; cells
// take an integration pass, followed for fabric by the constraint iterations.
void ProceduralHybridSimulation::encodeSubstep(gpu::CommandBuffer& commandBuffer, HighFidelityUniforms& uniforms,
                                               const SignatureSources& sources)
{
    if (medium_ == Medium::volume) {
        const bool fromSnapshot = pending_ && pending_->density && pending_->velocity;
        // Tells the transport kernel whether there is earlier motion to carry on from, 1, or
        // whether this is the first step of an empty volume, 0.
        uniforms.view.w = volumeInitialized_ || (pending_ && pending_->initialized) ? 1.0f : 0.0f;
        auto encoder = openCompute(commandBuffer, "Hybrid persistent volume and velocity", "Hybrid volume transport");
        encoder.setComputePipelineState(update_);
        const size_t other = size_t(1 - volumeIndex_);
        encoder.setTexture(fromSnapshot ? pending_->density : currentDensity(), 0);
        encoder.setImage(volumes_[other], 1, gpu::ImageAccess::write);
        encoder.setTexture(fromSnapshot ? pending_->velocity : currentVelocity(), 2);
        encoder.setImage(velocities_[other], 3, gpu::ImageAccess::write);
        // The uniform block holds the force bus's whole capacity; the records
        // past the signature sources stay zero and past the count.
        std::array<SignatureSource, forceCapacity> records{};
        std::copy(sources.begin(), sources.end(), records.begin());
        encoder.setBytes(records.data(), sizeof records, forceRecordsOfStyledTransport);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        encoder.dispatchThreadsCompatibly({volumeSize_[0], volumeSize_[1], volumeSize_[2]}, {4, 4, 4});
        finish(encoder);
        // From here on the textures just written are the current ones. Dropping the snapshot as
        // well makes the next substep read them.
        volumeIndex_ = 1 - volumeIndex_;
        volumeInitialized_ = true;
        pending_.reset();
        return;
    }

    const uint32_t cells = uint32_t(width_ * height_);
    {
        auto encoder = openCompute(commandBuffer, "Hybrid thermal/fabric integration", "Hybrid thermal/fabric integration");
        encoder.setComputePipelineState(update_);
        encoder.setStorageBuffer(currentCells(), 0, currentCells()->length(), 0);
        encoder.setStorageBuffer(buffers_[size_t(1 - index_)], 0, buffers_[size_t(1 - index_)]->length(), 1);
        encoder.setStorageBytes(sources.data(), sizeof sources, forceRecordsOfIntegration);
        encoder.setBytes(&uniforms, sizeof uniforms, 3);
        // Thermal cells take no velocity texture, so the slot is bound for fabric alone.
        if (medium_ == Medium::fabric) encoder.setTexture(currentVelocity(), 0);
        encoder.dispatchThreadsCompatibly({cells, 1, 1}, {lineGroup(*update_), 1, 1});
        finish(encoder);
        index_ = 1 - index_;
    }
    // Thermal cells are done after the integration; the passes below belong to fabric.
    if (!constraint_) return;

    gpu::BlitCommandEncoder blit;
    try {
        blit = commandBuffer.makeBlitCommandEncoder();
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::encoderCreation("Reset fabric multipliers");
    }
    // XPBD adds up its multipliers over the iterations of one step and starts each step from zero.
    // Left uncleared, the corrections of the previous substep would distort this one.
    blit.fillBuffer(lambdas_, 0, lambdas_->length(), 0);
    blit.endEncoding();
    // Each iteration reads the cells the previous one wrote, while the multipliers stay in a
    // single buffer. The index flips every time, so odd and even counts both end on the newest
    // cells: from index 1, four iterations end at 1 and five at 0.
    for (int i = 0; i < clothIterations_; ++i) {
        auto encoder = openCompute(commandBuffer, "Hybrid XPBD fabric constraints", "Hybrid XPBD fabric constraints");
        encoder.setComputePipelineState(constraint_);
        encoder.setStorageBuffer(currentCells(), 0, currentCells()->length(), 0);
        encoder.setStorageBuffer(buffers_[size_t(1 - index_)], 0, buffers_[size_t(1 - index_)]->length(), 1);
        encoder.setStorageBuffer(lambdas_, 0, lambdas_->length(), 2);
        encoder.setBytes(&uniforms, sizeof uniforms, 3);
        encoder.dispatchThreadsCompatibly({cells, 1, 1}, {lineGroup(*constraint_), 1, 1});
        finish(encoder);
        index_ = 1 - index_;
    }
}

// Until an encode has consumed a restored snapshot, that same snapshot is returned, so saving
// right after restoring loses nothing. Otherwise the result points at the live buffers and
// textures without copying them, and further steps here will write to them. A volume reports
// itself initialized once it has been transported or restored, not merely zeroed.
ProceduralHybridSnapshot ProceduralHybridSimulation::snapshot() const
{
    if (pending_) return *pending_;
    const bool cells = medium_ == Medium::thermal || medium_ == Medium::fabric;
    return {width_, height_, cells ? currentCells() : nullptr, currentDensity(), currentVelocity(),
            medium_ == Medium::volume ? volumeInitialized_ : initialized_};
}

// Records no GPU work. Clearing both flags makes the next encode run encodeFirstUse, which
// resamples the snapshot onto this grid; an empty optional restarts the medium from scratch.
void ProceduralHybridSimulation::restore(const std::optional<ProceduralHybridSnapshot>& snapshot)
{
    pending_ = snapshot;
    initialized_ = false;
    volumeInitialized_ = false;
}

// Requests the transport pipeline under the same condition as the constructor, so no style is
// compiled for that would not use it. The returned pointer is dropped: the gain rests on
// sharedComputePipeline keeping the pipeline for the later request.
void prewarmProceduralVolumeTransport(int style, gpu::Device& device)
{
    if (ProceduralHybridSimulation::mediumFor(style) == ProceduralHybridSimulation::Medium::volume &&
        transportedVolumeIsRead(style))
        volumeTransportPipeline(style, device);
}

} // namespace velorama
