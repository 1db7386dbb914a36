#pragma once

// The label a user sees for a node parameter key, in undo names and the
// editor: a fixed, localised label for every key a node kind has, and words
// made from the camel-case key for any other.

#include <string>
#include <string_view>

namespace velorama {

std::string craftParameterDisplayName(std::string_view key);

} // namespace velorama
