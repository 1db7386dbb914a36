#pragma once

// What the settings window shows and does, read afresh from the owners on
// every call: the tab (the workspace's `settingsTab`), the General and Audio
// pages' values, their labels and their actions. Every action writes straight
// through to its owner. It also holds the window content's own state: the
// radio output list (kept current by a refresh while the Audio tab is
// selected), the "Reduce motion in controls" default and the Display page's
// disclosure. Built when the window opens, dropped when it closes; main thread.

#include "app/coordinator/DirectWorkspace.h"
#include "app/settings/RadioOutputRefresh.h"
#include "radio/RadioOutputDevice.h"
#include "ui/settings/DisplayRenderingControlsModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {
class DefaultsStore;
class DirectAnalytics;
class DirectPerformanceController;
class DirectUpdates;
class ProfessionalOutputController;
} // namespace velorama

namespace velorama::ui {

struct DirectSettingsServices {
    // The session's output; without one "Limit intense flashes" is left out.
    ProfessionalOutputController* output = nullptr;
    // None: the standard defaults, the shared analytics and update service.
    DefaultsStore* defaults = nullptr;
    DirectAnalytics* analytics = nullptr;
    DirectUpdates* updates = nullptr;
    // The menu's "Check for Updates…" (its result shows where the menu's does).
    std::function<void()> checkForUpdates;
    // Opens an address in the browser.
    std::function<void(const std::string&)> openPage;
    // An HTTPS address, or empty for no link.
    std::string privacyPolicyURL;
    // Reads the outputs off the main thread; none: the sound server's sinks.
    RadioOutputRefresh::Reader outputReader;
};

class DirectSettingsViewModel {
public:
    using Tab = DirectWorkspace::SettingsTab;
    static constexpr const char* reduceMotionKey = "reduceMotionPreference";
    static constexpr double minimumGain = -12.0;
    static constexpr double maximumGain = 24.0;

    struct OutputRow {
        std::string title;
        std::string value;   // "" for the default output
    };

    // The workspace must outlive the model. Starts the output refresh when the
    // workspace's tab is Audio.
    DirectSettingsViewModel(DirectWorkspace& workspace, DirectSettingsServices services);
    ~DirectSettingsViewModel();
    DirectSettingsViewModel(const DirectSettingsViewModel&) = delete;
    DirectSettingsViewModel& operator=(const DirectSettingsViewModel&) = delete;

    static constexpr Tab tabs[] = {Tab::general, Tab::audio, Tab::display};
    static std::string title(Tab tab);
    static const char* symbol(Tab tab);
    Tab tab() const { return workspace_.settingsTab.get(); }
    void selectTab(Tab tab) { workspace_.setSettingsTab(tab); }

    // --- General ---------------------------------------------------------------
    DirectPerformanceController* performance() { return workspace_.performance(); }
    bool autoplay() const;
    void setAutoplay(bool on);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    bool hasFlashSafety() const { return services_.output != nullptr; }
    bool flashSafety() const;
    void setFlashSafety(bool on);
    bool updatesConfigured() const;
    void checkForUpdates();
    bool sharesUsage() const;
    void setSharesUsage(bool on);
    bool hasPrivacyPolicy() const;
    void openPrivacyPolicy();
    const std::optional<std::string>& preferencesIssue() const { return workspace_.preferences().issue(); }

    // --- Audio -----------------------------------------------------------------
    bool automaticRecovery() const;
    void setAutomaticRecovery(bool on);
    const std::vector<RadioOutputDevice>& outputs() const { return outputs_; }
    // The default output, each device in list order, and "Selected output
    // disconnected" while the stored choice names none of them.
    std::vector<OutputRow> outputRows() const;
    // The stored choice, "" for the default.
    std::string selectedOutput() const;
    // Stores the choice ("" as none), saves, then asks the radio to apply it
    // without waiting.
    void chooseOutput(const std::string& value);
    const std::optional<std::string>& playbackIssue() const;
    bool autoLevel() const;
    void setAutoLevel(bool on);
    double gain() const;
    void setGain(double decibels);
    std::string gainText() const;
    void useRecommendedAnalysis();

    // --- Display ---------------------------------------------------------------
    bool advancedDisplay = false;
    static constexpr double maximumRadioDelay = 250;
    static constexpr double radioDelayStep = 5;
    double radioDelay() const;
    // Only while the radio is the chosen music source.
    bool radioDelayEnabled() const;
    // Clamped to 0…250 and held to steps of 5; a new value is stored and saved,
    // then the radio is asked to apply it without waiting. Nothing while disabled.
    void setRadioDelay(double milliseconds);
    // The whole milliseconds followed by " ms".
    std::string radioDelayText() const;
    // The rendering rows need the performance controller.
    bool hasRendering() const { return workspace_.performance() != nullptr; }
    bool sharing() const;
    // Drops the shared laptop's stored rendering settings.
    void useRecommendedRendering();
    // The settings in force; a write replaces them whole.
    DisplayRenderingSettings renderingSettings() const;
    void applyRenderingSettings(const DisplayRenderingSettings& settings);
    void setMotion(DisplayMotionRendering motion);
    void setHdrEnabled(bool on);
    void setProtectPerformance(bool on);
    std::string renderingSummary() const;
    // What the advanced rendering controls are built with this draw.
    DisplayRenderingControlsInputs renderingControlsInputs();
    static std::string motionTitle(DisplayMotionRendering motion);

    // --- Texts -----------------------------------------------------------------
    static std::string playbackCaption();
    static std::string reduceMotionCaption();
    static std::string usageCaption();
    static std::string updatesCaption();
    static std::string outputCaption();
    static std::string gainCaption();
    static std::string defaultOutputTitle();
    static std::string disconnectedOutputTitle();
    static std::string radioDelayCaption();
    static std::string sharingRecommendation();
    static std::string useRecommendedRenderingTitle();

private:
    DirectWorkspace& workspace_;
    DirectSettingsServices services_;
    bool reduceMotion_ = false;
    std::vector<RadioOutputDevice> outputs_;
    RadioOutputRefresh refresh_;
    Subscription tabSubscription_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace velorama::ui
