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

} // namespace velorama::ui
