#pragma once

// A localized text with one whole number in it ("Received %lld commands").

#include <string>
#include <string_view>

namespace velorama {

// The table's text for `english` with its one "%lld" replaced by `number` in
// decimal and each "%%" by a percent sign. A translation is outside text: one
// with any other conversion, or with no "%lld" or more than one, is set aside
// for `english` itself. Never goes through printf.
std::string localizedWithNumber(std::string_view english, long long number);

} // namespace velorama
