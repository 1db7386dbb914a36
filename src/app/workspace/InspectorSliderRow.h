#pragma once

// The live inspector's slider row: the title in an 84-point column, a
// continuous slider taking the width left over, and a 52-point read-out at the
// trailing end: the caller's label when it gives one, else the shown number as
// a whole percentage in the current locale. At least 28 points high.

#include <imgui.h>

#include <functional>
#include <string>

namespace velorama::ui {

struct InspectorSliderRow {
    static constexpr float titleWidth = 84.0f;
    static constexpr float readoutWidth = 52.0f;
    static constexpr float minimumHeight = 28.0f;
    static constexpr float spacing = 8.0f;

    using Transform = std::function<double(double)>;
    using Label = std::function<std::string(double)>;

    std::string title;
    Transform displayTransform;   // the identity when empty
    double lower = 0.0;
    double upper = 1.0;
    Label valueLabel;             // a percentage of displayTransform(value) when empty

    // The read-out for a value.
    std::string readout(double value) const;

    // Draws the row at the cursor across the width available. `value` is the
    // bound value; true (with `value` written) on every change while dragged.
    // `identifier` names the slider for WidgetProbe.
    bool draw(const std::string& identifier, double& value) const;
};

} // namespace velorama::ui
