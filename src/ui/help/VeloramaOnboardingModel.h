#pragma once

// The guided introduction's state and actions, apart from drawing: three steps
// (connect a live source, calibrate the response, see where the controls live),
// the connection in progress and its error, the entrance and departure, and the
// session's calibration, which runs exactly while the response step shows.
// It owns no model: it works on the performance session and that session's
// audio source manager. Every asynchronous step runs in its own main-loop task
// that holds the introduction weakly, so one that ends after the introduction
// went changes nothing. Main thread only.

#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourceKind.h"
#include "ui/settings/MusicalCalibrationPanelModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {
class DefaultsStore;
class PerformanceSession;
}

namespace velorama::ui {

enum class OnboardingStep { source = 0, response = 1, liveSet = 2 };

class VeloramaOnboardingModel {
public:
    static constexpr float width = 980.0f;
    static constexpr float sourceHeight = 640.0f;
    static constexpr float otherHeight = 780.0f;
    static constexpr double entranceSeconds = 0.7;
    static constexpr double stepChangeSeconds = 0.35;
    static constexpr double departureSeconds = 0.38;
    static constexpr const char* reduceMotionPreferenceKey = "reduceMotionPreference";

    struct Services {
        PerformanceSession& session;
        // Holds the application's "reduceMotionPreference"; off when null.
        const DefaultsStore* defaults = nullptr;
        // Opens the desktop's settings for a refused source; the desktop opener by default.
        std::function<void(AudioSourceKind)> openPrivacySettings;
        // The desktop's own reduce-motion setting; read from the desktop by default.
        std::optional<bool> systemReduceMotion;
    };

    VeloramaOnboardingModel(Services services, std::function<void()> completion, bool startsWithCalibration);
    // The view's going: a last task ends the calibration.
    ~VeloramaOnboardingModel();
    VeloramaOnboardingModel(const VeloramaOnboardingModel&) = delete;
    VeloramaOnboardingModel& operator=(const VeloramaOnboardingModel&) = delete;

    // --- Texts ------------------------------------------------------------------
    static std::string stepTitle(OnboardingStep step);
    static std::string stepSubtitle(OnboardingStep step);
    static std::string stepFootnote(OnboardingStep step);
    static std::string footerButton(OnboardingStep step);

    // --- Lifecycle ---------------------------------------------------------------
    // The first showing: the calibration step when asked for, then the entrance.
    void appear();
    // The sheet went away (dismissed or closed): the calibration ends and what
    // is still under way changes nothing more.
    void disappear();
    bool hasDisappeared() const { return disappeared_; }
    bool reducesMotion() const;

    // --- State ------------------------------------------------------------------
    OnboardingStep step() const { return step_; }
    std::optional<AudioSourceKind> connectingSource() const { return connectingSource_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    std::optional<AudioSourceKind> failedSourceKind() const { return failedSourceKind_; }
    bool entranceVisible() const { return entranceVisible_; }
    bool isDeparting() const { return isDeparting_; }
    // The sheet may be dismissed (Escape) only while no connection runs.
    bool canDismiss() const { return !connectingSource_; }
    // 980 × 640 on the source step, 980 × 780 on the others.
    ImVec2 size() const { return {width, step_ == OnboardingStep::source ? sourceHeight : otherHeight}; }
    // 0 → 1 over the entrance and over the latest step change; 1 at once with reduced motion.
    float entranceAmount() const;
    float stepChangeAmount() const;

    // --- Actions ------------------------------------------------------------------
    void connectSource(const AudioSourceDescriptor& descriptor);
    // Cards "1" and "2": act only while no connection runs; true when the key was theirs.
    bool handleShortcut(char key);
    void goToStep(OnboardingStep step);
    void continueWithoutLiveAudio();
    void continueFromResponse();
    void finish();
    void openPrivacySettings() const;

    // --- The calibration panel's bindings and actions ---------------------------
    MusicalCalibrationPanelInputs panelInputs();
    MusicalCalibrationPanelModel& panel() { return *panel_; }
    // True only for exactly bass 2, kick sensitivity 1.3, kick strength 1.5.
    bool boost() const;
    void setBoost(bool boost);
    void applySuggestedGain();

    PerformanceSession& session() { return services_.session; }

private:
    void syncCalibration(OnboardingStep step);
    double now() const;
    // Wraps fn so it runs only while this model lives and shows.
    template <class Fn> auto whileShown(Fn fn);

    Services services_;
    std::function<void()> completion_;
    bool startsWithCalibration_;
    OnboardingStep step_ = OnboardingStep::source;
    std::optional<AudioSourceKind> connectingSource_;
    std::optional<std::string> errorMessage_;
    std::optional<AudioSourceKind> failedSourceKind_;
    bool appeared_ = false;
    bool disappeared_ = false;
    bool entranceVisible_ = false;
    bool isDeparting_ = false;
    bool completed_ = false;
    double entranceStartedAt_ = 0.0;
    double stepChangedAt_ = -1.0e9;
    TaskHandle departure_;
    std::unique_ptr<MusicalCalibrationPanelModel> panel_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama::ui
