/*
 * Shows finished output frames in one SDL window and keeps the window surface, its drawable size,
 * the event handlers and the trace in step with that window. Each frame goes through present,
 * which first declines if the window cannot take it, then picks a source texture, obtains a
 * drawable, and either shows the source directly or draws it through a placement pass in the
 * caller's command buffer. A count of presentations in flight links the rest: present raises it,
 * the completed handler lowers it on the main executor, a new frame is declined while it is above
 * zero, and detach holds back its completion until it returns to zero. Problems are logged through
 * one function that drops immediate repeats.
 */
#include "output/MasterOutputMetalView.h"

#include "output/ProfessionalOutputController.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/Texture.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/ScreenProvider.h"
#include "platform/window/SdlEventPump.h"
#include "platform/window/WindowPresence.h"
#include "rendering/VramaShaderCache.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velorama {

namespace {

// Constructed on the first call, so it does not depend on the order in which static objects are
// initialised.
const Logger& log()
{
    static const Logger logger("presentation");
    return logger;
}

// Starting size for a view whose controller is already gone when it is made.
constexpr uint32_t noScreenWidth = 1920;
constexpr uint32_t noScreenHeight = 1080;

// A decimal number the way the trace and the messages print scales: "2.0", "1.5".
std::string decimalText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string result = text;
    // A whole number prints without a point, so 2 becomes "2.0" while "1.5" stays as it is. The
    // letters in the set catch exponents, inf and nan, so "1e+20" does not turn into "1e+20.0".
    if (result.find_first_of(".einf") == std::string::npos) result += ".0";
    return result;
}

std::string sizeText(uint64_t width, uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The target ceiling for a display's headroom (always 1 while output is SDR).
float brightnessCeilingTarget(const DisplayRenderingSettings& settings, double headroom)
{
    if (!settings.hdrEnabled) return 1.0f;
    // A NaN, infinite or smaller headroom counts as none, which keeps the ceiling from dropping
    // below 1.
    if (!std::isfinite(headroom) || headroom <= 1.0) headroom = 1.0;
    const double strength = std::clamp(std::isfinite(settings.hdrStrength) ? settings.hdrStrength : 0.0, 0.0, 1.0);
    // Strength sets how much of the headroom above white is used: a headroom of 4 at strength 0.5
    // gives 1 + 3 * 0.5 = 2.5.
    return float(1.0 + (headroom - 1.0) * strength);
}

} // namespace

MasterOutputMetalView::PresentationUniforms MasterOutputMetalView::presentationUniforms(
    uint32_t sourceWidth, uint32_t sourceHeight, uint32_t drawableWidth, uint32_t drawableHeight, OutputScalingMode mode)
{
    PresentationUniforms uniforms{};
    // Heights are raised to at least 1 so an empty texture cannot divide by zero; 1920 x 1080
    // gives about 1.778.
    uniforms.sourceAspect = float(sourceWidth) / float(std::max(sourceHeight, 1u));
    uniforms.drawableAspect = float(drawableWidth) / float(std::max(drawableHeight, 1u));
    // The record is uploaded byte for byte, so the mode travels as a float: fit 0, fill 1,
    // anything else 2.
    uniforms.mode = mode == OutputScalingMode::fit ? 0.0f : mode == OutputScalingMode::fill ? 1.0f : 2.0f;
    uniforms.padding = 0.0f;
    return uniforms;
}

std::shared_ptr<MasterOutputMetalView> MasterOutputMetalView::make(std::weak_ptr<ProfessionalOutputController> output,
                                                                   OutputPresentationRole role,
                                                                   const MasterOutputMetalViewServices& services)
{
    // The view has to be owned by a shared_ptr, because the handlers registered later rely on
    // weak_from_this.
    std::shared_ptr<MasterOutputMetalView> view(new MasterOutputMetalView(std::move(output), role, services));
    WindowSurface::Size size{noScreenWidth, noScreenHeight};
    if (auto controller = view->output_.lock()) size = view->stageOutputSize(*controller);
    // Only the stage role keeps this size; configure ignores it for the others.
    view->configure(size.width, size.height);
    return view;
}

