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

const char* rawValue(PerformanceEvent value);
// The case whose name equals raw exactly, else nothing.
std::optional<PerformanceEvent> performanceEventFromRawValue(std::string_view raw);

// Coded as the raw value string; decoding any other string throws DecodingError.
void to_json(Json& json, PerformanceEvent value);
void from_json(const Json& json, PerformanceEvent& value);

} // namespace velorama
