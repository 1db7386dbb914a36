#pragma once

// The live inspector's quiet button: its label in the primary colour, 10
// points of room left and right, at least 28 high, on a rounded rectangle
// (radius 7) of white at 0.075 (0.14 while pressed) with a 0.75-point white
// stroke at 0.1; the whole rectangle takes clicks. Inside ImGui's disabled
// state it is drawn at opacity 0.42 and takes none. No hover look.

#include <imgui.h>

#include <functional>

namespace velorama::ui {

struct InspectorNeutralButtonStyle {
    static constexpr float horizontalPadding = 10.0f;
    static constexpr float minimumHeight = 28.0f;
    static constexpr float cornerRadius = 7.0f;
    static constexpr float restingFill = 0.075f;
    static constexpr float pressedFill = 0.14f;
    static constexpr float strokeOpacity = 0.1f;
    static constexpr float strokeWidth = 0.75f;
    static constexpr float disabledOpacity = 0.42f;

    static float fillOpacity(bool pressed) { return pressed ? pressedFill : restingFill; }
    static float opacity(bool enabled) { return enabled ? 1.0f : disabledOpacity; }
    // Whether ImGui's disabled state is off where the next item goes.
    static bool isEnabled();

    // Draws the label: its rectangle and the ink (primary colour at the button's opacity).
    using Label = std::function<void(ImDrawList& list, ImVec2 min, ImVec2 max, ImU32 ink)>;
    // A button of `width` (the label's natural width plus padding when 0) at
    // the cursor. True when clicked. `identifier` names it for WidgetProbe.
    static bool button(const char* identifier, float width, float labelWidth, const Label& label);
    // A button whose label is a text, centred.
    static bool textButton(const char* identifier, const char* text, float width = 0.0f);
};

} // namespace velorama::ui
