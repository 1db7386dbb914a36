#pragma once

// Small per-frame helpers the particle and procedural worlds share: copying
// arrays into GPU memory, gating the audio response of a quiet input, and the
// aspect-ratio metrics of a target.

#include "model/audio/AudioFeaturesSnapshot.h"
#include "visuals/framework/Float4.h"

#include <span>

namespace velorama {

namespace gpu {
class Buffer;
class RenderCommandEncoder;
class Texture;
}

// One element of a vector table: two four-Float lanes, 32 bytes.
struct Float4Pair {
    Float4 first;
    Float4 second;
};
static_assert(sizeof(Float4Pair) == 32);

// The fragment binding that vector tables go to.
inline constexpr uint32_t vectorArrayBindingIndex = 2;

// Copies the floats, in order, to the start of a CPU-visible buffer. Throws
// std::length_error when the buffer is too short or has no CPU storage.
void uploadFloatArray(std::span<const float> values, gpu::Buffer& buffer);

// Binds the table as inline bytes at binding 2 (count × 32 bytes); nothing for
// an empty table. The caller keeps it within the inline-bytes limit.
void uploadVectorArray(std::span<const Float4Pair> values, gpu::RenderCommandEncoder& encoder);

// The same value in every lane: 1 for a microphone that hears anything,
// otherwise min(3x, 1), so other inputs and silence ramp in over the first
// third of x.
Float4 audioResponseGate(const AudioFeaturesSnapshot& audio, float value);

// (a, 1 / a, narrowness below 1.12:1, narrowness below 1.78:1) for the target's
// aspect a = width / height; the last two rise from 0 to 1 as the target gets
// narrower than those ratios (over spans of 0.42 and 0.58).
Float4 targetAspectMetrics(const gpu::Texture& target);

} // namespace velorama
