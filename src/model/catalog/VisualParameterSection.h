#pragma once

#include "platform/JsonCoding.h"

// The group a world parameter is shown in. Lists are not sorted by section: a
// view that shows one section filters the list and keeps its order.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class VisualParameterSection {
    reactivity,
    visual,
    effects,
};

inline constexpr std::array<VisualParameterSection, 3> allVisualParameterSections{
    VisualParameterSection::reactivity, VisualParameterSection::visual, VisualParameterSection::effects};

// The raw value is the case name.
template <> struct EnumTraits<VisualParameterSection> {
    static constexpr std::string_view typeName = "VisualParameterSection";
    static constexpr json::EnumCase<VisualParameterSection> cases[] = {
        {VisualParameterSection::reactivity, "reactivity"},
        {VisualParameterSection::visual, "visual"},
        {VisualParameterSection::effects, "effects"},
    };
};

inline std::string_view rawValue(VisualParameterSection value) { return json::rawValueOf(value); }
// Exactly a case name, else nothing ("Visual" and "" make no section).
inline std::optional<VisualParameterSection> visualParameterSectionFromRawValue(std::string_view raw)
{
    return json::enumFromRawValue<VisualParameterSection>(raw);
}

// The heading of the section's group in the live inspector, localized.
std::string localizedHeading(VisualParameterSection section);

} // namespace velorama
