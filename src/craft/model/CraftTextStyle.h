#pragma once

// How a text node draws its text: font, weight, size, alignment, spacing,
// colour and the optional stroke, shadow and glow that Custom Visual text
// layers use too. The default is white bold "SF Pro Display" at 112 points,
// centred, without effects.

#include "craft/model/CraftCoding.h"
#include "model/catalog/TextLayerContent.h"

#include <optional>
#include <string>

namespace velorama {

struct CraftTextStyle {
    static constexpr std::string_view defaultFontName = "SF Pro Display";
    static constexpr size_t fontNameLimit = 128;

    std::string fontName = std::string(defaultFontName);
    TextWeightValue fontWeight = TextWeightValue::bold;
    double fontSize = 112;
    TextAlignmentValue alignment = TextAlignmentValue::center;
    double tracking = 0;
    double lineSpacing = 0;
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;
    std::optional<TextStrokeStyle> stroke;
    std::optional<TextShadowStyle> shadow;
    std::optional<TextGlowStyle> glow;

    // Brings every number into its range: font name at most 128 characters
    // (empty: the default), size 6...512, tracking -20...80, line spacing
    // -20...120, colour 0...1, stroke width 0...24, shadow blur 0...80 and
    // offsets -100...100, glow radius 0...100 and intensity 0...4. The effects'
    // colours, the weight and the alignment are left alone. A non-finite value
    // takes the field's default, so no NaN survives.
    void normalize();
};

bool operator==(const CraftTextStyle& a, const CraftTextStyle& b);

void writeJson(JsonWriter& writer, const CraftTextStyle& style);
void from_json(const Json& json, CraftTextStyle& style);

} // namespace velorama
