#pragma once

// JSON coding of the text records that Custom Visual text layers and Craft
// text nodes share: the weight and alignment by case name, and the stroke,
// shadow and glow objects with their field names as keys, all required and
// finite. One coding for both users, so a style reads the same in either.

#include "model/catalog/VisualDocument.h"
#include "platform/JsonCoding.h"
#include "platform/JsonWriter.h"

namespace velorama {

template <> struct EnumTraits<TextWeightValue> {
    static constexpr std::string_view typeName = "fontWeight";
    static constexpr json::EnumCase<TextWeightValue> cases[] = {
        {TextWeightValue::light, "light"},       {TextWeightValue::regular, "regular"},
        {TextWeightValue::medium, "medium"},     {TextWeightValue::semibold, "semibold"},
        {TextWeightValue::bold, "bold"},
    };
};

template <> struct EnumTraits<TextAlignmentValue> {
    static constexpr std::string_view typeName = "alignment";
    static constexpr json::EnumCase<TextAlignmentValue> cases[] = {
        {TextAlignmentValue::left, "left"},
        {TextAlignmentValue::center, "center"},
        {TextAlignmentValue::right, "right"},
    };
};

void writeJson(JsonWriter& writer, const TextStrokeStyle& stroke);
void writeJson(JsonWriter& writer, const TextShadowStyle& shadow);
void writeJson(JsonWriter& writer, const TextGlowStyle& glow);
void from_json(const Json& json, TextStrokeStyle& stroke);
void from_json(const Json& json, TextShadowStyle& shadow);
void from_json(const Json& json, TextGlowStyle& glow);

} // namespace velorama
