#pragma once

// The object behind the main window on the music and control side. It owns the
// preferences store, the radio controller, the control bridge and the
// performance controller; remembers which side panel and tabs are open; carries
// one message for the user; starts and shuts down that side; and captures,
// applies, saves and checkpoints performance setups.
//
// Built by the coordinator on the first read of `directWorkspace()` and kept
// for the coordinator's life; it refers back to the coordinator without owning
// it, and reaches the session, its live set, its interface state and its audio
// source manager through the coordinator.
//
// Main thread only. Observed properties notify only on a real change (none
// equals none). `start`, `shutdown` and `loadSetup` continue in completions on
// the main executor; each completion, and the checkpoint timer, holds the
// workspace weakly and does nothing once it is gone, so a completion may never
// run when the workspace is destroyed first.

#include "preferences/DirectPreferences.h"
#include "preferences/DirectSetup.h"
#include "services/DirectRadioController.h"
#include "platform/MainExecutor.h"
#include "platform/Observable.h"
#include "platform/WhileAlive.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

class AppCoordinator;
class AppCoordinatorControlPort;
class DirectAnalytics;
class DirectControlBridge;
class DirectPerformanceController;
class ProfessionalOutputController;
class RadioCatalog;

struct DirectWorkspaceServices {
    // The station directory's base address as the build gives it; one that is
    // not a valid HTTPS URL means the built-in default.
    std::string radioServiceURL;
    // Where the output workload settings go; without one there is no
    // performance controller.
    ProfessionalOutputController* outputController = nullptr;
    // Receives the usage signals; none means the process's shared instance.
    DirectAnalytics* analytics = nullptr;
    // Makes the radio's sources; none means DirectRadioController::makeDefaultSource.
    DirectRadioController::SourceMaker radioSourceMaker;
};

class DirectWorkspace final {
public:
    using Done = std::function<void()>;

    enum class Panel { music, look, perform, screen };
    enum class PerformTab { controls, midi, osc };
    enum class SettingsTab { general, audio, display };

    static constexpr std::array<PerformTab, 3> allPerformTabs{PerformTab::controls, PerformTab::midi,
                                                              PerformTab::osc};
    // "music", "look", "perform", "screen"; any other text gives none.
    static std::string_view rawValue(Panel panel);
    static std::optional<Panel> panelFromRawValue(std::string_view raw);
    // "controls", "midi", "osc"; any other text gives none.
    static std::string_view rawValue(PerformTab tab);
    static std::optional<PerformTab> performTabFromRawValue(std::string_view raw);
    // Localized "Controls", "MIDI", "OSC".
    static std::string title(PerformTab tab);

    static constexpr const char* productName = "Velorama";
    static constexpr const char* lastSessionName = "Last session";
    static constexpr const char* defaultRadioServiceURL = "https://stations.velorama.app/";
    static constexpr double checkpointDelaySeconds = 0.5;
    // User-perceived characters kept of a setup's name.
    static constexpr size_t setupNameLimit = 100;
    // Closer stored and current parameter values count as equal.
    static constexpr double parameterTolerance = 0.000001;

    // Builds the catalogue, the radio controller, the control bridge and (given
    // an output controller) the performance controller. The coordinator and the
    // preferences must outlive the workspace.
    DirectWorkspace(AppCoordinator& coordinator, DirectPreferences& preferences, DirectWorkspaceServices services = {});
    ~DirectWorkspace();
    DirectWorkspace(const DirectWorkspace&) = delete;
    DirectWorkspace& operator=(const DirectWorkspace&) = delete;

    // The base address `text` stands for: itself when it is an HTTPS URL with a
    // host, otherwise the default.
    static std::string radioServiceBaseURL(std::string_view text);

    // --- Owned components --------------------------------------------------------
    DirectPreferences& preferences() { return preferences_; }
    DirectRadioController& radio() { return *radio_; }
    DirectControlBridge& controls() { return *controls_; }
    // None when the coordinator was built without the output controller.
    DirectPerformanceController* performance() { return performance_.get(); }
    RadioCatalog& radioCatalog() { return *radioCatalog_; }
    AppCoordinator& coordinator() { return coordinator_; }
    // Expires with the workspace: work handed out by its panes holds it weakly through this.
    std::weak_ptr<int> lifetimeToken() const { return lifetime_; }

