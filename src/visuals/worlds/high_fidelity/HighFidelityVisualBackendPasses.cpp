// The GPU work of one high-fidelity frame: initialization (once), the
// simulations in render-graph order, the 60 Hz retained water surface, the
// scene pass, and the temporal resolve with its history copy and geometry
// export. Each pass that updates an A/B pair reads the current element,
// writes the other and then flips the pair; a barrier closes every compute
// pass so the next one sees what it wrote.

#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include "platform/gpu/BlitCommandEncoder.h"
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
#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

namespace velorama {

namespace {

// Must stay equal to the worldheart number in the frame code, since both are compared with world_.
// Here it picks the globe's render pipeline.
constexpr int worldheart = 1;
// The retained water always advances by this fixed step. encodeWaterSurface turns the frames'
// varying time into whole steps of it.
constexpr float waterStep = 1.0f / 60.0f;
// Where the passes whose shaders read the force bus as uniforms bind it.
constexpr uint32_t forceRecordUniforms = 3, kernelForceRecordUniforms = 2;
// Covers the ways later passes read what compute wrote: as storage buffers (particles, cloth), as
// images, and as sampled textures (volume, water surface).
constexpr uint32_t dependentReads = gpu::barrierShaderStorage | gpu::barrierShaderImage | gpu::barrierTextureFetch;

using highFidelityCompute::lineGroup;
using highFidelityCompute::openCompute;

// Runs a one-dimensional pass with one thread per element, using the group width that suits the
// pipeline.
void dispatchLine(gpu::ComputeCommandEncoder& encoder, const std::shared_ptr<gpu::ComputePipelineState>& pipeline,
                  uint64_t threads)
{
    encoder.dispatchThreadsCompatibly({uint32_t(threads), 1, 1}, {lineGroup(*pipeline), 1, 1});
}

// The compute passes here end through this call. The barrier has to be issued while the encoder is
// open; without it the next pass could read elements that are still being written.
void finish(gpu::ComputeCommandEncoder& encoder)
{
    encoder.memoryBarrier(dependentReads);
    encoder.endEncoding();
}

// Works only for an index of 0 or 1. It must follow the bindings that use the index, because after
// it the element just written counts as the current one.
void flip(int& index) { index = 1 - index; }

// Binds the whole buffer and reads its length, so the buffer must exist.
void bindStorage(gpu::ComputeCommandEncoder& encoder, const std::shared_ptr<gpu::Buffer>& buffer, uint32_t index)
{
    encoder.setStorageBuffer(buffer, 0, buffer->length(), index);
}

// The label is a view: a literal longer than a short string would otherwise
// be copied to the heap on every frame.
gpu::RenderCommandEncoder openRender(gpu::CommandBuffer& commandBuffer, const gpu::RenderPassDescriptor& pass,
                                     std::string_view label, const char* failure)
{
    gpu::RenderCommandEncoder encoder;
    // An exception while opening is turned into the same error as an encoder that comes back
    // closed, so callers see one kind of failure, named by the given text.
    try {
        encoder = commandBuffer.makeRenderCommandEncoder(pass, label);
    } catch (const std::exception&) {
    }
    if (!encoder.isOpen()) throw GeneratedVisualBackendError::encoderCreation(failure);
    return encoder;
}

// Widened to 64 bits before the multiplication, so a large grid can't wrap around in 32 bits.
uint64_t cellsOf(const HighFidelityUniforms& u) { return uint64_t(u.surfaceGrid.x) * u.surfaceGrid.y; }
uint64_t pointsOf(const HighFidelityUniforms& u) { return uint64_t(u.clothGrid.x) * u.clothGrid.y; }

} // namespace

// Slot 0 is the cloth to read and slot 1 the one to write, so the caller flips clothReadIndex_
// after dispatching. The velocity is that of the current volume, so whether the cloth feels this
// frame's or the last one's depends on where the graph puts the volume pass. The constraint passes
// bind for themselves because their slot 2 holds the multipliers.
void HighFidelityVisualBackend::bindClothResources(gpu::ComputeCommandEncoder& encoder,
                                                   const HighFidelityUniforms& uniforms)
{
    bindStorage(encoder, clothBuffers_[size_t(clothReadIndex_)], 0);
    bindStorage(encoder, clothBuffers_[size_t(1 - clothReadIndex_)], 1);
    bindStorage(encoder, actuatorBuffer_, 2);
    encoder.setBytes(&uniforms, sizeof uniforms, 3);
    encoder.setTexture(volumeVelocityTextures_[size_t(volumeReadIndex_)], 0);
}

// Uses the same slot order as the cloth: current, next, forces, uniforms. The caller flips
// materialReadIndex_ once the dispatch is encoded.
void HighFidelityVisualBackend::bindMaterialResources(gpu::ComputeCommandEncoder& encoder,
                                                      const HighFidelityUniforms& uniforms)
{
    bindStorage(encoder, materialBuffers_[size_t(materialReadIndex_)], 0);
    bindStorage(encoder, materialBuffers_[size_t(1 - materialReadIndex_)], 1);
    bindStorage(encoder, actuatorBuffer_, 2);
    encoder.setBytes(&uniforms, sizeof uniforms, 3);
}

// Besides the A/B pair this needs the heads, links and positions that the spatial passes write for
// the current particles. The force bus is bound twice, as storage in slot 4 and as a uniform block
// in slot 2. Storage and uniform slots are numbered separately, so the latter doesn't collide with
// gridHeads_.
void HighFidelityVisualBackend::bindParticleResources(gpu::ComputeCommandEncoder& encoder,
                                                      const HighFidelityUniforms& uniforms)
{
    bindStorage(encoder, particleBuffers_[size_t(particleReadIndex_)], 0);
    bindStorage(encoder, particleBuffers_[size_t(1 - particleReadIndex_)], 1);
    bindStorage(encoder, gridHeads_, 2);
    bindStorage(encoder, particleNext_, 3);
    bindStorage(encoder, actuatorBuffer_, 4);
    encoder.setBytes(&uniforms, sizeof uniforms, 5);
    encoder.setUniformBuffer(actuatorBuffer_, 0, HighFidelityForceBus::byteCount, kernelForceRecordUniforms);
    encoder.setTexture(particlePositions_, 0);
}

// Copies the current material buffer into the texture that encodeScene samples in slot 4, and does
// nothing in worlds without that texture. It works inside the caller's open encoder, so
// materialReadIndex_ must already point at the data just written.
void HighFidelityVisualBackend::copyMaterialState(gpu::ComputeCommandEncoder& encoder)
{
    if (!materialStateTexture_) return;
    // The buffer was written earlier in this same encoder, so the copy has to wait for it here;
    // the barrier in finish would come too late.
    encoder.memoryBarrier(dependentReads);
    encoder.setComputePipelineState(materialState_);
    bindStorage(encoder, materialBuffers_[size_t(materialReadIndex_)], 0);
    encoder.setImage(materialStateTexture_, 1, gpu::ImageAccess::write);
    encoder.dispatchThreadsCompatibly({materialStateTexture_->width(), materialStateTexture_->height(), 1}, {8, 8, 1});
}

// Fills only element 0 of each pair and relies on the read indices being 0 at that moment. Element
// 1 gets its first contents from the first simulation pass.
void HighFidelityVisualBackend::encodeInitialization(const HighFidelityUniforms& uniforms,
                                                     gpu::CommandBuffer& commandBuffer)
{
    const auto initialize = [&](const char* label, const std::shared_ptr<gpu::ComputePipelineState>& pipeline,
                                const std::shared_ptr<gpu::Buffer>& buffer, uint64_t threads) {
        auto encoder = openCompute(commandBuffer, label, label);
        encoder.setComputePipelineState(pipeline);
        bindStorage(encoder, buffer, 0);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        dispatchLine(encoder, pipeline, threads);
        // The texture is filled at once because worlds that never simulate their surface make no
        // later copy; theirs would otherwise stay without the initial field.
        if (pipeline == surfaceInitialize_) copyMaterialState(encoder);
        finish(encoder);
    };
    const auto& capabilities = manifest_.capabilities;
    if (capabilities.count(HighFidelityCapability::xpbdFabric))
        initialize("Initialize Aurora cloth", clothInitialize_, clothBuffers_[0], pointsOf(uniforms));
    initialize("Initialize high-fidelity particles", particleInitialize_, particleBuffers_[0], uint64_t(budget_.particleCount));
    if (capabilities.count(HighFidelityCapability::materialSurface))
        initialize("Initialize Worldheart materials", surfaceInitialize_, materialBuffers_[0], cellsOf(uniforms));
}

// Encodes the compute passes in the order the graph lists them. Since each flip takes effect for
// the passes after it, moving a pass in the graph also changes whether it reads this frame's or
// last frame's state.
void HighFidelityVisualBackend::encodeSimulation(const HighFidelityUniforms& uniforms, gpu::CommandBuffer& commandBuffer)
{
    const uint64_t particles = uint64_t(budget_.particleCount);
    for (const HighFidelityPass& pass : graph_.orderedPasses) {
        switch (pass.kind) {
        // These kinds have their place in the graph but are encoded elsewhere: the force bus by
        // writeActuators, the drawing by encodeScene and the resolve by encodeTemporalResolve.
        case HighFidelityPassKind::forceBus:
        case HighFidelityPassKind::background:
        case HighFidelityPassKind::material:
        case HighFidelityPassKind::particles:
        case HighFidelityPassKind::temporalResolve: break;
        case HighFidelityPassKind::spatialClear: {
            // Resets one entry per grid cell before the build, which would otherwise mix last
            // frame's particles into the cells.
            auto encoder = openCompute(commandBuffer, "Clear spatial grid", "Clear spatial grid");
            encoder.setComputePipelineState(gridClear_);
            bindStorage(encoder, gridHeads_, 0);
            encoder.setBytes(&uniforms, sizeof uniforms, 1);
            dispatchLine(encoder, gridClear_,
                         uint64_t(uniforms.spatialGrid.x) * uniforms.spatialGrid.y * uniforms.spatialGrid.z);
            finish(encoder);
            break;
        }
        case HighFidelityPassKind::spatialBuild: {
            // One thread per particle reads the current particles and writes the grid heads, the
            // links and the positions image. The particles themselves don't change, so there is no
            // flip.
            auto encoder = openCompute(commandBuffer, "Build spatial grid", "Build spatial grid");
            encoder.setComputePipelineState(gridBuild_);
            bindStorage(encoder, particleBuffers_[size_t(particleReadIndex_)], 0);
            bindStorage(encoder, gridHeads_, 1);
            bindStorage(encoder, particleNext_, 2);
            encoder.setImage(particlePositions_, 0, gpu::ImageAccess::write);
            encoder.setBytes(&uniforms, sizeof uniforms, 3);
            dispatchLine(encoder, gridBuild_, particles);
            finish(encoder);
            break;
        }
        case HighFidelityPassKind::fabricIntegrate: {
            // The multipliers start from zero every frame.
            gpu::BlitCommandEncoder blit;
            try {
                blit = commandBuffer.makeBlitCommandEncoder("Reset Aurora XPBD multipliers");
            } catch (const std::exception&) {
            }
            if (blit.isOpen()) {
                blit.fillBuffer(clothConstraintLambdas_, 0, clothConstraintLambdas_->length(), 0);
                // The constraint passes read these zeros from a storage buffer, and this blit
                // encoder doesn't end through finish, so it needs a barrier of its own.
                blit.memoryBarrier(dependentReads);
                blit.endEncoding();
            }
            auto encoder = openCompute(commandBuffer, "Integrate Aurora cloth", "Integrate Aurora cloth");
            encoder.setComputePipelineState(clothIntegrate_);
            bindClothResources(encoder, uniforms);
            dispatchLine(encoder, clothIntegrate_, pointsOf(uniforms));
            finish(encoder);
            // From here the constraint passes read the integrated points and not those of the last
            // frame.
            flip(clothReadIndex_);
            break;
        }
        case HighFidelityPassKind::fabricConstraint:
            // Each iteration is a pass of its own because it reads the points the one before it
            // wrote, while the multipliers build up in one shared buffer. With 8 iterations and
            // the integration the pair flips 9 times, so the frame ends on the other buffer from
            // the one it began with.
            for (int64_t i = 0; i < budget_.clothIterations; ++i) {
                auto encoder =
                    openCompute(commandBuffer, "Solve Aurora cloth constraints", "Solve Aurora cloth constraints");
                encoder.setComputePipelineState(clothConstraint_);
                bindStorage(encoder, clothBuffers_[size_t(clothReadIndex_)], 0);
                bindStorage(encoder, clothBuffers_[size_t(1 - clothReadIndex_)], 1);
                bindStorage(encoder, clothConstraintLambdas_, 2);
                encoder.setBytes(&uniforms, sizeof uniforms, 3);
                dispatchLine(encoder, clothConstraint_, pointsOf(uniforms));
                finish(encoder);
                flip(clothReadIndex_);
            }
            break;
        case HighFidelityPassKind::surfaceSimulate: {
            // The water worlds and the globe keep their initial material field.
            if (!simulatesSurface_) break;
            auto encoder = openCompute(commandBuffer, "Simulate Worldheart materials", "Simulate Worldheart materials");
            encoder.setComputePipelineState(surfaceUpdate_);
            bindMaterialResources(encoder, uniforms);
            dispatchLine(encoder, surfaceUpdate_, cellsOf(uniforms));
            // Unlike the other passes, this one flips before it ends, because copyMaterialState
            // reads through the current index and has to find the field just written.
            flip(materialReadIndex_);
            copyMaterialState(encoder);
            finish(encoder);
            break;
        }
        case HighFidelityPassKind::volumeAdvect: {
            auto encoder =
                openCompute(commandBuffer, "Advect high-fidelity luminous volume", "advect high-fidelity volume");
            // Light and velocity share one index. A single dispatch writes both, so one flip at
            // the end moves them on together and they can't fall out of step.
            const auto read = size_t(volumeReadIndex_), write = size_t(1 - volumeReadIndex_);
            encoder.setComputePipelineState(volumeUpdate_);
            encoder.setTexture(volumeTextures_[read], 0);
            encoder.setImage(volumeTextures_[write], 1, gpu::ImageAccess::write);
            encoder.setTexture(volumeVelocityTextures_[read], 2);
            encoder.setImage(volumeVelocityTextures_[write], 3, gpu::ImageAccess::write);
            bindStorage(encoder, actuatorBuffer_, 0);
            encoder.setBytes(&uniforms, sizeof uniforms, 1);
            encoder.setUniformBuffer(actuatorBuffer_, 0, HighFidelityForceBus::byteCount, kernelForceRecordUniforms);
            // The written texture's size sets the thread count, one thread per voxel, in groups of
            // 4 x 4 x 4.
            const auto& written = *volumeTextures_[write];
            encoder.dispatchThreadsCompatibly({written.width(), written.height(), written.depth()}, {4, 4, 4});
            if (volumeViewLightTexture_) {
                // The fabric worlds' sky reads the new volume's light from this grid.
                encoder.memoryBarrier(dependentReads);
                encoder.setComputePipelineState(volumeViewLight_);
                encoder.setTexture(volumeTextures_[write], 0);
                encoder.setImage(volumeViewLightTexture_, 1, gpu::ImageAccess::write);
                encoder.setBytes(&uniforms, sizeof uniforms, 2);
                encoder.dispatchThreadsCompatibly({volumeViewLightTexture_->width(), volumeViewLightTexture_->height(), 1},
                                                  {8, 8, 1});
            }
            // Separate from the fabric grid above: each runs if its texture exists, and each has
            // its own barrier and reads the volume as the write element.
            if (volumeSceneLightTexture_) {
                // The globe's and the cinematic worlds' pixels read the new
                // volume's light along their rays from this grid.
                encoder.memoryBarrier(dependentReads);
                encoder.setComputePipelineState(volumeSceneLight_);
                encoder.setTexture(volumeTextures_[write], 0);
                encoder.setImage(volumeSceneLightTexture_, 1, gpu::ImageAccess::write);
                encoder.setBytes(&uniforms, sizeof uniforms, 2);
                encoder.dispatchThreadsCompatibly(
                    {volumeSceneLightTexture_->width(), volumeSceneLightTexture_->height(), 1}, {8, 8, 1});
            }
            finish(encoder);
            // Left until last because both light grids above still address the new volume as the
            // write element.
            flip(volumeReadIndex_);
            break;
        }
        // Any kind without a case of its own also lands here, so a new kind added to the graph
        // without one would step the particles a further time.
        case HighFidelityPassKind::particlesSimulate:
        default: {
            auto encoder = openCompute(commandBuffer, "Simulate high-fidelity matter", "Simulate high-fidelity matter");
            encoder.setComputePipelineState(particleUpdate_);
            // The grid bound here was built from the same read element, which is why the flip
            // waits until after the dispatch.
            bindParticleResources(encoder, uniforms);
            dispatchLine(encoder, particleUpdate_, particles);
            finish(encoder);
            flip(particleReadIndex_);
            break;
        }
        }
    }
}

// Gathers the frame's scaled time and spends it in fixed steps, so the waves behave the same at
// any frame rate. A frame may run none, and then the last surface stays current.
void HighFidelityVisualBackend::encodeWaterSurface(const HighFidelityUniforms& uniforms,
                                                   gpu::CommandBuffer& commandBuffer)
{
    if (!retainsWaterSurface_) return;
    // The pair is created on first use. If either texture fails, an error is thrown before the
    // pair is used.
    if (!waterSurfaces_[0]) {
        const uint32_t usage = gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite;
        const uint32_t w = uint32_t(std::max(budget_.surfaceSize[0], 1)), h = uint32_t(std::max(budget_.surfaceSize[1], 1));
        try {
            for (size_t i = 0; i < 2; ++i) {
                auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, w, h, usage,
                                                                    i == 0 ? "HF water surface A" : "HF water surface B");
                descriptor.storageMode = gpu::StorageMode::private_;
                waterSurfaces_[i] = device().makeTexture(descriptor);
            }
        } catch (const std::exception&) {
            waterSurfaces_ = {};
        }
        if (!waterSurfaces_[0] || !waterSurfaces_[1])
            throw GeneratedVisualBackendError::resourceAllocation("retained water surface");
    }
    // Capped at three steps' worth, so a stall can't pile up work for later frames. At 0.016 s a
    // frame, the first falls just short of a step, and the second reaches 0.032, runs one step and
    // keeps about 0.015.
    waterSurfaceAccumulator_ = std::min(waterSurfaceAccumulator_ + uniforms.time.y, 0.05f);
    // The small addition keeps three full steps from rounding down to two. While a reset is due,
    // exactly one step runs whatever has gathered, so the surface is initialised on its first
    // frame.
    const int steps = waterSurfaceNeedsReset_
                          ? 1
                          : std::min(int(std::floor((waterSurfaceAccumulator_ + 0.000001f) / waterStep)), 3);
    HighFidelityUniforms stepped = uniforms;
    // The shader must see the fixed step here and not the frame's own. The change is made on a
    // copy because the scene and the resolve still use the original block.
    stepped.time.y = waterStep;
    for (int i = 0; i < steps; ++i) {
        auto encoder = openCompute(commandBuffer, "Propagate water height, pressure, and foam", "water surface");
        encoder.setComputePipelineState(waterSurfaceUpdate_);
        encoder.setTexture(waterSurfaces_[size_t(waterSurfaceIndex_)], 0);
        encoder.setImage(waterSurfaces_[size_t(1 - waterSurfaceIndex_)], 1, gpu::ImageAccess::write);
        bindStorage(encoder, actuatorBuffer_, 0);
        encoder.setBytes(&stepped, sizeof stepped, 1);
        // Nonzero only for the first step after a reset is asked for, since the flag is cleared as
        // soon as that step is encoded.
        const uint32_t reset = waterSurfaceNeedsReset_ ? 1u : 0u;
        encoder.setBytes(&reset, sizeof reset, 2);
        const auto& surface = *waterSurfaces_[0];
        encoder.dispatchThreadsCompatibly({surface.width(), surface.height(), 1}, {8, 8, 1});
        finish(encoder);
        flip(waterSurfaceIndex_);
        waterSurfaceNeedsReset_ = false;
        // The reset step can run before a full step has gathered, so the remainder is held at zero
        // and doesn't turn into a debt.
        waterSurfaceAccumulator_ = std::max(waterSurfaceAccumulator_ - waterStep, 0.0f);
    }
}

