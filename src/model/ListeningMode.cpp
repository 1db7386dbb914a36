/*
 * Converts the listening modes to and from their names, for plain text and for JSON alike.
 */
#include "model/ListeningMode.h"

namespace velorama {

namespace {
// Saved JSON holds these strings; after a rename, older data would no longer decode.
constexpr json::EnumCase<ListeningMode> cases[] = {
    {ListeningMode::homeListening, "homeListening"},
    {ListeningMode::dj, "dj"},
};
} // namespace

const char* rawValue(ListeningMode value)
{
    return json::encodeEnum(value, cases);
}

std::optional<ListeningMode> listeningModeFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, ListeningMode value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, ListeningMode& value)
{
    value = json::decodeEnum(json, cases, "ListeningMode");
}

} // namespace velorama
