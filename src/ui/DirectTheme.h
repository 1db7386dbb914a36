#pragma once

// The interface's shared design values: nine colours, fourteen fonts and one
// animation, read by name by every view. Colours are sRGB components from 0 to
// 1. The values are fixed for the life of the process; the font faces and the
// desktop's text scale are looked up once, on first use, from any thread.
//
// Fonts live in an ImGui font atlas: installFonts builds them into one
// atlas (with FreeType), and font() finds them in the current context's atlas.

#include <imgui.h>

#include <string>

namespace velorama::ui::DirectTheme {

// The amber accent: active controls, the logo, the portal mark's gradients and glow.
inline const ImVec4 accent{0.91f, 0.70f, 0.42f, 1.0f};
// The light amber: the preview's frame-rate warning, the bright parts of the portal mark.
inline const ImVec4 accentHighlight{0.98f, 0.82f, 0.56f, 1.0f};
// The warm amber, only as the selection colour.
inline const ImVec4 accentWarm{0.95f, 0.74f, 0.45f, 1.0f};
// Declared after what they copy, so every translation unit initialises those first.
inline const ImVec4 editorAccent = accent;
inline const ImVec4 selection = accentWarm;
// What every window is cleared to before the interface draws. Views leave
// areas of this colour unpainted: on a software rasteriser each layer of fill
// over the whole picture costs milliseconds.
inline const ImVec4 windowClear{0.0f, 0.0f, 0.0f, 1.0f};
// Near-black full-window background.
inline const ImVec4 backdrop{0.031f, 0.031f, 0.031f, 1.0f};
// Side panels.
inline const ImVec4 panel{0.065f, 0.065f, 0.063f, 1.0f};
// Raised cards.
inline const ImVec4 card{0.095f, 0.095f, 0.092f, 1.0f};
// Thin strokes around frames and shapes: a faint grey over the backdrop, not white.
inline const ImVec4 hairline{1.0f, 1.0f, 1.0f, 0.09f};

enum class FontWeight { regular, medium, semibold };

// Text sizes of the desktop that a font grows and shrinks with; `none` stays put.
enum class TextStyle { body, callout, caption, caption2, headline, none };

// guideBody and guideTitle are the help pages' larger "Avenir Next" sizes;
// calibrationBody, calibrationValue and introductionTitle are the calibration
// panel's and the introduction's.
enum class Font {
    body, callout, caption, headline, title, label, badge, micro, mono, guideBody, guideTitle,
    calibrationBody, calibrationValue, introductionTitle
};
inline constexpr int fontCount = 14;

struct FontToken {
    const char* name;   // "bodyFont", ...
    float points;
    FontWeight weight;
    TextStyle scalesWith;
    bool monospaced;
};
const FontToken& fontToken(Font font);

// The size a font is drawn at under the desktop's text scale; mono never scales.
float fontPoints(Font font, float textScale);

// The faces chosen for the interface: "Avenir Next" when installed, else Inter,
// else DejaVu Sans; DejaVu Sans Mono for the readouts. Empty paths mean no face
// was found and ImGui's own font serves.
struct FontFaces {
    std::string family;   // the family that took "Avenir Next"'s place, or itself
    std::string regular, medium, semibold, mono;
    const std::string& path(FontWeight weight) const;
};
const FontFaces& fontFaces();

// Clears the atlas and adds the fonts in token order at the desktop's
// text scale (or the one given), rasterised by FreeType. The caller uploads the
// atlas texture as usual.
void installFonts(ImFontAtlas& atlas, float textScale = -1.0f);
// The token's font in the current context's atlas; the atlas's first font when
// installFonts has not filled it.
ImFont* font(Font font);

// The dark interface style with the amber tint.
void applyStyle(ImGuiStyle& style);

struct Animation {
    float duration;   // seconds
    // Ease-out progress for a fraction t of the duration.
    float progress(float elapsedSeconds) const;
};
inline constexpr Animation quickEaseOut{0.14f};

} // namespace velorama::ui::DirectTheme

namespace velorama::ui::SystemColor {

// The desktop's semantic colours in the dark appearance our windows use.
inline const ImVec4 red{1.0f, 0.271f, 0.227f, 1.0f};
inline const ImVec4 primaryText{1.0f, 1.0f, 1.0f, 0.85f};
inline const ImVec4 secondaryText{1.0f, 1.0f, 1.0f, 0.55f};
inline const ImVec4 orange{1.0f, 0.624f, 0.039f, 1.0f};
inline const ImVec4 green{0.188f, 0.820f, 0.345f, 1.0f};
// Plain white, what the hover fill takes at a low opacity.
inline const ImVec4 primary{1.0f, 1.0f, 1.0f, 1.0f};

} // namespace velorama::ui::SystemColor
