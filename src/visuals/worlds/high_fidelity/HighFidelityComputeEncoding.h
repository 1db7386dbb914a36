#pragma once

// The compute-pass helpers the high-fidelity backends share: opening an
// encoder whose failure becomes the backend's own error text, and the group
// size of a one-dimensional dispatch.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/PipelineState.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace velorama::highFidelityCompute {

// Throws GeneratedVisualBackendError encoderCreation(failure) when no encoder opens.
inline gpu::ComputeCommandEncoder openCompute(gpu::CommandBuffer& commandBuffer, const char* label, const char* failure)
{
    gpu::ComputeCommandEncoder encoder;
    try {
        encoder = commandBuffer.makeComputeCommandEncoder(label);
    } catch (const std::exception&) {
    }
    if (!encoder.isOpen()) throw GeneratedVisualBackendError::encoderCreation(failure);
    return encoder;
}

// One-dimensional groups of four waves, never more than the pipeline takes.
inline uint32_t lineGroup(const gpu::ComputePipelineState& pipeline)
{
    const uint32_t wave = std::max<uint32_t>(pipeline.threadExecutionWidth(), 1);
    return std::max<uint32_t>(std::min<uint32_t>(4 * wave, pipeline.maxTotalThreadsPerThreadgroup()), 1);
}

} // namespace velorama::highFidelityCompute