    // --- Observed state ------------------------------------------------------------
    // None: no side panel is open.
    Observable<std::optional<Panel>> panel;
    Observable<PerformTab> performTab{PerformTab::controls};
    Observable<SettingsTab> settingsTab{SettingsTab::general};
    Observable<bool> showsCustomization{false};
    Observable<bool> showsRotation{false};
    Observable<bool> isCleanPreview{false};
    // The message shown to the user.
    Observable<std::optional<std::string>> issue;

    void setPanel(std::optional<Panel> value) { panel.set(value); }
    void setPerformTab(PerformTab value) { performTab.set(value); }
    void setSettingsTab(SettingsTab value) { settingsTab.set(value); }
    void setShowsCustomization(bool value) { showsCustomization.set(value); }
    void setShowsRotation(bool value) { showsRotation.set(value); }
    void setIsCleanPreview(bool value) { isCleanPreview.set(value); }
    void setIssue(std::optional<std::string> value) { issue.set(std::move(value)); }

    // True from a start until the next shutdown ends; set by those alone.
    bool prepared() const { return prepared_.get(); }
    [[nodiscard]] Subscription observePrepared(std::function<void(const bool&)> fn)
    {
        return prepared_.observe(std::move(fn));
    }
    // A "Last session" write is waiting for its half second.
    bool hasPendingCheckpoint() const { return checkpointTask_.isActive(); }

    // --- Start and shutdown -------------------------------------------------------------
    // Starts the performance, applies the last setup (keeping the preferred
    // source and station), starts the control bridge, restores the music source,
    // copies the preferences' issue and sends the usage signals. A start while
    // prepared returns at once (done runs at once); `prepared` is set before
    // anything waits, so overlapping starts run the sequence once. `done` runs
    // on the main executor when the sequence is over.
    void start(Done done = {});
    // Stores the current setup as "Last session" (always, started or not),
    // cancels preparation, stops MIDI, OSC and the radio, awaits the
    // coordinator's preparation for termination and clears `prepared`. `done`
    // runs on the main executor when all of that is over; the shell pumps the
    // executor until then, with a bound of its own.
    void shutdown(Done done = {});

    // The active world's display name, or "Velorama" outside the catalogue.
    std::string activeVisualTitle() const;
    // When the radio is the preferred source: its station's name while it
    // plays, else the capture source being heard, else the station's name (or
    // "Radio"). Otherwise the preferred capture source's name, else "Choose music".
    std::string musicSourceTitle() const;

    // --- Setups ---------------------------------------------------------------------------
    // The current state under `name`, with a new identifier.
    DirectSetup captureSetup(const std::string& name) const;
    // Puts the setup onto the live set, the session, the coordinator, the
    // control bridge and the preferences; starts and stops no music.
    void applySetup(const DirectSetup& setup);
    // Trims the name, keeps its first 100 user-perceived characters and, when
    // something is left, appends a capture under it to the saved setups.
    void saveSetup(const std::string& name);
    // Stops the radio, applies the setup, then selects its capture source or
    // chooses its station, and schedules a checkpoint. `done` runs on the main
    // executor once that is over.
    void loadSetup(const DirectSetup& setup, Done done = {});
    // While prepared: replaces any pending "Last session" write with one half a
    // second from now on the executor's clock. Otherwise nothing.
    void scheduleCheckpoint();

    // The name as saved: trimmed of white space and line breaks at both ends,
    // then cut to `setupNameLimit` grapheme clusters.
    static std::string trimmedSetupName(std::string_view name);

private:
    template <class Fn> auto guarded(Fn fn);
    MainExecutor& executor() const;
    void storeLastSession();
    void restoreMusicSource(Done done);
    void finishStart(Done done);
    void finishShutdown(Done done);
    void applyRotation(const DirectSetup& setup);
    void applyPresets(const DirectSetup& setup);
    void applyWorld(const DirectSetup& setup);

    AppCoordinator& coordinator_;
    DirectPreferences& preferences_;
    DirectWorkspaceServices services_;
    std::unique_ptr<RadioCatalog> radioCatalog_;
    std::unique_ptr<DirectRadioController> radio_;
    // The bridge's way to the coordinator; goes after the bridge.
    std::unique_ptr<AppCoordinatorControlPort> controlPort_;
    std::unique_ptr<DirectControlBridge> controls_;
    std::unique_ptr<DirectPerformanceController> performance_;
    Observable<bool> prepared_{false};
    TaskHandle checkpointTask_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

template <class Fn> auto DirectWorkspace::guarded(Fn fn)
{
    return whileAlive(lifetime_, std::move(fn));
}

} // namespace velorama
