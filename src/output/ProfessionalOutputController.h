#pragma once

// The one engine that renders the show and fans each frame out to every
// registered surface. It holds the rendering and output settings it persists
// in the user defaults, the workload modes with their budget, and what follows
// from them: the frame rate, the output size, the internal height and the
// scene settings the renderer uses. It owns the master renderer, the frame
// scheduler and the per-frame protections (workload, heat, memory, GPU
// failures). Main thread only.
//
// Every setter runs its change handler on every set, equal or not (persistence
// and the two interlocks); observers hear only real changes.
//
// Frames: each scheduler tick runs renderScheduledFrame. A frame that passed
// the in-flight limit is committed with one command buffer per surface and a
// completion buffer whose handler hands its GPU timings to a main-executor
// task (finishFrame), so frames finish in completion order on the main thread
// and the loop never waits for the GPU. Problems are recorded as skip reasons
// in the frame trace, never thrown.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualizationFramingPreference.h"
#include "output/AdaptiveRenderResolutionController.h"
#include "output/DisplayLinkFrameScheduler.h"
#include "output/HybridPresentationState.h"
#include "output/MasterOutputRenderer.h"
#include "output/OutputSettingsEnums.h"
#include "output/ProfessionalOutputSession.h"
#include "output/WeakOutputPresentationSurface.h"
#include "platform/Observable.h"
#include "platform/window/ScreenProvider.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/MemoryPressureSource.h"
#include "rendering/RenderFrameTrace.h"
#include "rendering/RenderingMemoryPressureMonitor.h"
#include "rendering/RenderingDetailProtection.h"
#include "rendering/FluidFieldDetail.h"
#include "rendering/RenderingOutputLog.h"
#include "rendering/RenderingProtection.h"
#include "rendering/RenderingSettingsEnums.h"
#include "rendering/RenderSize.h"
#include "rendering/RenderingWorkloadBudget.h"
#include "rendering/ThermalRenderingProtection.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class Clock;
class DefaultsStore;
class ThermalStateReader;
class VisualSystemsPreparation;

struct ProfessionalOutputControllerServices {
    DefaultsStore& defaults;
    const ScreenProvider& screens;
    const Clock& clock;
    // The GPU's class, worked out once by the caller from the GL context.
    RenderingResolutionProfile resolutionProfile = RenderingResolutionProfile::belowApple7;
    // Read once at construction; the frame loop keeps the protection current.
    ThermalStateReader* thermal = nullptr;
    // Told after every re-evaluation of the frame scheduler.
    std::function<void()> updateFrameScheduler;
    // Runs the frame scheduler, the frame completions and the memory monitor;
    // without one nothing is scheduled.
    MainExecutor* executor = nullptr;
    // What a master renderer is built with; without them none can be built.
    std::optional<MasterOutputRendererServices> renderer;
    // The memory monitor's source; the kernel's pressure stall information when empty.
    MemoryPressureSourceFactory memoryPressureSource;
};

class ProfessionalOutputController final {
public:
    static constexpr std::string_view internalRenderResolutionKey = "internalRenderResolution";
    static constexpr std::string_view fluidDetailKey = "fluidDetailPreference";
    static constexpr std::string_view reconstructionKey = "outputReconstructionPreference";
    static constexpr std::string_view renderStrategyKey = "outputRenderStrategy";
    static constexpr std::string_view framingKey = "visualizationFramingPreference";
    static constexpr std::string_view flashSafetyKey = "flashSafetyEnabled";
    static constexpr int unlimitedHeight = std::numeric_limits<int>::max();

    // Frames committed and not yet completed. One: a tick that finds the GPU
    // still busy is skipped, so the next frame is built from the newest
    // snapshot instead of queueing behind stale ones.
    static constexpr int maximumFramesInFlight = 1;
    static constexpr double previewInterval = 47.0 / 1500.0;
    static constexpr double sharedLaptopPreviewInterval = 0.498;
    static constexpr int gpuFailuresBeforeRebuild = 3;
    static constexpr double memoryPressureSeconds = 30.0;

