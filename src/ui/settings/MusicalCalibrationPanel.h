#pragma once

// The musical calibration panel: the calibration-audio picker ("My Music" or
// "Reference Track"), a live preview with its "Glacier Run" label, and the
// controls column (measurement or reference transport, analysis gain, scene
// motion and response profile). Side by side, with the controls in a 370 × 450
// scrolling area, when 784 points are offered; else one column. Everything it
// shows and does goes through the model. Main thread.

#include "ui/settings/MusicalCalibrationPanelModel.h"

#include <imgui.h>

#include <functional>

namespace velorama::ui {

// Draws the live picture into the rectangle (screen coordinates) it is given.
using PreviewContent = std::function<void(ImVec2 min, ImVec2 max)>;

// Draws the panel at the cursor of the current window, as wide as the region
// left there.
void MusicalCalibrationPanel(MusicalCalibrationPanelModel& model, const PreviewContent& preview);

} // namespace velorama::ui