MasterOutputMetalView::MasterOutputMetalView(std::weak_ptr<ProfessionalOutputController> output,
                                             OutputPresentationRole role, const MasterOutputMetalViewServices& services)
    : output_(std::move(output)), executor_(services.executor), screens_(services.screens), host_(services.host),
      events_(services.events), device_(services.device ? services.device : gpu::defaultDevice()),
      frameTrace_(services.executor.clock()), role_(role)
{
}

MasterOutputMetalView::~MasterOutputMetalView() = default;

// Decides who sets the drawable size. The stage pins it to the given output size whatever the
// window measures, while the other roles leave it to the surface. The choice is stored in members
// too, because the surface may not exist yet and moveToWindow applies it when it makes one.
void MasterOutputMetalView::configure(uint32_t width, uint32_t height)
{
    autoResizeDrawable_ = true;
    if (role_ == OutputPresentationRole::stage) {
        autoResizeDrawable_ = false;
        configuredDrawableSize_ = {width, height};
    }
    if (surface_) {
        surface_->setAutoResizeDrawable(autoResizeDrawable_);
        if (!autoResizeDrawable_) surface_->setDrawableSize(configuredDrawableSize_);
    }
}

WindowSurface::Size MasterOutputMetalView::stageOutputSize(const ProfessionalOutputController& output) const
{
    const auto size = output.outputSize();
    // Clamped before the cast, since a height of -1 would otherwise become 4294967295.
    return {uint32_t(std::max(size.width, 0)), uint32_t(std::max(size.height, 0))};
}

std::optional<Screen> MasterOutputMetalView::windowScreen() const
{
    if (!window_) return std::nullopt;
    const auto placement = windowPresence(window_);
    if (!placement.displayIndex) return std::nullopt;
    const auto all = screens_.screens();
    // The index and the screen list come from separate calls and need not agree, so an index
    // outside the list means no screen instead of a read out of bounds.
    if (*placement.displayIndex < 0 || *placement.displayIndex >= int(all.size())) return std::nullopt;
    return all[size_t(*placement.displayIndex)];
}

void MasterOutputMetalView::updateDynamicRange()
{
    // Linux output is always standard range: the decision only records the
    // workload mode it saw and says where the surface is.
    isExtendedRangeEnabled_ = false;
    auto controller = output_.lock();
    // Recorded before the surface check on purpose: present compares this value with the
    // controller's mode on each frame it does not decline, and without the update it would call
    // back here every time.
    configuredWorkloadMode_ = controller ? std::optional(controller->workloadMode()) : std::nullopt;
    if (!surface_) return;
    const auto screen = windowScreen();
    log().info(std::string("Presentation range: SDR; surface=") + std::string(outputPresentationRoleName(role_)) +
               "; display=" + (screen ? screen->name : std::string("unattached")) + ".");
}

void MasterOutputMetalView::updateFrameScheduler()
{
    if (auto controller = output_.lock()) controller->updateFrameScheduler();
}

// Takes the view to another window, or to none when window is null. The old subscriptions and
// surface are let go first, so nothing tied to the previous window remains while the new surface
// is built.
void MasterOutputMetalView::moveToWindow(SDL_Window* window)
{
    windowEvents_ = {};
    displayEvents_ = {};
    window_ = window;
    surface_.reset();
    if (window_) {
        if (device_) {
            surface_ = std::make_unique<WindowSurface>(*device_, window_, role_ == OutputPresentationRole::stage);
            surface_->setAutoResizeDrawable(autoResizeDrawable_);
            if (!autoResizeDrawable_) surface_->setDrawableSize(configuredDrawableSize_);
        }
        updateDynamicRange();
        // A view that has been detached can still be given a window, but it no longer subscribes
        // to events.
        if (events_ && isAcceptingFrames_) {
            // Held weakly so the handlers do not keep the view alive; an event that comes after
            // its end does nothing.
            std::weak_ptr<MasterOutputMetalView> weak = weak_from_this();
            windowEvents_ = events_->addWindowHandler(window_, [weak](const SDL_WindowEvent& event) {
                if (auto view = weak.lock()) view->windowEvent(event.event);
            });
            displayEvents_ = events_->addDisplayHandler([weak](const SDL_DisplayEvent&) {
                if (auto view = weak.lock()) {
                    view->updateDynamicRange();
                    view->updateFrameScheduler();
                }
            });
        }
    }
    // Runs for a null window as well, so the controller also learns that the view has lost its
    // window.
    updateFrameScheduler();
}

