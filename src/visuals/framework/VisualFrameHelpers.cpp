/*
 * Stateless helpers that copy arrays to the GPU and derive per-frame shader values from the audio
 * snapshot and the target size.
 */
#include "visuals/framework/VisualFrameHelpers.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velorama {

void uploadFloatArray(std::span<const float> values, gpu::Buffer& buffer)
{
    const size_t size = values.size_bytes();
    // Comes before the storage check, so an empty array is accepted even for a buffer without CPU
    // storage.
    if (size == 0) return;
    if (!buffer.contents() || size > buffer.length())
        throw std::length_error("the float array does not fit its buffer");
    std::memcpy(buffer.contents(), values.data(), size);
}

void uploadVectorArray(std::span<const Float4Pair> values, gpu::RenderCommandEncoder& encoder)
{
    if (values.empty()) return;
    encoder.setBytes(values.data(), values.size_bytes(), vectorArrayBindingIndex);
}

Float4 audioResponseGate(const AudioFeaturesSnapshot& audio, float value)
{
    if (audio.inputProfile == AudioInputAnalysisProfile::microphone && audio.activity != AudioActivityState::silent)
        return Float4(1.0f);
    return Float4(std::min(3.0f * value, 1.0f));
}

Float4 targetAspectMetrics(const gpu::Texture& target)
{
    const float aspect = float(target.width()) / float(std::max(target.height(), 1u));
    // A square target (aspect 1) gives (1.12 - 1) / 0.42 ≈ 0.29 for the first ratio, while the
    // second, 0.78 / 0.58, is clamped to 1.
    auto narrowness = [aspect](float top, float span) { return std::clamp((top - aspect) / span, 0.0f, 1.0f); };
    return {aspect, 1.0f / std::max(aspect, 0.001f), narrowness(1.12f, 0.42f), narrowness(1.78f, 0.58f)};
}

} // namespace velorama
