/*
 * Chooses font files through fontconfig, builds them into an ImGui atlas, and sets the interface's
 * style and easing. The file lookup runs once and is cached; installFonts() then adds one font per
 * token in table order, and font() turns a Font value back into an atlas index. That works because
 * the table, the enum and the atlas share one order, and installFonts() has to fill the atlas
 * before font() can return the themed fonts.
 */
#include "ui/DirectTheme.h"

#include "ui/DesktopInterfaceSettings.h"

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cstring>

namespace velorama::ui::DirectTheme {

namespace {

// Indexed by the Font enum's value, so the rows have to stay in the enum's order; a new font needs
// a row, an enumerator and a higher fontCount.
constexpr FontToken tokens[fontCount] = {
    {"bodyFont", 13, FontWeight::regular, TextStyle::body, false},
    {"calloutFont", 12, FontWeight::regular, TextStyle::callout, false},
    {"captionFont", 11, FontWeight::regular, TextStyle::caption, false},
    {"headlineFont", 15, FontWeight::semibold, TextStyle::headline, false},
    {"titleFont", 16, FontWeight::semibold, TextStyle::headline, false},
    {"labelFont", 12, FontWeight::medium, TextStyle::callout, false},
    {"badgeFont", 10, FontWeight::semibold, TextStyle::caption, false},
    {"microFont", 9, FontWeight::semibold, TextStyle::caption2, false},
    {"monoFont", 11, FontWeight::medium, TextStyle::none, true},
    {"guideBodyFont", 15, FontWeight::regular, TextStyle::body, false},
    {"guideTitleFont", 24, FontWeight::semibold, TextStyle::headline, false},
    {"calibrationBodyFont", 15, FontWeight::regular, TextStyle::body, false},
    {"calibrationValueFont", 19, FontWeight::semibold, TextStyle::headline, false},
    {"introductionTitleFont", 28, FontWeight::semibold, TextStyle::headline, false},
};

// Names in the atlas carry this prefix, so font() can tell our fonts from others.
constexpr const char* atlasNamePrefix = "Direct ";

int fontconfigWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::regular: return FC_WEIGHT_REGULAR;
    case FontWeight::medium: return FC_WEIGHT_MEDIUM;
    case FontWeight::semibold: return FC_WEIGHT_DEMIBOLD;
    }
    return FC_WEIGHT_REGULAR;
}

struct Match {
    std::string family, file;
};

// The file fontconfig picks for a family and weight, with the family it really is.
Match matchFace(FcConfig* config, const char* family, FontWeight weight)
{
    Match result;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(weight));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Applies the configuration's match rules and then fills in what is still unset; fontconfig
    // expects both before FcFontMatch.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult outcome = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(config, pattern, &outcome)) {
        FcChar8* matchedFamily = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(found, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
            FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            // Both strings belong to found, so they are copied before it is destroyed. If either
            // is lacking, the result stays empty and counts as no match.
            result.family = reinterpret_cast<const char*>(matchedFamily);
            result.file = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return result;
}

FontFaces lookUpFaces()
{
    FontFaces faces;
    // A configuration of our own rather than fontconfig's current one, so it has to be destroyed
    // below.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return faces;
    // fontconfig always answers with something; only a face of the family asked for counts.
    for (const char* family : {"Avenir Next", "Inter", "DejaVu Sans"}) {
        const Match regular = matchFace(config, family, FontWeight::regular);
        // The regular face alone decides the family. The loop stops at the first family that is
        // really there, and the three paths stay empty if none is.
        if (regular.family != family) continue;
        faces.family = family;
        faces.regular = regular.file;
        faces.medium = matchFace(config, family, FontWeight::medium).file;
        faces.semibold = matchFace(config, family, FontWeight::semibold).file;
        break;
    }
    const Match mono = matchFace(config, "DejaVu Sans Mono", FontWeight::medium);
    if (mono.family == "DejaVu Sans Mono") faces.mono = mono.file;
    FcConfigDestroy(config);
    return faces;
}

// Latin, the punctuation the interface writes ("—", "·", "…") and the arrows.
const ImWchar glyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0};

} // namespace

const FontToken& fontToken(Font font) { return tokens[static_cast<int>(font)]; }

// At a text scale of 1.5, body goes from 13 to 19.5 while mono stays at 11.
float fontPoints(Font font, float textScale)
{
    const FontToken& token = fontToken(font);
    return token.scalesWith == TextStyle::none ? token.points : token.points * textScale;
}

const std::string& FontFaces::path(FontWeight weight) const
{
    switch (weight) {
    // A missing weight falls back to the regular file, which may itself be empty; installFonts()
    // handles that.
    case FontWeight::medium: return medium.empty() ? regular : medium;
    case FontWeight::semibold: return semibold.empty() ? regular : semibold;
    case FontWeight::regular: break;
    }
    return regular;
}

