#pragma once

// The rules of the workspace window, apart from its drawing: which side panel
// is open and where, the exit command, clean preview with its full-screen
// switching, the reactions to changes of the show, the 4-second notice, the
// panel animation under reduce motion, the save-setup alert and the Energy
// setter. It keeps no copy of a model value: it reads and writes the workspace
// through a port, which the view binds to the real objects and tests to a
// recording fake. Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "platform/Observable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::ui {

class WorkspaceWindowService;

// The side panels, in the workspace's order.
enum class DirectPanel { music, look, perform, screen };

enum class PanelEdge { leading, trailing };

struct DirectPanelLayout {
    PanelEdge edge;
    float width;          // points
    std::string_view title;
};
const DirectPanelLayout& directPanelLayout(DirectPanel panel);

// What the window reads and calls on the workspace, the coordinator and the session.
class DirectWorkspaceWindowPort {
public:
    virtual ~DirectWorkspaceWindowPort() = default;

    virtual std::optional<DirectPanel> panel() const = 0;
    virtual void setPanel(std::optional<DirectPanel> panel) = 0;
    virtual bool isCleanPreview() const = 0;
    virtual void setCleanPreview(bool clean) = 0;
    virtual std::optional<std::string> transientNotice() const = 0;
    virtual void clearTransientNotice() = 0;
    virtual void setShowsCustomization(bool shows) = 0;

    virtual void cancelPreparation() = 0;
    virtual void loadCompositionForVisualSystem(const VisualSystemID& world) = 0;
    virtual void scheduleCheckpoint() = 0;
    virtual void sendVisualizationSelected(const VisualSystemID& world) = 0;

    virtual void saveSetup(const std::string& name) = 0;
    // Energy: the MIDI takeover is reset before the session takes the value.
    virtual void resetEnergyTakeover() = 0;
    virtual void setSceneMotion(float value) = 0;

    // What the panes and sheets show; the defaults are the texts of an empty workspace.
    virtual std::string activeVisualTitle() const { return "Velorama"; }
    virtual std::string musicSourceTitle() const { return "Choose music"; }
    // The radio's status while the radio is the music source.
    virtual std::optional<std::string> radioStatus() const { return std::nullopt; }
    virtual bool isFrozen() const { return false; }
    virtual bool isBlackout() const { return false; }
    virtual float sceneMotion() const { return 0.0f; }
    virtual bool isAudienceOutputPresented() const { return false; }
    virtual std::string outputDisplayName() const { return "Automatic"; }
    virtual bool isLaptopPreviewPaused() const { return false; }
    virtual bool isLayerEditorPresented() const { return false; }
    virtual bool showsCustomization() const { return false; }
    virtual bool showsRotation() const { return false; }
    virtual void setShowsRotation(bool) {}
    virtual std::optional<std::string> issue() const { return std::nullopt; }
    virtual void clearIssue() {}
};

// Where the window's change reactions listen. Each source subscribes a callback
// that runs on a real change only, never for the value at subscription.
struct DirectWorkspaceChangeSources {
    std::function<Subscription(std::function<void(const VisualSystemID&)>)> activeWorld;
    std::function<Subscription(std::function<void(bool)>)> layerEditorPresented;
    // Energy, automatic rotation, the live set's order, membership and presets,
    // the output display choice, the open composition.
    std::vector<std::function<Subscription(std::function<void()>)>> checkpointTriggers;
};

class DirectWorkspaceWindowModel {
public:
    static constexpr double noticeSeconds = 4.0;
    static constexpr double panelAnimationSeconds = 0.18;
    static constexpr size_t maximumSetupNameLength = 100;

    // The window service may be null: clean preview then switches its state only.
    // The model listens to the service's full-screen exits while it lives.
    DirectWorkspaceWindowModel(DirectWorkspaceWindowPort& port, WorkspaceWindowService* windows = nullptr);
    ~DirectWorkspaceWindowModel();
    DirectWorkspaceWindowModel(const DirectWorkspaceWindowModel&) = delete;
    DirectWorkspaceWindowModel& operator=(const DirectWorkspaceWindowModel&) = delete;

    // Installs the change reactions; from now on each change runs its reaction.
    void observe(const DirectWorkspaceChangeSources& sources);

    // Panels.
    void togglePanel(DirectPanel panel);
    void closePanel();
    // Escape: leaves clean preview, else closes a side panel, else nothing.
    void exitCommand();
    // The panel shown at an edge, none in clean preview.
    std::optional<DirectPanel> panelAt(PanelEdge edge) const;

    // Clean preview.
    void enterCleanPreview();
    void exitCleanPreview();
    // The window manager took a window out of full screen.
    void windowLeftFullScreen(uint32_t windowID);

    // How far the side panel has come in, 0 to 1 on an ease-out curve; always 1
    // when either reduce-motion source is on.
    float panelPresence(double now) const;
    void setReduceMotion(bool system, bool application);
    bool reducesMotion() const { return systemReduceMotion_ || appReduceMotion_; }

    // The notice timer: call every frame with the clock's time. A new notice
    // gets its own full 4 seconds; then the notice is cleared.
    void updateNotice(double now);

    // Save setup.
    void beginSaveSetup();
    bool isSaveSetupShown() const { return saveSetupShown_; }
    std::string& setupName() { return setupName_; }
    static bool canSaveSetupName(std::string_view name);
    void confirmSaveSetup();
    void cancelSaveSetup();

    // Energy from the slider; a value that is not finite is ignored.
    void setEnergy(double value);

    // Texts.
    static std::string screenSubtitle(bool audienceOutputPresented, const std::string& outputDisplayName);
    static std::string energyPercentText(double sceneMotion);

private:
    void panelChanged(std::optional<DirectPanel> from);
    void activeWorldChanged(const VisualSystemID& world);

    DirectWorkspaceWindowPort& port_;
    WorkspaceWindowService* windows_;
    std::vector<Subscription> subscriptions_;

    bool systemReduceMotion_ = false;
    bool appReduceMotion_ = false;
    std::optional<double> panelChangedAt_;
    std::optional<double> lastNow_;

    std::optional<std::string> noticeSeen_;
    std::optional<double> noticeDeadline_;

    bool saveSetupShown_ = false;
    std::string setupName_;
};

} // namespace velorama::ui
