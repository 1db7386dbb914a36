/*
 * Codes the stroke, shadow and glow records as flat JSON objects. Each writer hands a list of name
 * and value pairs to one shared loop, and each reader checks for an object, then builds the whole
 * record from checked numbers. The names in a writer and its reader have to match.
 */
#include "model/catalog/TextStyleCoding.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace velorama {

namespace {

using Field = std::pair<const char*, double>;

// Members come out in list order. The list lives only until the call ends, so it must not be kept.
void writeFields(JsonWriter& writer, std::initializer_list<Field> fields)
{
    writer.beginObject();
    for (const auto& [name, value] : fields) {
        writer.key(name);
        writer.number(value, name);
    }
    writer.endObject();
}

double finite(const Json& json, const char* key)
{
    const double value = json::requireDouble(json, key);
    if (!std::isfinite(value)) throw DecodingError(std::string(key) + ": expected a finite number");
    return value;
}

void requireObject(const Json& json, const char* what)
{
    if (!json.is_object()) throw DecodingError(std::string(what) + ": expected an object");
}

} // namespace

void writeJson(JsonWriter& writer, const TextStrokeStyle& s)
{
    writeFields(writer, {{"width", s.width}, {"red", s.red}, {"green", s.green}, {"blue", s.blue}, {"alpha", s.alpha}});
}

void writeJson(JsonWriter& writer, const TextShadowStyle& s)
{
    writeFields(writer, {{"blur", s.blur}, {"offsetX", s.offsetX}, {"offsetY", s.offsetY}, {"red", s.red},
                         {"green", s.green}, {"blue", s.blue}, {"alpha", s.alpha}});
}

void writeJson(JsonWriter& writer, const TextGlowStyle& s)
{
    writeFields(writer, {{"radius", s.radius}, {"intensity", s.intensity}, {"red", s.red}, {"green", s.green},
                         {"blue", s.blue}, {"alpha", s.alpha}});
}

void from_json(const Json& json, TextStrokeStyle& s)
{
    requireObject(json, "stroke");
    // The values are positional and all doubles, so their order must follow the struct's
    // declaration; a swapped pair would still compile. All of them are read before the assignment,
    // so a throw leaves s as it was.
    s = {finite(json, "width"), finite(json, "red"), finite(json, "green"), finite(json, "blue"), finite(json, "alpha")};
}

void from_json(const Json& json, TextShadowStyle& s)
{
    requireObject(json, "shadow");
    s = {finite(json, "blur"), finite(json, "offsetX"), finite(json, "offsetY"), finite(json, "red"),
         finite(json, "green"), finite(json, "blue"), finite(json, "alpha")};
}

void from_json(const Json& json, TextGlowStyle& s)
{
    requireObject(json, "glow");
    s = {finite(json, "radius"), finite(json, "intensity"), finite(json, "red"), finite(json, "green"),
         finite(json, "blue"), finite(json, "alpha")};
}

} // namespace velorama
