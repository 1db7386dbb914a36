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

// Coded as the case name; any other value is a DecodingError.
template <> struct EnumTraits<DownmixMode> {
    static constexpr std::string_view typeName = "downmix";
    static constexpr json::EnumCase<DownmixMode> cases[] = {
        {DownmixMode::preserveStereo, "preserveStereo"},
        {DownmixMode::monoAverage, "monoAverage"},
        {DownmixMode::leftOnly, "leftOnly"},
        {DownmixMode::rightOnly, "rightOnly"},
    };
};

inline std::string_view rawValue(DownmixMode value) { return json::rawValueOf(value); }
inline std::optional<DownmixMode> downmixModeFromRawValue(std::string_view raw) { return json::enumFromRawValue<DownmixMode>(raw); }

} // namespace velorama
