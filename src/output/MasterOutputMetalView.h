#pragma once

// The one kind of presentation surface: a view inside an SDL window that never
// draws by itself. The output's frame loop hands it each finished frame and it
// copies that frame onto the next drawable of its window surface with one
// full-screen triangle, fitted or filled to the view's own aspect ratio, always
// in standard range (Linux output is SDR). A frame already of the drawable's
// size and format is shown as it is, without that copy. It keeps its own frame-pacing trace,
// reports each presentation problem once, and tells the output controller when
// its visibility changes. Main thread only; GPU callbacks hop back here.

#include "output/OutputPresentationSurface.h"
#include "output/OutputSettingsEnums.h"
#include "platform/Observable.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowSurface.h"
#include "rendering/RenderFrameTrace.h"
#include "rendering/RenderingSettingsEnums.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

class MainExecutor;
class ProfessionalOutputController;
class ScreenProvider;
class SdlEventPump;
struct HostWindowState;

namespace gpu {
class CommandQueue;
class Device;
class RenderPipelineState;
} // namespace gpu

struct MasterOutputMetalViewServices {
    MainExecutor& executor;   // its clock is the media time
    const ScreenProvider& screens;
    const HostWindowState& host;
    // Window events (shown, hidden, minimised, restored, moved to another display); optional.
    SdlEventPump* events = nullptr;
    // The device to present with; the process's default device when none.
    gpu::Device* device = nullptr;
};

class MasterOutputMetalView final : public OutputPresentationSurface,
                                    public std::enable_shared_from_this<MasterOutputMetalView> {
public:
    static constexpr const char* vertexFunctionName = "vrama_presentation_vertex";
    static constexpr const char* fragmentFunctionName = "vrama_present_fragment";
    static constexpr const char* pipelineLabel = "Velorama presentation";

    // The 16 bytes of fragment bytes 0.
    struct PresentationUniforms {
        float sourceAspect;
        float drawableAspect;
        float mode;   // 0 fit, 1 fill, 2 stretch
        float padding;
    };
    static PresentationUniforms presentationUniforms(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t drawableWidth,
                                                     uint32_t drawableHeight, OutputScalingMode mode);

    // A view for the controller in the given role, configured with the stage output size.
    static std::shared_ptr<MasterOutputMetalView> make(std::weak_ptr<ProfessionalOutputController> output,
                                                       OutputPresentationRole role,
                                                       const MasterOutputMetalViewServices& services);
    ~MasterOutputMetalView() override;

    // OutputPresentationSurface
    OutputPresentationRole role() const override { return role_; }
    bool isAcceptingFrames() const override { return isAcceptingFrames_; }
    SDL_Window* hostWindow() const override { return window_; }
    bool isHidden() const override { return hidden_; }
    bool isReadyForFrame() const override { return !declineReason(); }
    bool present(const std::shared_ptr<gpu::Texture>& masterTexture, const std::shared_ptr<gpu::Texture>& sdrTexture,
                 gpu::CommandBuffer& commandBuffer) override;

    // Puts the view into a window (none takes it out): the window surface is made
    // there, the dynamic range decided and the window's events followed.
    void moveToWindow(SDL_Window* window);
    void setHidden(bool hidden);
    // Fills the window with black until the first frame arrives.
    void showBlack();
    // On every update of the view from the interface.
    void applyOutputSettings(ProfessionalOutputController& output);
    // Stops accepting frames, unregisters from the controller and runs the
    // completion once no presentation of this view is in flight. Final.
    void detach(std::function<void()> completion = {});

    // Read by tests and the stage tool.
    const RenderFrameTrace& frameTrace() const { return frameTrace_; }
    int presentationsInFlight() const { return presentationsInFlight_; }
    bool hasPresentedFrame() const { return hasPresentedFrame_; }
    const std::optional<std::string>& lastPresentationIssue() const { return lastPresentationIssue_; }
    OutputScalingMode scalingMode() const { return scalingMode_; }
    bool isExtendedRangeEnabled() const { return isExtendedRangeEnabled_; }
    float hdrCeiling() const { return hdrCeiling_; }
    WindowSurface* surface() const { return surface_.get(); }
    // The texture of the drawable last handed to a command buffer; it keeps that
    // frame until the ring comes round to it again.
    const std::shared_ptr<gpu::Texture>& lastDrawableTexture() const { return lastDrawableTexture_; }

private:
    MasterOutputMetalView(std::weak_ptr<ProfessionalOutputController> output, OutputPresentationRole role,
                          const MasterOutputMetalViewServices& services);

    void configure(uint32_t width, uint32_t height);
    // Why a frame handed over now would be declined before any drawable is
    // asked for; none when it would be presented.
    std::optional<std::string_view> declineReason() const;
    WindowSurface::Size stageOutputSize(const ProfessionalOutputController& output) const;
    void updateDynamicRange();
    void updateFrameScheduler();
    void windowEvent(uint8_t event);
    std::optional<Screen> windowScreen() const;
    void refreshTraceContext(double now, const gpu::Texture& source);
    float nextBrightnessCeiling(double now);
    std::shared_ptr<gpu::RenderPipelineState> presentationPipeline(gpu::PixelFormat format);
    void reportPresentationIssue(const std::string& message);
    void presentationCompleted();
    void drawablePresented(double presentedTime, double submissionTime);
    std::string windowScaleText() const;

    std::weak_ptr<ProfessionalOutputController> output_;
    MainExecutor& executor_;
    const ScreenProvider& screens_;
    const HostWindowState& host_;
    SdlEventPump* events_;
    gpu::Device* device_;

    bool isExtendedRangeEnabled_ = false;
    std::optional<RenderingWorkloadMode> configuredWorkloadMode_;
    std::optional<std::string> lastPresentationIssue_;
    RenderFrameTrace frameTrace_;
    double lastTraceContextTime_ = 0;
    bool hasPresentedFrame_ = false;
    int presentationsInFlight_ = 0;
    bool isAcceptingFrames_ = true;
    std::vector<std::function<void()>> detachmentCompletions_;
    std::map<uint32_t, std::shared_ptr<gpu::RenderPipelineState>> presentationPipelines_;
    float hdrCeiling_ = 1.0f;
    std::optional<double> lastHDRTime_;
    OutputPresentationRole role_;
    OutputScalingMode scalingMode_ = OutputScalingMode::fit;

    // What the platform view carries besides the fields above.
    SDL_Window* window_ = nullptr;
    bool hidden_ = false;
    std::unique_ptr<WindowSurface> surface_;
    bool autoResizeDrawable_ = true;
    WindowSurface::Size configuredDrawableSize_;
    Subscription windowEvents_;
    Subscription displayEvents_;
    std::shared_ptr<gpu::Texture> lastDrawableTexture_;
    std::shared_ptr<gpu::CommandQueue> blackQueue_;
    std::string contextText_;
};

} // namespace velorama