// Draws one pass from back to front: the sky and cloth in the fabric worlds, or a single
// full-screen world in the rest, and then the particles over either. It reads every pair through
// its current index, so the simulations must have been encoded first.
void HighFidelityVisualBackend::encodeScene(const VisualFrameInput& input, const HighFidelityUniforms& uniforms,
                                            const std::shared_ptr<gpu::Texture>& flow, gpu::CommandBuffer& commandBuffer)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = sceneTexture_;
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0.0002, 0.0003, 0.0012, 1.0};
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    if (geometryTexture_) {
        pass.colorAttachments[1].texture = geometryTexture_;
        pass.colorAttachments[1].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[1].clearColor = {1.0, 0.0, 0.0, 1.0};
        pass.colorAttachments[1].storeAction = gpu::StoreAction::store;
    }
    auto encoder = openRender(commandBuffer, pass, sceneLabel_, "high-fidelity material scene");
    worldAssets_->bind(encoder, input);
    // Slot 10 takes the musical source layer when there is one and the assets' sky otherwise.
    // Being set after bind, this call decides what the slot holds.
    const auto layer = sourceLayerTexture();
    encoder.setTexture(layer ? layer : worldAssets_->sky(), 10);
    // The vertex stages of the full-screen scenes read the force bus as
    // uniforms and pass each pixel what it needs of it.
    encoder.setUniformBuffer(actuatorBuffer_, 0, HighFidelityForceBus::byteCount, forceRecordUniforms);

    // The advection has already flipped, so this is the volume whose light the grids in slot 5
    // were computed from.
    const auto& volume = volumeTextures_[size_t(volumeReadIndex_)];
    if (manifest_.capabilities.count(HighFidelityCapability::xpbdFabric)) {
        encoder.setRenderPipelineState(auroraBackground_);
        encoder.setTexture(volume, 0);
        encoder.setTexture(volumeViewLightTexture_, 5);
        encoder.setStorageBuffer(actuatorBuffer_, 0, actuatorBuffer_->length(), 0);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        // One triangle of three vertices covers the whole picture, with no vertex buffer.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);

        const auto& cloth = clothBuffers_[size_t(clothReadIndex_)];
        encoder.setRenderPipelineState(clothRender_);
        encoder.setStorageBuffer(cloth, 0, cloth->length(), 0);
        encoder.setBytes(&uniforms, sizeof uniforms, 1);
        encoder.setBytes(&uniforms, sizeof uniforms, 0);
        // A cloth without indices is left out, and the sky and the particles are still drawn.
        if (clothIndexCount_ > 0)
            encoder.drawIndexedPrimitives(gpu::PrimitiveType::triangle, clothIndexCount_, gpu::IndexType::uint32,
                                          clothIndexBuffer_, 0, 1);
    } else {
        const auto& material = materialBuffers_[size_t(materialReadIndex_)];
        // Worldheart has a pipeline of its own, and every other world without fabric shares the
        // cinematic one.
        encoder.setRenderPipelineState(world_ == worldheart ? worldheartRender_ : cinematicWorldRender_);
        encoder.setStorageBuffer(material, 0, material->length(), 0);
        if (materialStateTexture_) encoder.setTexture(materialStateTexture_, 4);
        encoder.setStorageBuffer(actuatorBuffer_, 0, actuatorBuffer_->length(), 1);
        encoder.setTexture(volume, 0);
        encoder.setTexture(volumeSceneLightTexture_, 5);
        encoder.setTexture(flow, 1);
        encoder.setTexture(earthLandMask_ ? earthLandMask_ : basaltMaterialTexture_, 2);
        // The surface pair exists only in worlds that retain water, and the index points at the
        // last step written. The rest get the neutral texture, so the slot is filled either way.
        encoder.setTexture(waterSurfaces_[0] ? waterSurfaces_[size_t(waterSurfaceIndex_)] : neutralProjectedWater_, 3);
        encoder.setBytes(&uniforms, sizeof uniforms, 2);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    }

    const auto& particles = particleBuffers_[size_t(particleReadIndex_)];
    encoder.setRenderPipelineState(particleRender_);
    encoder.setStorageBuffer(particles, 0, particles->length(), 0);
    encoder.setBytes(&uniforms, sizeof uniforms, 1);
    encoder.setBytes(&uniforms, sizeof uniforms, 0);
    // The whole budget is simulated and only the drawing is thinned. The share is cut to a whole
    // number and kept at 1 or more: 0.3 of 1001 particles draws 300. makeUniforms sends the same
    // fraction, so the shaders can make up for the missing light.
    const auto drawn = uint32_t(std::max<int64_t>(int64_t(particleDrawFraction_ * float(budget_.particleCount)), 1));
    // Each instance is one particle, drawn as six vertices, that is, two triangles.
    encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 6, drawn);
    encoder.endEncoding();
}