    explicit ProfessionalOutputController(ProfessionalOutputControllerServices services);
    ~ProfessionalOutputController();
    ProfessionalOutputController(const ProfessionalOutputController&) = delete;
    ProfessionalOutputController& operator=(const ProfessionalOutputController&) = delete;

    // Rendering profile, persisted together as one record.
    RenderingProfile renderingProfile() const { return renderingProfile_.get(); }
    void setRenderingProfile(RenderingProfile profile);
    const RenderSceneSettings& sceneSettings() const { return sceneSettings_.get(); }
    void setSceneSettings(RenderSceneSettings settings);
    RenderingFrameRate frameRatePreference() const { return frameRatePreference_.get(); }
    void setFrameRatePreference(RenderingFrameRate preference);
    const RenderingProtection& performanceProtection() const { return performanceProtection_.get(); }
    void setPerformanceProtection(RenderingProtection protection);
    bool applyingProfile() const { return applyingProfile_.get(); }
    RenderingProfile deviceBaselineProfile() const { return deviceBaselineProfile_.get(); }
    RenderingResolutionProfile resolutionProfile() const { return resolutionProfile_; }

    // Output preferences, each persisted under its own key.
    VisualizationFramingPreference framingPreference() const { return framingPreference_.get(); }
    void setFramingPreference(VisualizationFramingPreference preference);
    InternalRenderResolutionPreference internalRenderResolution() const { return internalRenderResolution_.get(); }
    void setInternalRenderResolution(InternalRenderResolutionPreference preference);
    FluidDetailPreference fluidDetail() const { return fluidDetail_.get(); }
    void setFluidDetail(FluidDetailPreference preference);
    OutputReconstructionPreference reconstructionPreference() const { return reconstructionPreference_.get(); }
    void setReconstructionPreference(OutputReconstructionPreference preference);
    OutputRenderStrategy renderStrategy() const { return renderStrategy_.get(); }
    void setRenderStrategy(OutputRenderStrategy strategy);
    bool isFlashSafetyEnabled() const { return isFlashSafetyEnabled_.get(); }
    void setFlashSafetyEnabled(bool enabled);
    const AdaptiveRenderResolutionController& adaptiveResolution() const { return adaptiveResolution_; }

