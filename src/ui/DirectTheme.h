#pragma once

// The interface's shared design values, sRGB components from 0 to 1. Only the
// tokens the icons and the wordmark read are here so far; the rest of the
// workspace's tokens join them in this namespace.

#include <imgui.h>

namespace velorama::ui::DirectTheme {

// The amber accent: active icon buttons, the logo, the portal mark's gradients and glow.
inline const ImVec4 accent{0.91f, 0.70f, 0.42f, 1.0f};
// The light amber: the bright parts of the portal mark.
inline const ImVec4 accentHighlight{0.98f, 0.82f, 0.56f, 1.0f};

} // namespace velorama::ui::DirectTheme

namespace velorama::ui::SystemColor {

// The desktop's semantic colours in the dark appearance our windows use.
inline const ImVec4 red{1.0f, 0.271f, 0.227f, 1.0f};
inline const ImVec4 primaryText{1.0f, 1.0f, 1.0f, 0.85f};
inline const ImVec4 secondaryText{1.0f, 1.0f, 1.0f, 0.55f};
// Plain white, what the hover fill takes at a low opacity.
inline const ImVec4 primary{1.0f, 1.0f, 1.0f, 1.0f};

} // namespace velorama::ui::SystemColor
