#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

namespace gpu {
class Device;
class ComputePipelineState;
}

// The process-wide compute pipelines of kernels that no pipeline library
// registers, keyed by "<device registry identifier>:<function name>" (and the
// style, for a kernel compiled with VRAMA_STYLE defined as it). The first
// request compiles through the shader cache while holding this table's lock, so
// a kernel asked for by two callers at once compiles once. Entries are never removed.
//
// Throws GeneratedVisualBackendError::missingShader naming the kernel when the
// shipped shader library lacks it (nothing is cached then), and passes library
// and compile errors on unchanged.
std::shared_ptr<gpu::ComputePipelineState> sharedComputePipeline(const std::string& name, gpu::Device& device,
                                                                 std::optional<uint32_t> style = std::nullopt);

} // namespace velorama
