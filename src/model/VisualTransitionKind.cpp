/*
 * Translates transition kinds to and from their names, for plain strings and for JSON, through one
 * table.
 */
#include "model/VisualTransitionKind.h"

namespace velorama {

namespace {
// The strings are the coded form: renaming an enumerator is harmless while its string stays, but a
// changed string no longer matches data already written.
constexpr json::EnumCase<VisualTransitionKind> cases[] = {
    {VisualTransitionKind::crossfade, "crossfade"},
    {VisualTransitionKind::additiveDissolve, "additiveDissolve"},
    {VisualTransitionKind::blurDissolve, "blurDissolve"},
};
} // namespace

const char* rawValue(VisualTransitionKind value)
{
    return json::encodeEnum(value, cases);
}

std::optional<VisualTransitionKind> visualTransitionKindFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, VisualTransitionKind value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, VisualTransitionKind& value)
{
    value = json::decodeEnum(json, cases, "VisualTransitionKind");
}

} // namespace velorama
