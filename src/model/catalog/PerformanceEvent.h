#pragma once

// A performer's or a control's request to the session. blackout and freeze
// toggle the output, nextVisual and previousVisual move through the rotation,
// and build, drop, breakdown and flash are semantic events passed to the worlds.
// The raw value of each case is its name.

#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

enum class PerformanceEvent { blackout, freeze, nextVisual, previousVisual, build, drop, breakdown, flash };

inline constexpr std::array<PerformanceEvent, 8> allPerformanceEvents{
    PerformanceEvent::blackout, PerformanceEvent::freeze, PerformanceEvent::nextVisual, PerformanceEvent::previousVisual, PerformanceEvent::build, PerformanceEvent::drop, PerformanceEvent::breakdown, PerformanceEvent::flash};

// Coded as the raw value string; decoding any other string throws DecodingError.
template <> struct EnumTraits<PerformanceEvent> {
    static constexpr std::string_view typeName = "PerformanceEvent";
    static constexpr json::EnumCase<PerformanceEvent> cases[] = {
        {PerformanceEvent::blackout, "blackout"},
        {PerformanceEvent::freeze, "freeze"},
        {PerformanceEvent::nextVisual, "nextVisual"},
        {PerformanceEvent::previousVisual, "previousVisual"},
        {PerformanceEvent::build, "build"},
        {PerformanceEvent::drop, "drop"},
        {PerformanceEvent::breakdown, "breakdown"},
        {PerformanceEvent::flash, "flash"},
    };
};

inline const char* rawValue(PerformanceEvent value) { return json::rawValueOf(value); }
// The case whose name equals raw exactly, else nothing.
inline std::optional<PerformanceEvent> performanceEventFromRawValue(std::string_view raw) { return json::enumFromRawValue<PerformanceEvent>(raw); }

} // namespace velorama