void MasterOutputMetalView::windowEvent(uint8_t event)
{
    switch (event) {
    // These events change whether the window can be seen, which declineReason tests, but not which
    // display it is on, so the dynamic range is left alone.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: updateFrameScheduler(); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        updateDynamicRange();
        updateFrameScheduler();
        break;
    default: break;
    }
}

void MasterOutputMetalView::showBlack()
{
    if (!surface_ || !device_) return;
    // Made on first use and then kept. Black needs a queue of its own because, unlike present,
    // this call is given no command buffer.
    if (!blackQueue_) blackQueue_ = device_->makeCommandQueue("Presentation black");
    surface_->presentBlack(*blackQueue_);
}

void MasterOutputMetalView::setHidden(bool hidden)
{
    hidden_ = hidden;
    updateFrameScheduler();
}

void MasterOutputMetalView::applyOutputSettings(ProfessionalOutputController& output)
{
    scalingMode_ = output.activeRenderingSettings().fillPicture ? OutputScalingMode::fill : OutputScalingMode::fit;
    if (role_ == OutputPresentationRole::stage) {
        const auto size = stageOutputSize(output);
        // Reconfigures only when the size is not pinned yet or really differs, so applying
        // unchanged settings leaves the drawable untouched.
        if (autoResizeDrawable_ || !(configuredDrawableSize_ == size)) configure(size.width, size.height);
    }
}

std::string MasterOutputMetalView::windowScaleText() const
{
    return window_ ? decimalText(windowPresence(window_).scale) : std::string("0.0");
}

void MasterOutputMetalView::refreshTraceContext(double now, const gpu::Texture& source)
{
    // present compares against this time and refreshes the context at most once a second.
    lastTraceContextTime_ = now;
    auto controller = output_.lock();
    const auto screen = windowScreen();
    int pointsWidth = 0, pointsHeight = 0;
    if (window_) SDL_GetWindowSize(window_, &pointsWidth, &pointsHeight);
    // Without a surface the text shows the pinned size, or an empty one when the surface would
    // have chosen it.
    const auto drawable = surface_ ? surface_->drawableSize()
                                   : (autoResizeDrawable_ ? WindowSurface::Size{} : configuredDrawableSize_);
    contextText_.clear();
    contextText_ += "platform=Linux role=";
    contextText_ += outputPresentationRoleName(role_);
    contextText_ += " engineTrace=" + (controller ? controller->frameTrace().id() : std::string("none"));
    contextText_ += " display=" + (screen ? screen->name : std::string("none"));
    contextText_ += " viewPoints=" + sizeText(uint64_t(std::max(pointsWidth, 0)), uint64_t(std::max(pointsHeight, 0)));
    contextText_ += " backingScale=" + windowScaleText();
    contextText_ += " configuredDrawable=" + sizeText(drawable.width, drawable.height);
    contextText_ += " source=" + sizeText(source.width(), source.height());
    // Rounded to a whole rate, so 59.94 is written as 60; no screen gives 0.
    contextText_ += " refresh=" + std::to_string(screen ? int(std::lround(screen->refreshRate)) : 0);
    contextText_ += std::string(" hdrEnabled=") + (isExtendedRangeEnabled_ ? "true" : "false");
    contextText_ += " hdrHeadroom=1.00";
    contextText_ += " format=" + std::to_string(uint32_t(WindowSurface::pixelFormat));
    frameTrace_.setContext(contextText_);
}

