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

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<ListeningMode> {
    static constexpr std::string_view typeName = "ListeningMode";
    static constexpr json::EnumCase<ListeningMode> cases[] = {
        {ListeningMode::homeListening, "homeListening"},
        {ListeningMode::dj, "dj"},
    };
};

inline const char* rawValue(ListeningMode value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<ListeningMode> listeningModeFromRawValue(std::string_view raw) { return json::enumFromRawValue<ListeningMode>(raw); }

} // namespace velorama
