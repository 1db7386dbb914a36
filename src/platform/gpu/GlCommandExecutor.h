#pragma once

#include "platform/gpu/Commands.h"
#include "platform/gpu/ReleaseQueue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace velorama::gpu {

class CommandBuffer;
class RenderPipelineState;
struct DepthStencilDescriptor;

// Replays command buffers into the render context and keeps that context's own
// objects: the vertex array, the framebuffers of render passes (keyed by texture
// ids, forgotten when a texture goes) and the buffer that carries inline bytes.
// Render thread only, with the render context current.
class GlCommandExecutor {
public:
    // A software rasteriser shades vertices on the submitting thread and
    // rasterises on its own threads only once a batch of draws is handed over.
    explicit GlCommandExecutor(bool softwareRasterizer);
    ~GlCommandExecutor();
    GlCommandExecutor(const GlCommandExecutor&) = delete;
    GlCommandExecutor& operator=(const GlCommandExecutor&) = delete;

    void execute(const CommandBuffer& buffer, SDL_Window* window);
    void release(const std::vector<ReleaseQueue::Entry>& entries);

    // How a drawable reaches its own window: the device binds its one context to
    // that window (and back afterwards) and hears of every swap.
    struct WindowBinding {
        std::function<bool(SDL_Window*)> bind;   // false when the window cannot take the context
        std::function<void()> restore;
        std::function<void(const Drawable&, double presentedTime)> swapped;
    };
    void setWindowBinding(WindowBinding binding) { windowBinding_ = std::move(binding); }

    // Profiling: when set, every pass is waited for and its label and wall time
    // handed over. It serialises the GPU, so only benchmarks set it.
    using PassTimer = std::function<void(std::string_view label, double seconds)>;
    void setPassTimer(PassTimer timer) { passTimer_ = std::move(timer); }

    // A framebuffer of one texture level (and slice); 0 when the texture cannot be attached.
    uint32_t readFramebuffer(const Texture& texture, uint32_t level, uint32_t slice = 0);

private:
    struct FramebufferKey {
        std::array<uint64_t, 3 * 9> parts{};
        bool operator==(const FramebufferKey&) const = default;
    };
    struct CachedFramebuffer {
        FramebufferKey key;
        uint32_t name;
        uint64_t lastUse;
    };
    struct VertexBinding {
        uint32_t buffer = 0;
        size_t offset = 0;
        bool dirty = false;
    };

    uint32_t framebufferFor(const RenderPassDescriptor& pass);
    // False when the attachments cannot be drawn into; the pass is then skipped.
    bool beginRenderPass(const RenderPassDescriptor& pass);
    void endRenderPass(const RenderPassDescriptor& pass);
    static ScissorRect renderAreaOf(const RenderPassDescriptor& pass);
    // Runs `clear` over the whole attachment when it is memoryless, else inside the render area.
    template <typename Clear>
    void wholeIfMemoryless(const Texture& texture, const RenderPassDescriptor& pass, Clear&& clear);
    // Invalidates the attachments inside the current pass's render area only.
    void invalidate(uint32_t framebuffer, int count, const uint32_t* attachments);
    void run(const Command& command, const CommandBuffer& buffer, SDL_Window* window);
    void applyRenderPipeline(const RenderPipelineState& pipeline);
    void applyVertexLayout(const RenderPipelineState& pipeline);
    void applyDepthStencil(const DepthStencilDescriptor& descriptor);
    void flushVertexBuffers();
    void useProgram(uint32_t program);
    void presentDrawable(Drawable& drawable);
    void forgetTexture(uint64_t textureID);
    void unbindResources();

    // How many binding points of each kind the current pass may have used.
    struct BoundCounts {
        uint32_t textures = 0, samplers = 0, uniformBlocks = 0, storageBlocks = 0, images = 0;
    };
    BoundCounts bound_;

    uint32_t vertexArray_ = 0;
    uint32_t bytesBuffer_ = 0;
    size_t bytesCapacity_ = 0;
    std::vector<CachedFramebuffer> framebuffers_;
    uint64_t useCounter_ = 0;
    uint32_t currentFramebuffer_ = 0;
    Size3 currentTargetSize_{};
    ScissorRect currentArea_{};   // the current pass's render area, clipped

    // Redundant-state filtering, valid within one command buffer.
    uint32_t currentProgram_ = 0;
    const RenderPipelineState* fixedFunctionPipeline_ = nullptr;
    const RenderPipelineState* vertexLayoutPipeline_ = nullptr;
    const RenderPipelineState* renderPipeline_ = nullptr;
    // GL_FRAMEBUFFER_SRGB: on, but off while a pipeline that encodes its own
    // sRGB bytes draws (ColorAttachmentDescriptor), back on when its pass ends.
    bool srgbWritesOff_ = false;
    void encodeSrgbWrites(bool on);
    std::array<VertexBinding, 16> vertexBindings_{};
    bool vertexBindingsDirty_ = false;
    uint32_t elementBuffer_ = 0;
    WindowBinding windowBinding_;
    PassTimer passTimer_;

    // Before a plain draw of many vertices that follows other draws of the
    // pass, a software rasteriser is handed the draws so far: its threads
    // rasterise them while this thread shades the new vertices.
    void handOverBeforeLargeDraw(uint64_t vertexCount);
    const bool softwareRasterizer_;
    uint32_t drawsInPass_ = 0;
    // Whether a draw since the last memory barrier ran shaders that can store
    // to memory: a software rasteriser runs barriers for those alone.
    void noteMemoryStores();
    bool drawnMemoryStores_ = false;
};

} // namespace velorama::gpu