// Gives the first reason that applies, so the order decides which one the trace records when
// several hold. The views point at string literals and stay valid after the return.
std::optional<std::string_view> MasterOutputMetalView::declineReason() const
{
    if (!isAcceptingFrames_) return "detaching";
    if (!window_ || !windowPresence(window_).visible()) return "window-hidden";
    const bool isPreview = role_ == OutputPresentationRole::preview;
    const bool isEditor = role_ == OutputPresentationRole::editor;
    // The roles differ in what stops them: an attached sheet stops only the preview, a modal
    // window stops the preview and the stage, and a user panel stops the preview and the editor.
    if (isPreview && host_.hasAttachedSheet(window_)) return "attached-sheet";
    if (!isEditor && host_.modalWindowPresented) return "modal-window";
    if (role_ != OutputPresentationRole::stage && host_.userPanelPresented) return "user-panel";
    // Allows one frame at a time: the next is declined until the previous command buffer's
    // completion has been handled on the executor.
    if (presentationsInFlight_ > 0) return "surface-inflight-limit";
    return std::nullopt;
}

// Returns true only once a drawable has been queued on the command buffer, which the caller still
// has to commit. Either texture may be null.
bool MasterOutputMetalView::present(const std::shared_ptr<gpu::Texture>& masterTexture,
                                    const std::shared_ptr<gpu::Texture>& sdrTexture, gpu::CommandBuffer& commandBuffer)
{
    const double now = executor_.clock().now();
    const auto& contextSource = masterTexture ? masterTexture : sdrTexture;
    // Refreshed before the decline check, so the trace context stays current even while the window
    // is hidden.
    if (contextSource && now - lastTraceContextTime_ >= 1.0) refreshTraceContext(now, *contextSource);
    frameTrace_.countTick();
    frameTrace_.flush(false);

    auto skip = [this](std::string_view reason) {
        frameTrace_.recordSkip(reason);
        return false;
    };
    if (const auto reason = declineReason()) return skip(*reason);

    auto controller = output_.lock();
    // With the controller gone the recorded mode should be empty; if it is not, one update clears
    // it and the condition stops holding.
    if (controller ? configuredWorkloadMode_ != controller->workloadMode() : configuredWorkloadMode_.has_value())
        updateDynamicRange();

    std::shared_ptr<gpu::Texture> source = isExtendedRangeEnabled_ ? masterTexture : sdrTexture;
    // Falls back to whichever texture exists, so a frame that lacks the preferred one is still
    // shown.
    if (!source) source = masterTexture ? masterTexture : sdrTexture;
    if (!source) return false;

    if (!surface_) {
        reportPresentationIssue("The output view has no GL surface.");
        return false;
    }

    scalingMode_ = controller && controller->activeRenderingSettings().fillPicture ? OutputScalingMode::fill
                                                                                   : OutputScalingMode::fit;
    // Done before a drawable is requested, so the first frame after a change of output size
    // already asks for the new one.
    if (role_ == OutputPresentationRole::stage && controller) {
        const auto size = stageOutputSize(*controller);
        if (autoResizeDrawable_ || !(configuredDrawableSize_ == size)) configure(size.width, size.height);
    }
    const float ceiling = nextBrightnessCeiling(now);
    // A frame of the drawable's own size and format, at the standard ceiling,
    // looks the same through the placement pass as without it: the window then
    // shows it as it is, and a full-frame copy is saved.
    const auto drawableSize = surface_->drawableSize();
    const bool direct = source->pixelFormat() == WindowSurface::pixelFormat && source->width() == drawableSize.width &&
                        source->height() == drawableSize.height && ceiling == 1.0f;

    const double waitStart = monotonicNow();
    auto drawable = direct ? surface_->drawableShowing(source) : surface_->nextDrawable();
    frameTrace_.recordDrawableWait((monotonicNow() - waitStart) * 1000.0);
    if (!drawable) {
        frameTrace_.recordSkip("no-drawable");
        int pointsWidth = 0, pointsHeight = 0;
        // window_ cannot be null here, because declineReason has already turned away a view
        // without one.
        SDL_GetWindowSize(window_, &pointsWidth, &pointsHeight);
        reportPresentationIssue("The window surface returned no drawable for " +
                                std::string(outputPresentationRoleName(role_)) + "; bounds=" +
                                sizeText(uint64_t(std::max(pointsWidth, 0)), uint64_t(std::max(pointsHeight, 0))) +
                                ", drawable=" + sizeText(drawableSize.width, drawableSize.height) +
                                ", scale=" + windowScaleText() + ".");
        return false;
    }

    if (!direct) {
        auto pipeline = presentationPipeline(drawable->texture()->pixelFormat());
        // The cause was already reported by presentationPipeline; this only adds the skip to the
        // trace.
        if (!pipeline) return skip("no-pipeline");

        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        // Clearing to opaque black keeps any pixel the draw leaves out from showing what the
        // drawable held before.
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        // Optional so that only the creation sits inside the try block while the encoder stays
        // usable after it.
        std::optional<gpu::RenderCommandEncoder> encoder;
        try {
            encoder.emplace(commandBuffer.makeRenderCommandEncoder(pass, "Presentation"));
        } catch (const std::exception&) {
            reportPresentationIssue("The GPU could not create the presentation render encoder.");
            return false;
        }
        const auto& target = *drawable->texture();
        const PresentationUniforms uniforms =
            presentationUniforms(source->width(), source->height(), target.width(), target.height(), scalingMode_);
        encoder->setRenderPipelineState(pipeline);
        encoder->setTexture(source, 0);
        encoder->setBytes(&uniforms, sizeof uniforms, 0);
        encoder->setBytes(&ceiling, sizeof ceiling, 1);
        // No vertex buffer is bound, so the vertex function has to place the three corners itself.
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }

    // Raised only after the last early return, so each increment is paired with the completed
    // handler added below. A return placed between the two would leave the count up and have every
    // later frame declined.
    ++presentationsInFlight_;
    {
        std::weak_ptr<MasterOutputMetalView> weak = weak_from_this();
        MainExecutor* executor = &executor_;
        // The handler does nothing but post, so the count is changed on the executor whichever
        // thread reports completion. The executor is captured as a plain pointer and must outlive
        // the pending command buffers.
        commandBuffer.addCompletedHandler([weak, executor](gpu::CommandBuffer&) {
            executor->post([weak] {
                if (auto view = weak.lock()) view->presentationCompleted();
            });
        });
    }

    // Taken from the executor's clock before the caller commits, and carried by value into the
    // presented handler so that each presentation is paired with its own submission.
    const double submissionTime = executor_.clock().now();
    frameTrace_.countSubmitted();
    {
        std::weak_ptr<MasterOutputMetalView> weak = weak_from_this();
        MainExecutor* executor = &executor_;
        drawable->addPresentedHandler([weak, executor, submissionTime](double presentedTime) {
            executor->post([weak, presentedTime, submissionTime] {
                if (auto view = weak.lock()) view->drawablePresented(presentedTime, submissionTime);
            });
        });
    }
    commandBuffer.present(drawable);
    lastDrawableTexture_ = drawable->texture();

    // Every success forgets the last problem, so one that comes back is reported again.
    lastPresentationIssue_.reset();
    if (!hasPresentedFrame_) {
        hasPresentedFrame_ = true;
        log().info("Submitted first frame at " + sizeText(source->width(), source->height()) + ".");
    }
    return true;
}

