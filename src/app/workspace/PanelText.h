#pragma once

// The texts of the side panels' views: wrapped to the panel, in a design-token
// font, drawn as given (never as a format string).

#include "ui/DirectTheme.h"

#include <imgui.h>

#include <string>

namespace velorama::ui {

// In `color` (the secondary text colour unless told).
void panelText(DirectTheme::Font font, const std::string& text, const ImVec4& color = SystemColor::secondaryText);
// A section heading in the headline font and the primary colour.
void panelHeading(const std::string& text);
// Outside text in at most `maxLines` lines of `width`, the last one cut; drawn
// at `at` without moving the cursor. Returns the height taken.
float drawLines(ImDrawList& list, ImFont* font, ImVec2 at, float width, const std::string& run, int maxLines,
                ImU32 ink);

} // namespace velorama::ui
