/*
 * Builds a compute pipeline once, in the constructor, and runs it for each read with one thread
 * per texel. The kernel gets the texture and a shared buffer, and the buffer's contents are copied
 * out once the commands have completed. Check ready() before calling read(), which uses the
 * pipeline without testing it.
 */
#pragma once

// Reads a 3-D rgba16Float texture back as floats (four a texel, x fastest)
// through a small test kernel, as the GL layer reads back only 2-D targets.
// Texels the kernel did not write read as NaN.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace velorama::testing {

class VolumeReadback {
public:
    explicit VolumeReadback(gpu::GlDevice& device) : device_(device), queue_(device.makeCommandQueue("read volume"))
    {
        // The library is pointed at a private folder that receives just this one kernel, and
        // TempDir removes it with the object.
        std::filesystem::copy_file(testShadersDirectory() / "vrama_test_volume_read_kernel.comp",
                                   folder_ / "vrama_test_volume_read_kernel.comp");
        gpu::ShaderLibrary library(device.registryID(), folder_.path());
        gpu::ComputePipelineDescriptor descriptor;
        descriptor.computeFunction = library.makeFunction("vrama_test_volume_read_kernel");
        // Without the function the pipeline stays null, which ready() reports.
        if (descriptor.computeFunction) pipeline_ = device.makeComputePipelineState(descriptor);
    }

    bool ready() const { return pipeline_ != nullptr; }

    std::vector<float> read(const std::shared_ptr<gpu::Texture>& texture)
    {
        const size_t voxels = size_t(texture->width()) * texture->height() * texture->depth();
        // Pre-filling with NaN sets an unwritten texel apart from one the kernel wrote as zero.
        const std::vector<float> unset(voxels * 4, NAN);
        // Four bytes a float: an 8 × 8 × 8 volume has 512 texels, 2048 floats and 8192 bytes.
        auto out = device_.makeBuffer(unset.size() * 4, gpu::StorageMode::shared, unset.data(), "voxels");
        auto buffer = queue_->makeCommandBuffer();
        auto compute = buffer->makeComputeCommandEncoder("read volume");
        compute.setComputePipelineState(pipeline_);
        compute.setTexture(texture, 0);
        compute.setStorageBuffer(out, 0, out->length(), 0);
        compute.dispatchThreadsCompatibly({texture->width(), texture->height(), texture->depth()}, {4, 4, 4});
        compute.memoryBarrier(gpu::barrierBufferUpdate);
        compute.endEncoding();
        buffer->commit();
        // A failed wait returns the all-NaN vector at full size, so callers can still index it.
        if (!buffer->waitUntilCompleted(60)) return unset;
        std::vector<float> values(unset.size());
        std::memcpy(values.data(), out->contents(), values.size() * 4);
        return values;
    }

private:
    // Held by reference, so the device must outlive this object.
    gpu::GlDevice& device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    TempDir folder_;
    std::shared_ptr<gpu::ComputePipelineState> pipeline_;
};

} // namespace velorama::testing
