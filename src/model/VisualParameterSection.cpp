/*
 * Gives a parameter section its raw name, finds a section by that name, and supplies the localized
 * heading. The raw name comes from the table and the heading from a separate switch, so a new
 * section needs an entry in both.
 */
#include "model/VisualParameterSection.h"

#include "platform/JsonCoding.h"
#include "platform/Localization.h"

namespace velorama {

namespace {
constexpr json::EnumCase<VisualParameterSection> kCases[] = {
    {VisualParameterSection::reactivity, "reactivity"},
    {VisualParameterSection::visual, "visual"},
    {VisualParameterSection::effects, "effects"},
};
} // namespace

std::string_view rawValue(VisualParameterSection section) { return json::encodeEnum(section, kCases); }

std::optional<VisualParameterSection> visualParameterSectionFromRawValue(std::string_view raw)
{
    return json::enumFromName(raw, kCases);
}

std::string localizedHeading(VisualParameterSection section)
{
    switch (section) {
    case VisualParameterSection::reactivity: return localized("Audio Reactivity");
    case VisualParameterSection::visual: return localized("Visual");
    case VisualParameterSection::effects: return localized("Effects");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; the heading is
    // then empty.
    return {};
}

} // namespace velorama
