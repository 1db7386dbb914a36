#pragma once

// The settings window's content: a row of tabs (General, Audio, Display) over
// the selected page, in a 760 × 650 frame centred in the window. Each page is
// a column of sections with plain headers on raised cards; toggles, sliders
// and selections take the amber accent. Everything it shows and does is its
// view-model's; made afresh each time the window opens. Main thread.

#include "app/settings/DirectSettingsViewModel.h"
#include "app/workspace/DirectPerformanceModeView.h"
#include "ui/settings/DisplayRenderingControls.h"

#include <memory>

namespace velorama::ui {

class DirectSettingsView {
public:
    static constexpr float width = 760;
    static constexpr float height = 650;

    DirectSettingsView(DirectWorkspace& workspace, DirectSettingsServices services);

    // Fills the current ImGui window.
    void draw();

    DirectSettingsViewModel& model() { return model_; }
    DisplayRenderingControls& renderingControls() { return renderingControls_; }

private:
    void drawTabs();
    void drawGeneral();
    void drawAudio();
    void drawDisplay();

    DirectSettingsViewModel model_;
    std::unique_ptr<DirectPerformanceModeView> performanceView_;
    DisplayRenderingControls renderingControls_;
};

} // namespace velorama::ui
