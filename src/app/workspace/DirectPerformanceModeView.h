#pragma once

// The performance mode controls: compact inside the performance controls
// panel, full in the settings window's "Performance" section. Everything it
// shows and does is its view-model's; the view only lays it out.

#include "app/workspace/DirectPerformanceModeViewModel.h"

namespace velorama::ui {

class DirectPerformanceModeView {
public:
    DirectPerformanceModeView(DirectPerformanceController& performance, bool compact) : model_(performance, compact) {}

    void draw();

private:
    DirectPerformanceModeViewModel model_;
};

} // namespace velorama::ui
