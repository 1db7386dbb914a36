#pragma once

// The three JSON styles of the Craft stores, made from the compact text that
// the records' own writers produce (members in field order, numbers finite
// and in their shortest form, dates as whole-second ISO 8601 UTC text):
// saved documents and packages are sorted and pretty with "/" as is;
// components are sorted and pretty with "\/"; drafts are compact with "\/".
// Outside strings compact JSON holds no "/", so escaping it afterwards is exact.

#include <string>
#include <string_view>

namespace velorama::craftJson {

// Every object's keys sorted (byte order), indented by two spaces.
std::string sortedPretty(std::string_view compactJson);

// Every "/" written as "\/".
std::string escapingSlashes(std::string_view json);

} // namespace velorama::craftJson
