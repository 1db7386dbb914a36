/*
 * Gives each automatic style a stable name for storage and JSON, and a separate localized title
 * for display. A title can change without affecting saved values, but renaming a table row would
 * orphan them.
 */
#include "model/AutoStyle.h"

#include "platform/Localization.h"

namespace velorama {

namespace {
constexpr json::EnumCase<AutoStyle> cases[] = {
    {AutoStyle::immersive, "immersive"},
    {AutoStyle::fixedOrder, "fixedOrder"},
};
} // namespace

const char* rawValue(AutoStyle value)
{
    return json::encodeEnum(value, cases);
}

std::optional<AutoStyle> autoStyleFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, cases);
}

void to_json(Json& json, AutoStyle value)
{
    json = json::encodeEnum(value, cases);
}

void from_json(const Json& json, AutoStyle& value)
{
    value = json::decodeEnum(json, cases, "AutoStyle");
}

std::string localizedTitle(AutoStyle style)
{
    switch (style) {
    case AutoStyle::immersive: return localized("Adaptive");
    case AutoStyle::fixedOrder: return localized("Ordered");
    }
    // A value outside the two cases gets the immersive title.
    return localized("Adaptive");
}

} // namespace velorama
