#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include "platform/gpu/ComputeCommandEncoder.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SharedComputePipelines.h"

#include <algorithm>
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

constexpr float twoPi = 6.2831853f;
constexpr float halfPi = 1.5707963f;
// A smooth read of the field takes the texels from one before to two after
// the one under its point; rounding the window's edges outward adds the rest.
constexpr int readMargin = 2;
// Points along each edge of a view where its highest and lowest rays are
// looked for: a ray's elevation along an edge is a sinusoid, so between two
// points 1/16 of an edge apart it rises far less than one texel further.
constexpr int edgePoints = 16;

struct Ray {
    float x, y, z;
};

Ray rayThrough(const VolumetricSkyField::View& v, float px, float py)
{
    const float sx = px * v.tanHalfHeight * v.aspect, sy = py * v.tanHalfHeight;
    return {v.forward.x + sx * v.right.x + sy * v.up.x, v.forward.y + sx * v.right.y + sy * v.up.y,
            v.forward.z + sx * v.right.z + sy * v.up.z};
}

// Whether the straight-up (sign 1) or straight-down (sign -1) ray is one of the view's.
bool holdsPole(const VolumetricSkyField::View& v, float sign)
{
    const float f = sign * v.forward.y, r = sign * v.right.y, u = sign * v.up.y;
    return f > 0.0f && std::fabs(r) <= v.tanHalfHeight * v.aspect * f && std::fabs(u) <= v.tanHalfHeight * f;
}

float elevationOf(Ray d)
{
    return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

// The azimuth as the field lays it out: 0 towards +z, a quarter turn towards +x.
float azimuthOf(Ray d)
{
    return std::atan2(d.x, d.z);
}

// An arc of azimuths from `start`, `length` long (a whole turn or more: every azimuth).
struct Arc {
    float start = 0.0f;
    float length = -1.0f;   // negative: no arc yet
};

float forwardAngle(float from, float to)
{
    float a = std::fmod(to - from, twoPi);
    return a < 0.0f ? a + twoPi : a;
}

// The shortest arc holding both.
Arc joined(Arc a, Arc b)
{
    if (a.length < 0.0f) return b;
    if (b.length < 0.0f) return a;
    if (a.length >= twoPi || b.length >= twoPi) return {0.0f, twoPi};
    const float fromA = std::max(a.length, forwardAngle(a.start, b.start) + b.length);
    const float fromB = std::max(b.length, forwardAngle(b.start, a.start) + a.length);
    return fromA <= fromB ? Arc{a.start, fromA} : Arc{b.start, fromB};
}

} // namespace

bool VolumetricSkyField::Window::covers(const Window& other, uint32_t textureWidth) const
{
    if (other.y < y || other.y + other.height > y + height) return false;
    if (width >= textureWidth) return true;
    if (other.width > width) return false;
    const uint32_t shift = (other.x + textureWidth - x % textureWidth) % textureWidth;
    return shift + other.width <= width;
}

VolumetricSkyField::Window VolumetricSkyField::windowFor(std::span<const View> views, uint32_t width, uint32_t height)
{
    const Window whole{0, 0, width, height};
    if (views.empty() || width == 0 || height == 0) return whole;

    Arc arc;
    float highest = -halfPi, lowest = halfPi;
    for (const View& v : views) {
        // The view's azimuths are the wedge its four corner rays span about
        // its middle ray (the cone is theirs, and no pole is inside it), unless
        // a pole is inside it: then every azimuth is in view.
        const bool zenith = holdsPole(v, 1.0f), nadir = holdsPole(v, -1.0f);
        if (zenith || nadir) {
            arc = {0.0f, twoPi};
            if (zenith) highest = halfPi;
            if (nadir) lowest = -halfPi;
        } else {
            const float middle = azimuthOf(rayThrough(v, 0.0f, 0.0f));
            float low = 0.0f, high = 0.0f;
            for (const float cx : {-1.0f, 1.0f})
                for (const float cy : {-1.0f, 1.0f}) {
                    float a = azimuthOf(rayThrough(v, cx, cy)) - middle;
                    a -= twoPi * std::round(a / twoPi);
                    low = std::min(low, a);
                    high = std::max(high, a);
                }
            arc = joined(arc, Arc{middle + low, high - low});
        }
        // The highest and lowest rays lie on the edges where no pole is inside.
        for (int i = 0; i <= edgePoints; ++i) {
            const float t = -1.0f + 2.0f * float(i) / float(edgePoints);
            for (const Ray d : {rayThrough(v, t, -1.0f), rayThrough(v, t, 1.0f), rayThrough(v, -1.0f, t),
                                rayThrough(v, 1.0f, t)}) {
                const float e = elevationOf(d);
                highest = std::max(highest, e);
                lowest = std::min(lowest, e);
            }
        }
    }

    // Rows: the zenith at the top, the horizon (and every ray below it) at the bottom.
    const auto rowOf = [height](float elevation) {
        return (1.0f - std::clamp(elevation, 0.0f, halfPi) / halfPi) * float(height) - 0.5f;
    };
    const int top = std::max(int(std::floor(rowOf(highest))) - readMargin, 0);
    const int bottom = std::min(int(std::ceil(rowOf(lowest))) + readMargin, int(height) - 1);
    if (bottom < top) return whole;
    Window window{0, uint32_t(top), width, uint32_t(bottom - top + 1)};

    if (arc.length >= 0.0f && arc.length < twoPi) {
        const float first = arc.start / twoPi * float(width) - 0.5f;
        const float last = first + arc.length / twoPi * float(width);
        const int x0 = int(std::floor(first)) - readMargin, x1 = int(std::ceil(last)) + readMargin;
        if (x1 - x0 + 1 < int(width)) {
            const int w = int(width);
            window.x = uint32_t(((x0 % w) + w) % w);
            window.width = uint32_t(x1 - x0 + 1);
        }
    }
    return window;
}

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
    gpu::SamplerDescriptor sampling;
    sampling.minFilter = sampling.magFilter = gpu::SamplerMinMagFilter::linear;
    sampling.sAddressMode = gpu::SamplerAddressMode::repeat;
    sampling.label = "World-space volumetric clouds round the azimuth";
    try {
        sampler_ = device.makeSamplerState(sampling);
    } catch (const std::exception&) {
        sampler_.reset();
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

void VolumetricSkyField::encode(bool mode, gpu::CommandBuffer& commandBuffer, Float4 origin, float time, Float4 sun,
                                std::span<const View> views)
{
    if (!pipeline_) return;
    const Uniforms u = makeUniforms(mode, origin, time, sun);
    const Window window = windowFor(views, texture_->width(), texture_->height());
    if (previous_ && previous_->originTime == u.originTime && previous_->sunMode == u.sunMode &&
        integrated_.covers(window, texture_->width()))
        return;

    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder("Integrate cloud depth and sunlight");
    } catch (const std::logic_error&) {
        throw GeneratedVisualBackendError::encoderCreation(subject);
    }
    encoder.setComputePipelineState(pipeline_);
    encoder.setImage(texture_, 0, gpu::ImageAccess::write);
    encoder.setBytes(&u, sizeof u, 0);
    const int32_t placed[4] = {int32_t(window.x), int32_t(window.y), int32_t(window.width), int32_t(window.height)};
    encoder.setBytes(placed, sizeof placed, 1);
    encoder.dispatchThreadsCompatibly({window.width, window.height, 1}, {8, 8, 1});
    // The world's passes sample what this pass wrote.
    encoder.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    encoder.endEncoding();
    previous_ = u;
    integrated_ = window;
}

} // namespace velorama
