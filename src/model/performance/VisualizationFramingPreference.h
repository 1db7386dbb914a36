#pragma once

// The framing (aspect) of the audience output. The output controller keeps
// the raw value in user defaults.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class VisualizationFramingPreference { automatic, fourByThree, sixteenByNine };

inline constexpr std::array<VisualizationFramingPreference, 3> allVisualizationFramingPreferences{
    VisualizationFramingPreference::automatic, VisualizationFramingPreference::fourByThree, VisualizationFramingPreference::sixteenByNine};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<VisualizationFramingPreference> {
    static constexpr std::string_view typeName = "VisualizationFramingPreference";
    static constexpr json::EnumCase<VisualizationFramingPreference> cases[] = {
        {VisualizationFramingPreference::automatic, "automatic"},
        {VisualizationFramingPreference::fourByThree, "fourByThree"},
        {VisualizationFramingPreference::sixteenByNine, "sixteenByNine"},
    };
};

inline const char* rawValue(VisualizationFramingPreference value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<VisualizationFramingPreference> visualizationFramingPreferenceFromRawValue(std::string_view raw) { return json::enumFromRawValue<VisualizationFramingPreference>(raw); }

} // namespace velorama