const FontFaces& fontFaces()
{
    static const FontFaces faces = lookUpFaces();
    return faces;
}

void installFonts(ImFontAtlas& atlas, float textScale)
{
    // Zero or less, the default argument included, means the desktop's own scale.
    if (textScale <= 0.0f) textScale = desktopInterfaceSettings().textScale;
    // Drops the fonts already there, so ImFont pointers taken earlier must not be used again.
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const FontFaces& faces = fontFaces();
    for (int i = 0; i < fontCount; ++i) {
        const FontToken& token = tokens[i];
        const std::string& file = token.monospaced ? faces.mono : faces.path(token.weight);
        ImFontConfig config;
        std::snprintf(config.Name, sizeof(config.Name), "%s%s", atlasNamePrefix, token.name);
        const float size = fontPoints(static_cast<Font>(i), textScale);
        // The atlas keeps the pointer to glyphRanges until it is built, so the array needs static
        // storage.
        ImFont* added = file.empty() ? nullptr : atlas.AddFontFromFileTTF(file.c_str(), size, &config, glyphRanges);
        if (!added) {
            // The built-in font takes this token's slot, size and prefixed name, so later indices
            // do not shift and font() still recognises the atlas.
            config.SizePixels = size;
            atlas.AddFontDefault(&config);
        }
    }
}

ImFont* font(Font which)
{
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int index = static_cast<int>(which);
    // Both the count and the name prefix have to fit before the index is used, as another atlas
    // could also hold fourteen fonts.
    if (atlas->Fonts.Size == fontCount) {
        ImFont* candidate = atlas->Fonts[index];
        if (candidate->ConfigData &&
            std::strncmp(candidate->ConfigData->Name, atlasNamePrefix, std::strlen(atlasNamePrefix)) == 0)
            return candidate;
    }
    return atlas->Fonts.Size > 0 ? atlas->Fonts[0] : ImGui::GetFont();
}

void applyStyle(ImGuiStyle& style)
{
    // Sets the whole colour table, so it has to come before the overrides; colours not named below
    // keep ImGui's dark values.
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.FrameRounding = 6;
    style.GrabRounding = 6;
    style.PopupRounding = 10;
    style.ItemSpacing = {8, 6};
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_WindowBg] = backdrop;
    colors[ImGuiCol_ChildBg] = panel;
    colors[ImGuiCol_PopupBg] = card;
    colors[ImGuiCol_Border] = hairline;
    colors[ImGuiCol_Separator] = hairline;
    colors[ImGuiCol_Text] = SystemColor::primaryText;
    colors[ImGuiCol_TextDisabled] = SystemColor::secondaryText;
    colors[ImGuiCol_FrameBg] = card;
    colors[ImGuiCol_FrameBgHovered] = {1, 1, 1, 0.08f};
    colors[ImGuiCol_FrameBgActive] = {1, 1, 1, 0.12f};
    colors[ImGuiCol_Button] = {1, 1, 1, 0.0f};
    colors[ImGuiCol_ButtonHovered] = {1, 1, 1, 0.08f};
    colors[ImGuiCol_ButtonActive] = {1, 1, 1, 0.14f};
    colors[ImGuiCol_SliderGrab] = accent;
    colors[ImGuiCol_SliderGrabActive] = accentHighlight;
    colors[ImGuiCol_CheckMark] = accent;
    colors[ImGuiCol_Header] = {accent.x, accent.y, accent.z, 0.25f};
    colors[ImGuiCol_HeaderHovered] = {accent.x, accent.y, accent.z, 0.35f};
    colors[ImGuiCol_HeaderActive] = {accent.x, accent.y, accent.z, 0.45f};
    colors[ImGuiCol_TextSelectedBg] = {selection.x, selection.y, selection.z, 0.35f};
    colors[ImGuiCol_ModalWindowDimBg] = {0, 0, 0, 0.55f};
    colors[ImGuiCol_NavHighlight] = accent;
}

float Animation::progress(float elapsedSeconds) const
{
    // Avoids dividing by zero; an animation without length is finished at once.
    if (duration <= 0.0f) return 1.0f;
    const float t = std::clamp(elapsedSeconds / duration, 0.0f, 1.0f);
    // Cubic ease-out: with a duration of 0.14 s, 0.07 s gives t 0.5 and a progress of 1 - 0.125 =
    // 0.875.
    const float remaining = 1.0f - t;
    return 1.0f - remaining * remaining * remaining;
}

} // namespace velorama::ui::DirectTheme
