#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include "platform/gpu/ComputeCommandEncoder.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedComputePipelines.h"

#include <cmath>
#include <stdexcept>

namespace velorama {

namespace {

constexpr const char* subject = "volumetric sky";

uint32_t widthFor(VisualQualityTier quality)
{
    switch (quality) {
    case VisualQualityTier::ultra: return 768;
    case VisualQualityTier::high: return 640;
    default: return 384;
    }
}

float samplesFor(VisualQualityTier quality)
{
    switch (quality) {
    case VisualQualityTier::ultra: return 32.0f;
    case VisualQualityTier::high: return 26.0f;
    default: return 18.0f;
    }
}

} // namespace

VolumetricSkyField::VolumetricSkyField(gpu::Device& device, VisualQualityTier quality, bool enabled)
    : samples_(samplesFor(quality))
{
    const uint32_t width = enabled ? widthFor(quality) : 1;
    const uint32_t height = enabled ? width / 3 : 1;
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, width, height,
                                                        gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                                                        "World-space volumetric clouds");
    descriptor.storageMode = enabled ? gpu::StorageMode::private_ : gpu::StorageMode::shared;
    try {
        texture_ = device.makeTexture(descriptor);
    } catch (const std::exception&) {
        texture_ = nullptr;
    }
    if (!texture_) throw GeneratedVisualBackendError::resourceAllocation(subject);

    if (!enabled) {
        const uint16_t zero[4] = {0, 0, 0, 0};
        device.replaceRegion(*texture_, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, zero, sizeof zero);
        return;
    }
    pipeline_ = sharedComputePipeline("vrama_volumetric_sky", device);
}

VolumetricSkyField::Uniforms VolumetricSkyField::makeUniforms(bool mode, Float4 origin, float time, Float4 sun) const
{
    Uniforms u;
    u.originTime = {origin.x, origin.y, origin.z, std::floor(time * 30.0f) / 30.0f};
    // The sun is a direction: only x, y and z count. A zero vector stays zero
    // rather than becoming NaN.
    const float lengthSquared = sun.x * sun.x + sun.y * sun.y + sun.z * sun.z;
    const float scale = lengthSquared > 0.0f ? 1.0f / std::sqrt(lengthSquared) : 0.0f;
    u.sunMode = {sun.x * scale, sun.y * scale, sun.z * scale, mode ? 0.0f : 1.0f};
    u.layer = {48.0f, 27.0f, mode ? 0.46f : 0.52f, samples_};
    u.illumination = mode ? Float4{1.0f, 0.94f, 0.82f, 0.28f} : Float4{0.22f, 0.32f, 0.5f, 0.16f};
    return u;
}

void VolumetricSkyField::encode(bool mode, gpu::CommandBuffer& commandBuffer, Float4 origin, float time, Float4 sun)
{
    if (!pipeline_) return;
    const Uniforms u = makeUniforms(mode, origin, time, sun);
    if (previous_ && previous_->originTime == u.originTime && previous_->sunMode == u.sunMode) return;

    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Integrate cloud depth and sunlight");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(subject);
    }
    encoder.setComputePipelineState(pipeline_);
    encoder.setImage(texture_, 0, gpu::ImageAccess::write);
    encoder.setBytes(&u, sizeof u, 0);
    encoder.dispatchThreadsCompatibly({texture_->width(), texture_->height(), 1}, {8, 8, 1});
    // The world's passes sample what this pass wrote.
    encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    encoder.endEncoding();
    previous_ = u;
}

} // namespace velorama
