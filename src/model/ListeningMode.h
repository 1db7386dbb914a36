#pragma once

// The listening situation the automation tunes itself for.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class ListeningMode { homeListening, dj };

inline constexpr std::array<ListeningMode, 2> allListeningModes{
    ListeningMode::homeListening, ListeningMode::dj};

const char* rawValue(ListeningMode value);
// The case whose name equals raw exactly, else nothing.
std::optional<ListeningMode> listeningModeFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, ListeningMode value);
void from_json(const Json& json, ListeningMode& value);

} // namespace velorama
