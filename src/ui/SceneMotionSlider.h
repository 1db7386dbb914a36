#pragma once

// A scene-motion control: the word and percentage of the amount, a slider over
// 0–1 and the five captions under it. It edits the value it is given; a view
// binds it to the session's scene motion, whose setter clamps.

#include <string>

namespace velorama::ui {

// "Balanced · 50%": the intensity word, " · ", the value × 100 rounded half
// away from zero, "%". A value that is not finite shows "--" for the number.
std::string sceneMotionText(double value);
// What a screen reader says: "Balanced, 50 percent".
std::string sceneMotionAccessibilityValue(double value);

// Draws the control at the cursor, `width` wide; true when the user changed `value`.
bool SceneMotionSlider(double& value, float width);

} // namespace velorama::ui