// Moves the brightness ceiling toward its target over time and stores it for the next frame. With
// the headroom fixed at 1 the target is 1 for any settings, and a step from 1 to 1 is exactly
// 1.0f, which is why present can test the result with ==.
float MasterOutputMetalView::nextBrightnessCeiling(double now)
{
    // SDR output has no headroom above white.
    const double headroom = 1.0;
    auto controller = output_.lock();
    const DisplayRenderingSettings settings = controller ? controller->activeRenderingSettings() : DisplayRenderingSettings{};
    const float target = brightnessCeilingTarget(settings, headroom);
    // The first call has no earlier time to measure from, so it takes the target at once.
    float ceiling = target;
    if (lastHDRTime_) {
        const double dt = std::clamp(now - *lastHDRTime_, 0.0, 0.1);
        // Closes a share of the gap that depends on elapsed time, not on the frame count: about
        // 3.3 percent after 1/60 s. The 0.1 s cap limits one step to about 18 percent after a long
        // pause, and the lower bound ignores a clock that went backwards.
        ceiling = hdrCeiling_ + (target - hdrCeiling_) * float(1.0 - std::exp(-2.0 * dt));
    }
    hdrCeiling_ = ceiling;
    lastHDRTime_ = now;
    return ceiling;
}

// Returns the pipeline for a drawable format, building it on first use, or null after reporting
// why. Only successes are stored, so a failure is tried again on the next frame that needs the
// pass.
std::shared_ptr<gpu::RenderPipelineState> MasterOutputMetalView::presentationPipeline(gpu::PixelFormat format)
{
    if (auto found = presentationPipelines_.find(uint32_t(format)); found != presentationPipelines_.end())
        return found->second;
    auto& cache = VramaShaderCache::shared();
    std::shared_ptr<const gpu::ShaderFunction> vertex, fragment;
    if (device_) {
        try {
            auto library = cache.library(*device_);
            // An exception from the cache is not passed on; it leaves at least one function null,
            // and the check below reports that together with the case of no device.
            vertex = cache.function(library, vertexFunctionName);
            fragment = cache.function(library, fragmentFunctionName);
        } catch (const std::exception&) {
        }
    }
    if (!vertex || !fragment) {
        reportPresentationIssue("The presentation GPU functions could not be loaded.");
        return nullptr;
    }
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = pipelineLabel;
    descriptor.vertexFunction = vertex;
    descriptor.fragmentFunction = fragment;
    descriptor.colorAttachments[0].pixelFormat = format;
    try {
        // device_ is set here, since both functions could only have been loaded with one.
        auto pipeline = cache.renderPipeline(*device_, descriptor);
        presentationPipelines_[uint32_t(format)] = pipeline;
        return pipeline;
    } catch (const std::exception& e) {
        reportPresentationIssue(std::string("The presentation pipeline could not be created: ") + e.what());
        return nullptr;
    }
}