// Combines the new scene with the last one into the finished picture and, where geometry is
// exported, fills its three targets in the same pass. The swap at the end has to stay after the
// resolve, which needs both textures in their present roles.
void HighFidelityVisualBackend::encodeTemporalResolve(const HighFidelityUniforms& uniforms,
                                                      const std::shared_ptr<gpu::Texture>& target,
                                                      gpu::CommandBuffer& commandBuffer)
{
    // A reduced scene is resolved at its own size, so the clamp, the
    // sharpening and the grade are paid once a scene texel, not once a pixel.
    const bool reduced = resolvedTexture_ && resolveUpsample_;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = reduced ? resolvedTexture_ : target;
    // The full-screen triangle writes every pixel, so the old contents needn't be loaded.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    if (exportedGeometry_) {
        // Depth, motion and reactive mask go to attachments 1, 2 and 3, so this order has to match
        // the outputs of the resolve shader.
        const std::shared_ptr<gpu::Texture>* exported[] = {&exportedGeometry_->depth, &exportedGeometry_->motion,
                                                           &exportedGeometry_->reactive};
        for (size_t i = 0; i < 3; ++i) {
            pass.colorAttachments[i + 1].texture = *exported[i];
            pass.colorAttachments[i + 1].loadAction = gpu::LoadAction::dontCare;
            pass.colorAttachments[i + 1].storeAction = gpu::StoreAction::store;
        }
    }
    {
        auto encoder = openRender(commandBuffer, pass, "Resolve cinematic high-fidelity frame",
                                  "high-fidelity temporal resolve");
        encoder.setRenderPipelineState(temporalResolve_);
        encoder.setTexture(sceneTexture_, 0);
        // Without scene geometry the scene colour is bound in its place, so the slot is never left
        // empty.
        encoder.setTexture(geometryTexture_ ? geometryTexture_ : sceneTexture_, 2);
        // After the swap at the end of the last drawn frame this is that frame's scene. After a
        // rebuild it holds nothing usable, which view.w tells the shader.
        if (resolveReadsHistory_) {
            encoder.setTexture(historyTexture_, 1);
            encoder.setTexture(historyTexture_, 3);
        }
        encoder.setBytes(&uniforms, sizeof uniforms, 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
    }
    // When the reduced picture is handed over as it is, the upsampling is skipped and this method
    // writes nothing to target. Whoever shows the frame must then take the resolved texture.
    pictureHandedOver_ = reduced && acceptsOwnPicture();
    if (reduced && !pictureHandedOver_) {
        gpu::RenderPassDescriptor up;
        up.colorAttachments[0].texture = target;
        up.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
        up.colorAttachments[0].storeAction = gpu::StoreAction::store;
        auto encoder = openRender(commandBuffer, up, "Upsample cinematic high-fidelity frame",
                                  "high-fidelity resolve upsample");
        encoder.setRenderPipelineState(resolveUpsample_);
        encoder.setTexture(resolvedTexture_, 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder.endEncoding();
    }

    // The scene pass clears and redraws all of the scene every frame, so
    // this frame's becomes the history by trading places with the last, with
    // no copy.
    std::swap(sceneTexture_, historyTexture_);
}

} // namespace velorama
