#pragma once

// How a lower internal resolution is brought up to the output resolution. The
// raw value of each case is its name; it is the stored form in the user
// defaults. "metalFXSpatial" keeps its stored name from older preferences and
// selects the same sharpening pass as sharpSpatial (no vendor scaler here).

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

enum class OutputReconstructionPreference { automatic, metalFXSpatial, sharpSpatial, none };

inline constexpr std::array<OutputReconstructionPreference, 4> allOutputReconstructionPreferences{
    OutputReconstructionPreference::automatic, OutputReconstructionPreference::metalFXSpatial,
    OutputReconstructionPreference::sharpSpatial, OutputReconstructionPreference::none};

const char* rawValue(OutputReconstructionPreference value);
// The case whose name equals raw exactly, else nothing.
std::optional<OutputReconstructionPreference> outputReconstructionPreferenceFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, OutputReconstructionPreference value);
void from_json(const Json& json, OutputReconstructionPreference& value);

} // namespace velorama
