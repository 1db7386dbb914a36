#pragma once

#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velorama::gpu {

// A device that draws nothing: it makes resources without GPU memory, "compiles"
// pipelines without checking GLSL, and lists every executed pass with its
// targets, pipelines, bindings and work, so tests can check what a renderer
// encodes and in which order without pixels. Resources are named by their label,
// or "<kind>#<n>" without one. Shared buffers have real host memory.
class RecordingDevice final : public Device {
public:
    struct Binding {
        std::string kind;       // "vertexBuffer", "uniformBuffer", "storageBuffer", "bytes", "storageBytes", "texture", "sampler", "image"
        uint32_t index = 0;
        std::string resource;   // label, or the byte count for inline bytes
        bool operator==(const Binding&) const = default;
    };
    struct Pass {
        PassKind kind = PassKind::render;
        std::string label;
        std::vector<std::string> colorTargets;
        std::string depthTarget;
        // Each attachment as "<color|depth> <label> <load> <store>", with
        // " -> <label>" for a resolve: "color MSAA clear resolve -> target".
        std::vector<std::string> attachments;
        std::optional<ScissorRect> renderArea;
        std::vector<std::string> pipelines;
        std::vector<Binding> bindings;
        uint32_t draws = 0;
        uint32_t dispatches = 0;
        std::vector<std::string> commands;   // one short line per command, in order
    };

    RecordingDevice();
    // A preparation still compiling records into this device: it is waited for first.
    ~RecordingDevice() override { closeHolds(); }

    std::string name() const override { return "recording"; }
    bool isRenderThread() const override { return true; }

    std::shared_ptr<Buffer> makeBuffer(size_t length, StorageMode mode, const void* bytes = nullptr,
                                       std::string label = {}) override;
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) override;
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor) override;
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor) override;
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(const ComputePipelineDescriptor& descriptor) override;
    std::shared_ptr<PipelineArchive> makePipelineArchive(const std::filesystem::path&) override { return nullptr; }

    void replaceRegion(const Texture&, Region, uint32_t, const void*, size_t) override {}
    void writeBuffer(const Buffer& buffer, size_t offset, const void* bytes, size_t size) override;
    void replaceCompressedLevel(const Texture& texture, uint32_t level, const void*, size_t size) override
    {
        validateCompressedLevel(texture, level, size);
    }
    std::vector<uint8_t> readPixels(const Texture& texture, uint32_t level = 0) override;

    Fence execute(const CommandBuffer& buffer) override;
    bool waitForFence(Fence, double) override { return true; }
    void releaseFence(Fence) override {}

    // What has run so far, oldest first.
    std::vector<Pass> passes() const;
    std::vector<std::string> passLabels() const;
    // Labels of the pipelines made, in order.
    std::vector<std::string> madePipelines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Pass> passes_;
    std::vector<std::string> madePipelines_;
    std::atomic<uint64_t> unnamed_{0};
};

} // namespace velorama::gpu
