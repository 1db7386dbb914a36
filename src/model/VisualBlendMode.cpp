/*
 * Translates blend modes to and from their names, for plain strings and for JSON, through one
 * shared table.
 */
#include "model/VisualBlendMode.h"

namespace velorama {

namespace {
// A new enumerator needs a row here as well as its place in the header's list. Changing a string
// stops documents coded with the old one from decoding.
constexpr json::EnumCase<VisualBlendMode> cases[] = {
    {VisualBlendMode::normal, "normal"},
    {VisualBlendMode::add, "add"},
    {VisualBlendMode::screen, "screen"},
    {VisualBlendMode::multiply, "multiply"},
    {VisualBlendMode::overlay, "overlay"},
};
} // namespace

const char* rawValue(VisualBlendMode value)
{
    return json::encodeEnum(value, cases);
}

std::optional<VisualBlendMode> visualBlendModeFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, VisualBlendMode value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, VisualBlendMode& value)
{
    value = json::decodeEnum(json, cases, "VisualBlendMode");
}

} // namespace velorama
