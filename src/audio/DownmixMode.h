#pragma once

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string_view>

namespace velorama {

// How the chosen channels become the analysis's single channel. The sample ring
// is mono, so `preserveStereo` reduces exactly as `monoAverage` does.
enum class DownmixMode {
    preserveStereo,
    monoAverage,
    leftOnly,
    rightOnly,
};

inline constexpr std::array<DownmixMode, 4> allDownmixModes{
    DownmixMode::preserveStereo, DownmixMode::monoAverage, DownmixMode::leftOnly, DownmixMode::rightOnly};

std::string_view rawValue(DownmixMode mode);
std::optional<DownmixMode> downmixModeFromRawValue(std::string_view raw);

// Coded as the case name; any other value is a DecodingError.
void to_json(Json& j, DownmixMode mode);
void from_json(const Json& j, DownmixMode& mode);

} // namespace velorama
