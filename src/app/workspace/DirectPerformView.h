#pragma once

// The Perform panel: the Controls, MIDI and OSC tabs, and on Controls the
// performance mode, Next world, Freeze and Blackout, set preparation, the
// saved setups and the keyboard-shortcut reference. Drawn inside the panel
// container of the workspace window, filling the space left in it. The MIDI
// and OSC tabs hold the MIDI and OSC panes over the port's control bridge,
// made when their tab is shown and dropped when another is chosen, and given
// the playing world's parameters every frame. Over the workspace, Controls
// begins with the setup cards.
//
// Main thread only. What it is given must outlive it.

#include "app/workspace/DirectPerformViewModel.h"

#include <functional>
#include <memory>

namespace velorama {
class AppCoordinator;
class DirectPerformanceController;
class LiveSetController;
} // namespace velorama

namespace velorama::ui {

class DirectMIDIView;
class DirectOSCView;
class DirectPerformanceModeView;
class DirectPreparationView;
class DirectSetupView;

class DirectPerformView {
public:
    // Over the workspace: `saveSetup` opens the window's save-setup alert.
    DirectPerformView(AppCoordinator& coordinator, DirectWorkspace& workspace, std::function<void()> saveSetup);
    // Over any port, for tests and benchmarks; without a performance
    // controller the mode and preparation views are left out.
    DirectPerformView(DirectPerformPort& port, DirectPerformanceController* performance, LiveSetController& liveSet,
                      std::function<void()> saveSetup);
    ~DirectPerformView();
    DirectPerformView(const DirectPerformView&) = delete;
    DirectPerformView& operator=(const DirectPerformView&) = delete;

    void draw();

    DirectPerformViewModel& model() { return model_; }
    // The panes while their tab is shown; none otherwise.
    DirectMIDIView* midiView() { return midi_.get(); }
    DirectOSCView* oscView() { return osc_.get(); }

private:
    class WorkspacePort;

    void drawTabs();
    void drawMIDI();
    void drawOSC();
    void drawControls();
    void drawSwitch(const DirectPerformViewModel::Switch& state, const char* identifier, float width, bool& clicked);
    void drawSetups();
    void drawShortcuts();

    std::unique_ptr<DirectPerformPort> ownedPort_;
    DirectPerformPort& port_;
    DirectPerformViewModel model_;
    std::unique_ptr<DirectSetupView> setup_;   // only over the workspace
    std::unique_ptr<DirectPerformanceModeView> mode_;
    std::unique_ptr<DirectPreparationView> preparation_;
    std::unique_ptr<DirectMIDIView> midi_;
    std::unique_ptr<DirectOSCView> osc_;
};

} // namespace velorama::ui
