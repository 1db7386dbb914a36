#pragma once

// What a text layer draws and how it looks: the string, the font, alignment,
// spacing, the fill colour and up to three effects (outline, drop shadow,
// glow). Colours are fractions 0–1. The model keeps numbers as they are set;
// ranges are the library's gate's business. The node-graph visuals' text
// style reuses the weight and alignment sets and the effect records, so their
// raw values and keys are shared.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

class JsonWriter;

enum class TextWeightValue { light, regular, medium, semibold, bold };
enum class TextAlignmentValue { left, center, right };

inline constexpr std::array<TextWeightValue, 5> allTextWeightValues{
    TextWeightValue::light, TextWeightValue::regular, TextWeightValue::medium, TextWeightValue::semibold,
    TextWeightValue::bold};
inline constexpr std::array<TextAlignmentValue, 3> allTextAlignmentValues{
    TextAlignmentValue::left, TextAlignmentValue::center, TextAlignmentValue::right};

template <> struct EnumTraits<TextWeightValue> {
    static constexpr std::string_view typeName = "TextWeightValue";
    static constexpr json::EnumCase<TextWeightValue> cases[] = {
        {TextWeightValue::light, "light"},       {TextWeightValue::regular, "regular"},
        {TextWeightValue::medium, "medium"},     {TextWeightValue::semibold, "semibold"},
        {TextWeightValue::bold, "bold"},
    };
};

template <> struct EnumTraits<TextAlignmentValue> {
    static constexpr std::string_view typeName = "TextAlignmentValue";
    static constexpr json::EnumCase<TextAlignmentValue> cases[] = {
        {TextAlignmentValue::left, "left"},
        {TextAlignmentValue::center, "center"},
        {TextAlignmentValue::right, "right"},
    };
};

inline const char* rawValue(TextWeightValue value) { return json::rawValueOf(value); }
inline const char* rawValue(TextAlignmentValue value) { return json::rawValueOf(value); }
// The case whose raw value equals raw exactly (letter case included), else nothing.
inline std::optional<TextWeightValue> textWeightValueFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<TextWeightValue>(raw);
}
inline std::optional<TextAlignmentValue> textAlignmentValueFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<TextAlignmentValue>(raw);
}

struct TextStrokeStyle {
    double width = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    bool operator==(const TextStrokeStyle&) const = default;
};

struct TextShadowStyle {
    double blur = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    bool operator==(const TextShadowStyle&) const = default;
};

struct TextGlowStyle {
    double radius = 0.0;
    double intensity = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;

    bool operator==(const TextGlowStyle&) const = default;
};

// Equal when every field is; doubles compare numerically, so content holding
// a NaN differs from its own copy and the renderer rebuilds it.
struct TextLayerContent {
    std::string text;
    std::string fontName;
    TextWeightValue fontWeight = TextWeightValue::regular;
    double fontSize = 0.0;
    TextAlignmentValue alignment = TextAlignmentValue::center;
    double tracking = 0.0;
    double lineSpacing = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    std::optional<TextStrokeStyle> stroke;
    std::optional<TextShadowStyle> shadow;
    std::optional<TextGlowStyle> glow;

    bool operator==(const TextLayerContent&) const = default;

    // What text edits start from on a layer without content: no text in
    // "SF Pro Display", regular, 96 points, centred, no extra spacing, opaque
    // white, no effects.
    static const TextLayerContent& defaultContent();
};

// JSON objects keyed by the field names, written in field order. The effects
// are left out when absent and read as absent from a missing key or a null;
// every other key is required. Writing throws EncodingError on a non-finite
// number; reading throws DecodingError and clamps nothing.
void writeJson(JsonWriter& writer, const TextStrokeStyle& value);
void writeJson(JsonWriter& writer, const TextShadowStyle& value);
void writeJson(JsonWriter& writer, const TextGlowStyle& value);
void writeJson(JsonWriter& writer, const TextLayerContent& value);
void from_json(const Json& json, TextStrokeStyle& value);
void from_json(const Json& json, TextShadowStyle& value);
void from_json(const Json& json, TextGlowStyle& value);
void from_json(const Json& json, TextLayerContent& value);

} // namespace velorama
