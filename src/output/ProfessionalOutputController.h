#pragma once

// The one engine that renders the show and fans each frame out to every
// registered surface. This part holds the rendering and output settings it
// persists in the user defaults, the workload modes with their budget, and
// what follows from them: the frame rate, the output size, the internal height
// and the scene settings the renderer uses. Main thread only.
//
// Every setter runs its change handler on every set, equal or not (persistence
// and the two interlocks); observers hear only real changes.

#include "model/RenderSceneSettings.h"
#include "model/VisualizationFramingPreference.h"
#include "output/AdaptiveRenderResolutionController.h"
#include "output/OutputSettingsEnums.h"
#include "output/WeakOutputPresentationSurface.h"
#include "platform/Observable.h"
#include "platform/window/ScreenProvider.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/RenderFrameTrace.h"
#include "rendering/RenderingProtection.h"
#include "rendering/RenderingSettingsEnums.h"
#include "rendering/RenderingWorkloadBudget.h"
#include "rendering/ThermalRenderingProtection.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class Clock;
class DefaultsStore;
class PerformanceSession;
class ThermalStateReader;

struct ProfessionalOutputControllerServices {
    DefaultsStore& defaults;
    const ScreenProvider& screens;
    const Clock& clock;
    // The GPU's class, worked out once by the caller from the GL context.
    RenderingResolutionProfile resolutionProfile = RenderingResolutionProfile::belowApple7;
    // Read once at construction; the frame loop keeps the protection current.
    ThermalStateReader* thermal = nullptr;
    // Asked to start, stop or retune the frame scheduler for the surfaces now visible.
    std::function<void()> updateFrameScheduler;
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

    explicit ProfessionalOutputController(ProfessionalOutputControllerServices services);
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
    void publishWorkloadBudget();

    // What follows from the settings in force.
    DisplayRenderingSettings activeRenderingSettings() const;
    bool hasVisibleStageSurface() const;
    std::optional<Screen> stageScreen() const;
    int targetFrameRate() const;
    struct OutputSize {
        int width = 0;
        int height = 0;
        bool operator==(const OutputSize&) const = default;
    };
    OutputSize outputSize() const;
    int resolvedInternalHeight() const;
    RenderSceneSettings effectiveSceneSettings() const;
    bool isLaptopPreviewPaused() const;
    std::string frameRateTargetLabel() const;
    std::string internalResolutionLabel() const;
    std::string rendererStatusText() const;

    // Measured by the frame trace from the presentations the surfaces report.
    double measuredPresentedFPS() const { return measuredPresentedFPS_.get(); }
    double measuredRealFPS() const { return measuredRealFPS_.get(); }
    const RenderFrameTrace& frameTrace() const { return frameTrace_; }
    // A surface presented a drawable. Only the stage counts while one is
    // visible, only the others otherwise, so one display's pacing is measured.
    void recordPresentation(bool isStage, double presentedTime, double submissionTime);

    // The session whose state every frame reads, held weakly.
    std::shared_ptr<PerformanceSession> session() const { return session_.lock(); }
    void setSession(std::weak_ptr<PerformanceSession> session) { session_ = std::move(session); }
    // Set while the session is paused; the frame scheduler stops meanwhile.
    bool isSessionPaused() const { return isSessionPaused_; }
    void setSessionPaused(bool paused);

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
    void updateFrameScheduler();
    std::shared_ptr<OutputPresentationSurface> firstVisibleStageSurface() const;

    ProfessionalOutputControllerServices services_;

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
    std::weak_ptr<PerformanceSession> session_;
    bool isSessionPaused_ = false;
};

} // namespace velorama
