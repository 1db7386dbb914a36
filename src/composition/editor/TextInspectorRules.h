#pragma once

// The text inspector's rules apart from drawing: the fonts, weights and
// alignments it offers, the values an effect starts from when switched on,
// how an edit of an effect treats a text whose effect is absent, and how long
// a committed text may be. Every edit starts from the layer's text content,
// or the default content when it has none (the composition controller's text
// edits do that part).

#include "model/catalog/TextLayerContent.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velorama::editor {

inline constexpr std::array<const char*, 6> textFontNames{
    "SF Pro Display", "Avenir Next", "Helvetica Neue", "Menlo", "Futura", "Gill Sans"};
// The entry showing `fontName`, none for a name outside the list.
std::optional<size_t> textFontIndex(std::string_view fontName);

const char* textWeightTitle(TextWeightValue weight);
const char* textAlignmentTitle(TextAlignmentValue alignment);

// Longest text a commit keeps, in user-perceived characters.
inline constexpr size_t textCharacterLimit = 65536;
std::string committedText(std::string_view text);

// The effects as they start when switched on.
TextStrokeStyle defaultTextStroke();
TextShadowStyle defaultTextShadow();
TextGlowStyle defaultTextGlow();

// Four sRGB components 0…1.
struct TextColor {
    double red = 1, green = 1, blue = 1, alpha = 1;
    bool operator==(const TextColor&) const = default;
};
// Opaque white when a component is not a finite number; the others held in 0…1.
TextColor storableTextColor(TextColor color);
TextColor fillColor(const TextLayerContent& content);
void setFillColor(TextLayerContent& content, TextColor color);

// An effect's edited numeric field: an absent effect is made with the value,
// 0 for its other numbers and its default colour.
void setStrokeValue(TextLayerContent& content, double TextStrokeStyle::*field, double value);
void setShadowValue(TextLayerContent& content, double TextShadowStyle::*field, double value);
void setGlowValue(TextLayerContent& content, double TextGlowStyle::*field, double value);
// An effect's colour: an absent effect is made with the colour and 0 for its numbers.
void setStrokeColor(TextLayerContent& content, TextColor color);
void setShadowColor(TextLayerContent& content, TextColor color);
void setGlowColor(TextLayerContent& content, TextColor color);

// What an effect shows: its colour, or its default colour while absent.
TextColor strokeColor(const TextLayerContent& content);
TextColor shadowColor(const TextLayerContent& content);
TextColor glowColor(const TextLayerContent& content);

} // namespace velorama::editor
