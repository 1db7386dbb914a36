#pragma once

// A recording device whose fences signal only when a test says so, and whose
// buffer and texture allocations can be made to fail: it shows what a renderer
// does while the GPU is still busy, which a fast device never lets a test see.

#include "platform/gpu/RecordingDevice.h"

#include <cstdint>
#include <set>

namespace velorama::testing {

class ControlledFenceDevice final : public gpu::Device {
public:
    ControlledFenceDevice() : gpu::Device(gpu::DeviceLimits{}) {}

    // Fences are numbered from 1 in execution order, one per command buffer.
    void signal(uintptr_t fence) { signalled_.insert(fence); }
    // Lets every executed buffer complete, so queues can drain before a test ends.
    void signalAll()
    {
        for (uintptr_t fence = 1; fence <= executed_; ++fence) signalled_.insert(fence);
    }
    uintptr_t executedCount() const { return executed_; }
    bool failAllocations = false;

    std::string name() const override { return "controlled fences"; }
    bool isRenderThread() const override { return true; }

    std::shared_ptr<gpu::Buffer> makeBuffer(size_t length, gpu::StorageMode mode, const void* bytes,
                                            std::string label) override
    {
        if (failAllocations) throw gpu::GpuError("out of memory");
        ++buffersMade;
        return recorder.makeBuffer(length, mode, bytes, std::move(label));
    }
    std::shared_ptr<gpu::Texture> makeTexture(const gpu::TextureDescriptor& descriptor) override
    {
        if (failAllocations) throw gpu::GpuError("out of memory");
        return recorder.makeTexture(descriptor);
    }
    std::shared_ptr<gpu::SamplerState> makeSamplerState(const gpu::SamplerDescriptor& descriptor) override
    {
        return recorder.makeSamplerState(descriptor);
    }
    std::shared_ptr<gpu::RenderPipelineState> makeRenderPipelineState(const gpu::RenderPipelineDescriptor& d) override
    {
        return recorder.makeRenderPipelineState(d);
    }
    std::shared_ptr<gpu::ComputePipelineState> makeComputePipelineState(const gpu::ComputePipelineDescriptor& d) override
    {
        return recorder.makeComputePipelineState(d);
    }
    std::shared_ptr<gpu::PipelineArchive> makePipelineArchive(const std::filesystem::path&) override { return nullptr; }
    void replaceRegion(const gpu::Texture&, gpu::Region, uint32_t, const void*, size_t) override {}
    void writeBuffer(const gpu::Buffer& buffer, size_t offset, const void* bytes, size_t size) override
    {
        recorder.writeBuffer(buffer, offset, bytes, size);
    }
    std::vector<uint8_t> readPixels(const gpu::Texture& texture, uint32_t level) override
    {
        return recorder.readPixels(texture, level);
    }

    Fence execute(const gpu::CommandBuffer& buffer) override
    {
        recorder.execute(buffer);
        return reinterpret_cast<Fence>(++executed_);
    }
    bool waitForFence(Fence fence, double) override
    {
        return signalled_.count(reinterpret_cast<uintptr_t>(fence)) > 0;
    }
    void releaseFence(Fence) override {}

    gpu::RecordingDevice recorder;
    int buffersMade = 0;

private:
    std::set<uintptr_t> signalled_;
    uintptr_t executed_ = 0;
};

} // namespace velorama::testing
