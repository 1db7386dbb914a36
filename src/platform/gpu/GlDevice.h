#pragma once

#include "platform/gpu/Device.h"

#include <functional>
#include <memory>
#include <string_view>

struct SDL_Window;

namespace velorama::gpu {

class Drawable;

// The OpenGL 4.5 core device. One share group: the render context, current on
// the thread that made the device (its render thread), and a few shared worker
// contexts that other threads borrow, each by one thread at a time, to create
// resources and compile programs; different threads compile at the same time. Rendering uses an upper-left origin and a 0…1 depth range,
// so row 0 of every texture is its top row and gl_FragCoord starts at the top-left.
class GlDevice final : public Device {
public:
    // One worker context per core, two at least and eight at most.
    static uint32_t workerContextCount();

    struct Options {
        // Store ASTC textures decoded (8-bit RGBA, sRGB for sRGB formats) even
        // where the GPU samples ASTC natively; GPUs without it always do.
        bool decodeAstcOnCpu = false;
    };

    // Renders into textures only; under SDL_VIDEODRIVER=offscreen this needs no
    // display (EGL, Mesa llvmpipe). Throws GpuError when no 4.5 core context can be made.
    static std::unique_ptr<GlDevice> createHeadless();
    static std::unique_ptr<GlDevice> createHeadless(const Options& options);
    // Renders for a window made with SDL_WINDOW_OPENGL after prepareWindowAttributes().
    static std::unique_ptr<GlDevice> createForWindow(SDL_Window* window);
    // Sets SDL's GL attributes (4.5 core) for the windows devices will draw into.
    static void prepareWindowAttributes();

    // Destroy on the render thread.
    ~GlDevice() override;

    std::string name() const override;
    bool isRenderThread() const override;
    // The driver's vendor, renderer and version: what program binaries are keyed by.
    const std::string& driverIdentity() const;
    // The window's drawable size in pixels (0 × 0 when headless).
    Size3 drawableSize() const;

    std::shared_ptr<Buffer> makeBuffer(size_t length, StorageMode mode, const void* bytes = nullptr,
                                       std::string label = {}) override;
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) override;
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor) override;
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor) override;
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(const ComputePipelineDescriptor& descriptor) override;
    std::shared_ptr<PipelineArchive> makePipelineArchive(const std::filesystem::path& directory) override;

    void replaceRegion(const Texture& texture, Region region, uint32_t level, const void* bytes,
                       size_t bytesPerRow) override;
    void writeBuffer(const Buffer& buffer, size_t offset, const void* bytes, size_t size) override;
    void replaceCompressedLevel(const Texture& texture, uint32_t level, const void* blocks, size_t size) override;
    // True when ASTC textures are kept decoded: they still report their ASTC format.
    bool decodesAstcOnCpu() const;
    std::vector<uint8_t> readPixels(const Texture& texture, uint32_t level = 0) override;

    Fence execute(const CommandBuffer& buffer) override;
    bool waitForFence(Fence fence, double timeoutSeconds) override;
    void releaseFence(Fence fence) override;
    // GPU times from GL timestamp queries; errors from glGetError and the reset status.
    ExecutionReport executionReport(Fence fence) override;

    // Hands the render context to another thread: the current render thread calls
    // releaseRenderThread(), then the new one calls adoptRenderThread().
    void releaseRenderThread();
    void adoptRenderThread();
    // Render thread: hears of every drawable swapped into its window, right after the swap.
    void setSwapObserver(std::function<void(const Drawable&, double presentedTime)> observer);

    // Benchmark hook (render thread): every pass executed from now on is waited
    // for, and its label and wall time handed over; an empty function ends it.
    void setPassTimer(std::function<void(std::string_view label, double seconds)> timer);

    // Test hook: runs on a worker context at the start of every call another
    // thread makes there. Set it before those threads start.
    void setWorkerHook(std::function<void()> hook);

    struct Impl;

private:
    explicit GlDevice(std::unique_ptr<Impl> impl, DeviceLimits limits);
    std::unique_ptr<Impl> impl_;
};

} // namespace velorama::gpu
