#pragma once

#include "platform/gpu/RenderingResolutionProfile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velorama {

// What the GL driver tells about the GPU: its renderer string and, where an
// extension reports it, its dedicated video memory.
struct GpuMemoryReport {
    std::string renderer;
    std::optional<uint64_t> videoMemoryBytes;
};

// Asks the GL context current on this thread (GL_NVX_gpu_memory_info,
// GL_ATI_meminfo, then the Mesa renderer query of a GLX context).
GpuMemoryReport readCurrentGpuMemoryReport();

// The device class that caps output size and internal height: software
// rasterisers are the lowest class; otherwise video memory decides (under 2 GiB,
// 4 GiB, 8 GiB), and an unknown amount counts as the second class.
RenderingResolutionProfile classifyGpuDevice(const GpuMemoryReport& report);

} // namespace velorama
