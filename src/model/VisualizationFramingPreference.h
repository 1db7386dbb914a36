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

const char* rawValue(VisualizationFramingPreference value);
// The case whose name equals raw exactly, else nothing.
std::optional<VisualizationFramingPreference> visualizationFramingPreferenceFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, VisualizationFramingPreference value);
void from_json(const Json& json, VisualizationFramingPreference& value);

} // namespace velorama
