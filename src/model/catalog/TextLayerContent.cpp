/*
 * Writes text layer content and its effect records as JSON, reads them back, and holds one shared
 * default content. Writing goes down from the layer to its effects: each record opens its own
 * object and puts its numbers and colour in it through the small helpers. Reading mirrors this, so
 * a key or field changed on one side has to change on the other. Bad input ends in a DecodingError
 * and is not replaced by a default.
 */
#include "model/catalog/TextLayerContent.h"

#include "platform/JsonWriter.h"

#include <cmath>

namespace velorama {

namespace {

// Writes one key and its number as a pair. The key also goes along with the number, so callers
// state each field name once.
void member(JsonWriter& writer, std::string_view key, double value)
{
    writer.key(key);
    writer.number(value, key);
}

// The four channels become plain members of whichever object is open, not a nested colour object.
// A shadow's "red" does not clash with the layer's own "red" because the shadow has an object of
// its own.
void writeColour(JsonWriter& writer, double red, double green, double blue, double alpha)
{
    member(writer, "red", red);
    member(writer, "green", green);
    member(writer, "blue", blue);
    member(writer, "alpha", alpha);
}

// A style read from a file: every field present, and no number outside the
// finite range, which a renderer could not draw.
double finiteNumber(const Json& json, const char* key)
{
    const double value = json::requireDouble(json, key);
    // NaN and both infinities stop here, with a message that starts with the key, such as "blur:
    // expected a finite number".
    if (!std::isfinite(value)) throw DecodingError(std::string(key) + ": expected a finite number");
    return value;
}

void requireStyleObject(const Json& json, const char* what)
{
    if (!json.is_object()) throw DecodingError(std::string(what) + ": expected an object");
}

// Decodes into a fresh record, so the caller gets either a complete effect or nothing. A present
// value of another kind is an error, not an absent effect: "stroke": 5 throws, while "stroke":
// null gives nullopt.
template <class T> std::optional<T> optionalRecord(const Json& json, std::string_view key)
{
    if (const Json* value = json::optionalMember(json, key)) {
        if (!value->is_object()) throw DecodingError(std::string(key) + ": expected an object");
        T record;
        from_json(*value, record);
        return record;
    }
    return std::nullopt;
}

} // namespace

// Built on the first call and shared by reference afterwards. The values are spelled out because a
// default-constructed TextLayerContent has size 0 and alpha 0 and would show nothing. The three
// effects are not named here and therefore start empty.
const TextLayerContent& TextLayerContent::defaultContent()
{
    static const TextLayerContent content{
        .text = "",
        .fontName = "SF Pro Display",
        .fontWeight = TextWeightValue::regular,
        .fontSize = 96.0,
        .alignment = TextAlignmentValue::center,
        .tracking = 0.0,
        .lineSpacing = 0.0,
        .red = 1.0,
        .green = 1.0,
        .blue = 1.0,
        .alpha = 1.0,
    };
    return content;
}

void writeJson(JsonWriter& writer, const TextStrokeStyle& value)
{
    writer.beginObject();
    member(writer, "width", value.width);
    writeColour(writer, value.red, value.green, value.blue, value.alpha);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const TextShadowStyle& value)
{
    writer.beginObject();
    member(writer, "blur", value.blur);
    member(writer, "offsetX", value.offsetX);
    member(writer, "offsetY", value.offsetY);
    writeColour(writer, value.red, value.green, value.blue, value.alpha);
    writer.endObject();
}

void writeJson(JsonWriter& writer, const TextGlowStyle& value)
{
    writer.beginObject();
    member(writer, "radius", value.radius);
    member(writer, "intensity", value.intensity);
    writeColour(writer, value.red, value.green, value.blue, value.alpha);
    writer.endObject();
}

// An exception from a number leaves the object unclosed, so the writer's output is then incomplete
// and should be dropped.
void writeJson(JsonWriter& writer, const TextLayerContent& value)
{
    writer.beginObject();
    writer.key("text");
    writer.string(value.text);
    writer.key("fontName");
    writer.string(value.fontName);
    writer.key("fontWeight");
    writer.string(rawValue(value.fontWeight));
    member(writer, "fontSize", value.fontSize);
    writer.key("alignment");
    writer.string(rawValue(value.alignment));
    member(writer, "tracking", value.tracking);
    member(writer, "lineSpacing", value.lineSpacing);
    writeColour(writer, value.red, value.green, value.blue, value.alpha);
    // An absent effect gets no key at all, which optionalRecord reads back as nullopt, so presence
    // survives a round trip.
    if (value.stroke) {
        writer.key("stroke");
        writeJson(writer, *value.stroke);
    }
    if (value.shadow) {
        writer.key("shadow");
        writeJson(writer, *value.shadow);
    }
    if (value.glow) {
        writer.key("glow");
        writeJson(writer, *value.glow);
    }
    writer.endObject();
}

void from_json(const Json& json, TextStrokeStyle& value)
{
    // Checked before any field, so a wrong kind of value is reported as such and not as a missing
    // "width". It also covers callers that decode a record without going through optionalRecord.
    requireStyleObject(json, "stroke");
    value.width = finiteNumber(json, "width");
    value.red = finiteNumber(json, "red");
    value.green = finiteNumber(json, "green");
    value.blue = finiteNumber(json, "blue");
    value.alpha = finiteNumber(json, "alpha");
}

void from_json(const Json& json, TextShadowStyle& value)
{
    requireStyleObject(json, "shadow");
    value.blur = finiteNumber(json, "blur");
    value.offsetX = finiteNumber(json, "offsetX");
    value.offsetY = finiteNumber(json, "offsetY");
    value.red = finiteNumber(json, "red");
    value.green = finiteNumber(json, "green");
    value.blue = finiteNumber(json, "blue");
    value.alpha = finiteNumber(json, "alpha");
}

void from_json(const Json& json, TextGlowStyle& value)
{
    requireStyleObject(json, "glow");
    value.radius = finiteNumber(json, "radius");
    value.intensity = finiteNumber(json, "intensity");
    value.red = finiteNumber(json, "red");
    value.green = finiteNumber(json, "green");
    value.blue = finiteNumber(json, "blue");
    value.alpha = finiteNumber(json, "alpha");
}

// Fields are assigned one after another, so a throw halfway leaves value partly overwritten;
// decode into a temporary where the old content must survive.
void from_json(const Json& json, TextLayerContent& value)
{
    if (!json.is_object()) throw DecodingError("text: expected an object");
    value.text = json::requireString(json, "text");
    value.fontName = json::requireString(json, "fontName");
    value.fontWeight = json::decodeCodedEnum<TextWeightValue>(json::requireMember(json, "fontWeight"));
    value.fontSize = json::requireDouble(json, "fontSize");
    value.alignment = json::decodeCodedEnum<TextAlignmentValue>(json::requireMember(json, "alignment"));
    value.tracking = json::requireDouble(json, "tracking");
    value.lineSpacing = json::requireDouble(json, "lineSpacing");
    value.red = json::requireDouble(json, "red");
    value.green = json::requireDouble(json, "green");
    value.blue = json::requireDouble(json, "blue");
    value.alpha = json::requireDouble(json, "alpha");
    // Assigning the result also clears an effect that value held before when the JSON has none.
    value.stroke = optionalRecord<TextStrokeStyle>(json, "stroke");
    value.shadow = optionalRecord<TextShadowStyle>(json, "shadow");
    value.glow = optionalRecord<TextGlowStyle>(json, "glow");
}

} // namespace velorama