    [[nodiscard]] Subscription observeRenderingProfile(std::function<void(const RenderingProfile&)> fn)
    {
        return renderingProfile_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeInternalRenderResolution(
        std::function<void(const InternalRenderResolutionPreference&)> fn)
    {
        return internalRenderResolution_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeWorkloadLevel(std::function<void(const int&)> fn)
    {
        return workloadLevel_.observe(std::move(fn));
    }

    // Display rendering settings and workload.
    const DisplayRenderingSettings& renderingSettings() const { return renderingSettings_.get(); }
    const std::optional<DisplayRenderingSettings>& sharedRenderingSettings() const
    {
        return sharedRenderingSettings_.get();
    }
    RenderingWorkloadMode workloadMode() const { return workloadMode_.get(); }
    int workloadLevel() const { return workloadLevel_.get(); }
    RenderingWorkloadBudget::Reason workloadReason() const { return workloadReason_.get(); }
    int workloadInternalHeightLimit() const { return workloadInternalHeightLimit_.get(); }
    int workloadFPSLimit() const { return workloadFPSLimit_.get(); }
    LaptopPreviewRefresh laptopPreviewRefresh() const { return laptopPreviewRefresh_.get(); }
    void setLaptopPreviewRefresh(LaptopPreviewRefresh refresh) { laptopPreviewRefresh_.set(refresh); }
    const RenderingWorkloadBudget& workloadBudget() const { return workloadBudget_; }
    const ThermalRenderingProtection& thermalProtection() const { return thermalProtection_.get(); }
    void setThermalProtection(ThermalRenderingProtection protection) { thermalProtection_.set(protection); }

    // Stores and saves the dedicated settings, then retunes the scheduler.
    void setDisplayRenderingSettings(DisplayRenderingSettings settings);
    // Custom settings while sharing a laptop; none returns to the adjusted dedicated ones.
    void setSharedRenderingSettings(std::optional<DisplayRenderingSettings> settings);
    void applyWorkloadMode(RenderingWorkloadMode mode);
    // One level lighter each call (up to 3), held there as a manual floor.
    void restoreSharedLaptopDefaults();
    // Level, floor and timers of the workload budget back to 0, keeping the
    // mode; publishing and the scheduler are the caller's.
    void resetWorkloadBudget() { workloadBudget_.reset(); }
    void publishWorkloadBudget();

    // What follows from the settings in force.
    DisplayRenderingSettings activeRenderingSettings() const;
    bool hasVisibleStageSurface() const;
    std::optional<Screen> stageScreen() const;
    // The stage screen's size in drawable pixels (its bounds times its scale),
    // 1920 × 1080 without a screen: every size the output works out, and the
    // status that shows them, starts from this one.
    RenderSize stagePixelSize() const;
    int targetFrameRate() const;
    struct OutputSize {
        int width = 0;
        int height = 0;
        bool operator==(const OutputSize&) const = default;
    };
    OutputSize outputSize() const;
    int resolvedInternalHeight() const;
    // The chosen scene settings, started at economy detail on the lowest device
    // class while the user has chosen no quality, less the levels the
    // performance protection has taken off.
    RenderSceneSettings effectiveSceneSettings() const;
    // The fluid grid detail that goes with them.
    FluidFieldDetail effectiveFluidDetail() const;
    // True on the lowest device class while the settings name no quality of their own.
    bool startsAtEconomy(const DisplayRenderingSettings& settings) const;
    bool isLaptopPreviewPaused() const;
    std::string frameRateTargetLabel() const;
    std::string internalResolutionLabel() const;
    std::string rendererStatusText() const;
    // The renderer line of the display settings: "Preparing renderer" without a
    // renderer, else its sizes and, when they differ, the upscaler's mode.
    std::string renderingSummary() const { return rendererStatusText(); }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    [[nodiscard]] Subscription observeLastError(std::function<void(const std::optional<std::string>&)> fn)
    {
        return lastError_.observe(std::move(fn));
    }

    // The output for a performance: starts it unless it runs, building a
    // renderer first when there is none (nothing starts when that fails).
    void prepare();
    // Ends it: scheduler and memory monitor stopped, renderer released.
    void stop();
    bool isSuspended() const { return isSuspended_; }
    void setSessionPaused(bool paused);
    bool isSessionPaused() const { return isSessionPaused_; }
    // The session that owns the output, held weakly; its active world is the
    // first world of every renderer built from now on.
    void setSession(std::weak_ptr<ProfessionalOutputSession> session) { session_ = std::move(session); }
    std::shared_ptr<ProfessionalOutputSession> session() const { return session_.lock(); }

    // Compiles the pipelines of each listed world once (first occurrences, in
    // order), reporting (done, total) after each, then waits until the first
    // listed world other than the one on screen is ready. The completion gets
    // nothing, the cancellation error or the first failure; without a renderer
    // (and when none can be built) OutputRendererError metalUnavailable, and
    // no preparation is returned. Destroying or cancelling the result, or a
    // new renderer, cancels the work.
    [[nodiscard]] std::shared_ptr<VisualSystemsPreparation> prepareVisualSystems(
        std::vector<VisualSystemID> worlds, std::function<void(int completed, int total)> progress,
        std::function<void(std::exception_ptr)> completion);
    // Drops the prepared next world unless it is the session's active one.
    void cancelVisualSystemPreparation();
    std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID& world) const;

    // A new renderer for the current settings; on failure the old one stays
    // and the error is shown and logged.
    bool rebuildRenderer();
    MasterOutputRenderer* renderer() const { return renderer_.get(); }
    // Grows with every renderer built.
    uint64_t rendererGeneration() const { return rendererGeneration_; }
    const HybridPresentationState& hybridState() const { return hybrid_; }
    // Whether this tick takes the hybrid 30-to-60 path: a 60 Hz target with
    // hybrid motion on a renderer that can interpolate and has not failed to.
    bool takesHybridPath() const;

    // The frame scheduler, created on first use.
    DisplayLinkFrameScheduler* frameScheduler();
    // Re-evaluates whether the scheduler runs, at which rate and on which screen.
    void updateFrameScheduler();
    // One tick's frame work (the scheduler's handler runs it).
    void renderScheduledFrame();
    // The surfaces to present to this tick, stage surfaces first.
    std::vector<std::shared_ptr<OutputPresentationSurface>> surfacesForFrame(double now);
    // Whether a frame rendered now would be shown: some surface due this tick
    // is ready for it. Nothing else is rendered.
    bool hasSurfaceReadyForFrame(double now) const;
    int framesInFlight() const { return framesInFlight_; }
    uint64_t droppedFrameCount() const { return droppedFrameCount_; }
    const std::optional<double>& lastFrameStartedAt() const { return lastFrameStartedAt_; }
    double lastScheduledRender() const { return lastScheduledRender_.get(); }
    const std::optional<VisualSystemID>& renderedVisualID() const { return renderedVisualID_.get(); }
    // The diagnostic context line for the current state.
    std::string diagnosticContext() const;

    // Per-frame protection.
    void recordWorkloadSample(double cpuMilliseconds, double gpuMilliseconds, double queueWaitMilliseconds,
                              double cadenceSeconds);
    void recordGPUFrameResult(const std::optional<std::string>& error);
    // Feeds "protect performance": a completed frame's cadence and GPU time (none
    // for a frame whose GPU time says nothing of the world's cost).
    void recordDetailSample(double cadenceSeconds, std::optional<double> gpuSeconds);
    const RenderingDetailProtection& detailProtection() const { return detailProtection_; }
    void updateThermalProtection();
    void handleMemoryPressure();
    double memoryPressureUntil() const { return memoryPressureUntil_.get(); }
    int consecutiveGPUFailures() const { return consecutiveGPUFailures_; }

    // Measured by the frame trace from the presentations the surfaces report.
    double measuredPresentedFPS() const { return measuredPresentedFPS_.get(); }
    double measuredRealFPS() const { return measuredRealFPS_.get(); }
    const RenderFrameTrace& frameTrace() const { return frameTrace_; }
    // A surface presented a drawable. Only the stage counts while one is
    // visible, only the others otherwise, so one display's pacing is measured.
    void recordPresentation(bool isStage, double presentedTime, double submissionTime);

    // Telemetry of one completed frame (seconds). Every call smooths the three
    // averages; at most every 0.25 s the configuration and performance lines
    // are logged and the session receives the numbers.
    void publishTelemetry(double renderDuration, double cadenceDuration, double gpuDuration);
    double telemetryRenderDuration() const { return telemetryRenderDuration_; }
    double telemetryCadenceDuration() const { return telemetryCadenceDuration_; }
    double telemetryGPUDuration() const { return telemetryGPUDuration_; }
    double lastTelemetryPublicationTime() const { return lastTelemetryPublicationTime_; }
    // Telemetry has been published since the last prepare or stop.
    bool hasFrameTelemetry() const { return hasFrameTelemetry_.get(); }
    [[nodiscard]] Subscription observeHasFrameTelemetry(std::function<void(const bool&)> fn)
    {
        return hasFrameTelemetry_.observe(std::move(fn));
    }
    [[nodiscard]] Subscription observeMeasuredRealFPS(std::function<void(const double&)> fn)
    {
        return measuredRealFPS_.observe(std::move(fn));
    }
    // Why the output runs as it does: the thermal protection's message or the chosen settings.
    std::string qualityReasonText() const;

    // Surfaces, held weakly in registration order.
    void registerSurface(const std::shared_ptr<OutputPresentationSurface>& surface);
    void unregisterSurface(const OutputPresentationSurface* surface);
    void pruneReleasedSurfaces() { presentationSurfaces_.prune(); }
    const OutputPresentationSurfaceList& presentationSurfaces() const { return presentationSurfaces_; }

private:
    void persistRenderingProfile(bool markCustom);
    void applyProfile();
    void restoreProfileRecord();
    void restoreOutputPreferences();
    void sharedRenderingSettingsDidChange();
    void setUsesCustomRendering(bool uses);
    std::shared_ptr<OutputPresentationSurface> firstVisibleStageSurface() const;
    void discardPreparedAndRelease();
    std::optional<VisualSystemID> sessionWorld() const;
    void resetHybridState(bool includingRenderer);
    // The visible surfaces due this tick (the previews only every preview
    // interval beside a stage), without marking the previews as served.
    std::vector<std::shared_ptr<OutputPresentationSurface>> surfacesDue(double now, bool& includesPreviews) const;
    int thermalState() const;
    bool lowPowerMode() const;

    struct FrameStart {
        double time = 0;
        double cadence = 0;
    };
    // Reads the clock for a new frame: its start and the time since the last one.
    FrameStart startFrame();
    struct FrameCompletion;
    // A buffer's GPU seconds, never negative.
    static double positiveSpan(const gpu::CommandBuffer& buffer);
    void handleFrameTick(const DisplayLinkFrameScheduler::Completion& completion);
    void renderFixedFrame();
    // A real frame of the session's state, as both paths render one; nothing
    // (with "scene-render-failed" in the trace) when none came back.
    std::optional<MasterOutputFrame> renderRealFrame(ProfessionalOutputSession& session);
    // One labelled buffer per surface this tick that accepted the frame, in surface order.
    std::vector<std::shared_ptr<gpu::CommandBuffer>> presentationBuffers(const MasterOutputFrame& frame,
                                                                         const char* label);

    // Writes how long a world took from being asked for to its first frame on
    // a surface; a frame no surface took hands its arrival to the next one.
    void reportWorldArrival(std::optional<MasterOutputRenderer::WorldArrival> arrival, bool presented,
                            double presentedAt);

    struct HybridFrameCompletion;
    void renderHybridFrame();
    static void hybridCommandBufferCompleted(std::weak_ptr<ProfessionalOutputController*> controller,
                                             MainExecutor* executor, const Clock& clock,
                                             const HybridFrameCompletion& record, gpu::CommandBuffer& completed);
    void finishHybridFrame(const HybridFrameCompletion& record, double totalGPUMilliseconds,
                           double queueWaitMilliseconds, double completionMilliseconds, double completionUptime,
                           std::optional<double> generatedGPUMilliseconds, const std::optional<std::string>& error);
    static void frameCommandBufferCompleted(std::weak_ptr<ProfessionalOutputController*> controller,
                                            MainExecutor* executor, const Clock& clock, const FrameCompletion& record,
                                            gpu::CommandBuffer& completed);
    void finishFrame(const FrameCompletion& record, double gpuRealMilliseconds, double totalGPUMilliseconds,
                     double queueWaitMilliseconds, double completionMilliseconds, double completionUptime,
                     const std::optional<std::string>& error);

    ProfessionalOutputControllerServices services_;
    std::shared_ptr<ProfessionalOutputController*> self_ = std::make_shared<ProfessionalOutputController*>(this);

    Observable<RenderingProfile> renderingProfile_{RenderingProfile::automatic};
    Observable<RenderSceneSettings> sceneSettings_;
    Observable<RenderingFrameRate> frameRatePreference_{RenderingFrameRate::prefer60};
    Observable<RenderingProtection> performanceProtection_;
    Observable<bool> applyingProfile_{false};
    Observable<RenderingProfile> deviceBaselineProfile_{RenderingProfile::ultra};
    RenderingResolutionProfile resolutionProfile_;

    Observable<DisplayRenderingSettings> renderingSettings_;
    Observable<std::optional<DisplayRenderingSettings>> sharedRenderingSettings_;
    Observable<RenderingWorkloadMode> workloadMode_{RenderingWorkloadMode::dedicated};
    Observable<int> workloadLevel_{0};
    Observable<RenderingWorkloadBudget::Reason> workloadReason_{RenderingWorkloadBudget::Reason::normal};
    Observable<int> workloadInternalHeightLimit_{unlimitedHeight};
    Observable<int> workloadFPSLimit_{60};
    Observable<LaptopPreviewRefresh> laptopPreviewRefresh_{LaptopPreviewRefresh::lightweight};
    RenderingWorkloadBudget workloadBudget_;
    RenderingDetailProtection detailProtection_;
    Observable<ThermalRenderingProtection> thermalProtection_;

    Observable<VisualizationFramingPreference> framingPreference_{VisualizationFramingPreference::automatic};
    Observable<InternalRenderResolutionPreference> internalRenderResolution_{
        InternalRenderResolutionPreference::automatic};
    Observable<FluidDetailPreference> fluidDetail_{FluidDetailPreference::automatic};
    Observable<OutputReconstructionPreference> reconstructionPreference_{OutputReconstructionPreference::automatic};
    Observable<OutputRenderStrategy> renderStrategy_{OutputRenderStrategy::adaptive60};
    Observable<bool> isFlashSafetyEnabled_{true};

    RenderFrameTrace frameTrace_;
    Observable<double> measuredPresentedFPS_{0.0};
    Observable<double> measuredRealFPS_{0.0};

    AdaptiveRenderResolutionController adaptiveResolution_{2160, InternalRenderResolutionPreference::automatic};
    OutputPresentationSurfaceList presentationSurfaces_;

    Observable<std::optional<VisualSystemID>> renderedVisualID_;
    Observable<std::optional<std::string>> lastError_;
    Observable<double> lastScheduledRender_{0.0};
    Observable<double> memoryPressureUntil_{0.0};
    Observable<double> lastPreviewPresentation_{0.0};
    Observable<bool> hasFrameTelemetry_{false};
    double telemetryRenderDuration_ = 0;
    double telemetryCadenceDuration_ = 1.0 / 60.0;
    double telemetryGPUDuration_ = 0;
    double lastTelemetryPublicationTime_ = 0;
    double lastDiagnosticContextTime_ = 0;
    std::optional<VisualSystemID> lastDiagnosticScene_;
    RenderingOutputLog outputLog_;
    std::unique_ptr<RenderingMemoryPressureMonitor> memoryMonitor_;

    std::weak_ptr<ProfessionalOutputSession> session_;
    std::unique_ptr<MasterOutputRenderer> renderer_;
    std::optional<MasterOutputRenderer::WorldArrival> unreportedArrival_;   // from the last real frame
    std::vector<std::weak_ptr<VisualSystemsPreparation>> visualSystemsPreparations_;
    bool constructed_ = false;
    uint64_t rendererGeneration_ = 0;
    std::unique_ptr<DisplayLinkFrameScheduler> frameScheduler_;
    bool isSuspended_ = true;
    bool isSessionPaused_ = false;
    int consecutiveGPUFailures_ = 0;
    std::optional<double> lastFrameStartedAt_;
    int framesInFlight_ = 0;
    uint64_t droppedFrameCount_ = 0;
    HybridPresentationState hybrid_;
};

} // namespace velorama