// Logs a message unless it equals the last one, so a fault that repeats every frame appears once.
// Two messages that alternate are both logged each time, because only the latest is remembered.
void MasterOutputMetalView::reportPresentationIssue(const std::string& message)
{
    if (lastPresentationIssue_ == message) return;
    lastPresentationIssue_ = message;
    log().error(message);
}

void MasterOutputMetalView::presentationCompleted()
{
    // Read before the count goes down: a count of 1 means this was the last frame in flight.
    const bool wasLast = presentationsInFlight_ <= 1;
    presentationsInFlight_ = std::max(presentationsInFlight_ - 1, 0);
    if (!wasLast) return;
    // The list is moved out before it is walked, so each completion runs once and one that calls
    // detach again cannot alter the vector being iterated.
    auto completions = std::exchange(detachmentCompletions_, {});
    for (auto& completion : completions)
        if (completion) completion();
}

void MasterOutputMetalView::drawablePresented(double presentedTime, double submissionTime)
{
    frameTrace_.recordPresentation(presentedTime, submissionTime);
    // After detach there is no controller to lock, so a late presentation reaches only the view's
    // own trace.
    if (auto controller = output_.lock())
        controller->recordPresentation(role_ == OutputPresentationRole::stage, presentedTime, submissionTime);
}

// Takes the view out of service. New frames are refused first, then the subscriptions and the
// controller are let go, and completion runs at once if nothing is in flight, otherwise from
// presentationCompleted.
void MasterOutputMetalView::detach(std::function<void()> completion)
{
    isAcceptingFrames_ = false;
    windowEvents_ = {};
    displayEvents_ = {};
    if (auto controller = output_.lock()) {
        // Has to come before the reset, while the controller is still reachable through output_.
        controller->unregisterSurface(this);
        output_.reset();
    }
    if (presentationsInFlight_ < 1) {
        if (completion) completion();
    } else {
        // The completed handler holds the view only weakly, so the caller must keep the view alive
        // until this runs; if the view is destroyed earlier, the completion is dropped with it. An
        // empty function may be stored, as it is tested before the call.
        detachmentCompletions_.push_back(std::move(completion));
    }
}

} // namespace velorama
