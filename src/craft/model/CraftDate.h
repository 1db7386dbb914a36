#pragma once

// The creation and modification times of Craft documents, in whole seconds,
// written as ISO 8601 UTC text ("2026-03-01T20:15:07Z"). Reading takes that
// form with "Z" or a "+hh:mm"/"-hh:mm" offset; any other text fails.

#include "platform/JsonCoding.h"

#include <chrono>
#include <string>
#include <string_view>

namespace velorama {

using CraftDate = std::chrono::sys_seconds;

namespace craftDate {

// The current time, cut to whole seconds.
CraftDate now();
std::string format(CraftDate date);
CraftDate parse(std::string_view text);

} // namespace craftDate
} // namespace velorama
