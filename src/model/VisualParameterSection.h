#pragma once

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
std::string_view rawValue(VisualParameterSection section);
// Exactly a case name, else nothing ("Visual" and "" make no section).
std::optional<VisualParameterSection> visualParameterSectionFromRawValue(std::string_view raw);

// The heading of the section's group in the live inspector, localized.
std::string localizedHeading(VisualParameterSection section);

} // namespace velorama
