#pragma once

// A test kernel that answers points through shipped includes: the kernel
// (from the test shaders) and the includes (from shaders/) are compiled in a
// folder of their own, and each run answers each point (a vec4 of a storage
// buffer at binding 0) with a vec4 of another (binding 1), reading the
// texture at binding 0 where one is given. Points the kernel did not answer
// read as NaN.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

class PointReadKernel {
public:
    PointReadKernel(gpu::GlDevice& device, const std::vector<std::string>& includes, const std::string& kernel)
        : device_(device), queue_(device.makeCommandQueue(kernel))
    {
        for (const std::string& include : includes)
            std::filesystem::copy_file(std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders" / include, folder_ / include);
        std::filesystem::copy_file(testShadersDirectory() / (kernel + ".comp"), folder_ / (kernel + ".comp"));
        gpu::ShaderLibrary library(device.registryID(), folder_.path());
        gpu::ComputePipelineDescriptor descriptor;
        descriptor.computeFunction = library.makeFunction(kernel);
        if (descriptor.computeFunction) pipeline_ = device.makeComputePipelineState(descriptor);
    }

    bool ready() const { return pipeline_ != nullptr; }

    std::vector<std::array<float, 4>> read(const std::shared_ptr<gpu::Texture>& texture,
                                           const std::vector<std::array<float, 4>>& points)
    {
        std::vector<std::array<float, 4>> out(points.size(), {NAN, NAN, NAN, NAN});
        auto where = device_.makeBuffer(points.size() * 16, gpu::StorageMode::shared, points.data(), "points");
        auto reads = device_.makeBuffer(out.size() * 16, gpu::StorageMode::shared, out.data(), "reads");
        auto commands = queue_->makeCommandBuffer();
        auto compute = commands->makeComputeCommandEncoder("read");
        compute.setComputePipelineState(pipeline_);
        if (texture) compute.setTexture(texture, 0);
        compute.setStorageBuffer(where, 0, where->length(), 0);
        compute.setStorageBuffer(reads, 0, reads->length(), 1);
        compute.dispatchThreadsCompatibly({uint32_t(points.size()), 1, 1}, {64, 1, 1});
        compute.memoryBarrier(gpu::barrierBufferUpdate);
        compute.endEncoding();
        commands->commit();
        if (!commands->waitUntilCompleted(20)) return out;
        std::memcpy(out.data(), reads->contents(), out.size() * 16);
        return out;
    }

private:
    gpu::GlDevice& device_;
    TempDir folder_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
};

} // namespace velorama::testing
