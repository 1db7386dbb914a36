/*
 * Converts downmix modes to and from their names, for plain strings and for JSON, with one table
 * serving both directions.
 */
#include "audio/DownmixMode.h"

namespace velorama {

namespace {
// JSON carries these names, so renaming one leaves values already written under the old name
// unmatched.
constexpr json::EnumCase<DownmixMode> kCases[] = {
    {DownmixMode::preserveStereo, "preserveStereo"},
    {DownmixMode::monoAverage, "monoAverage"},
    {DownmixMode::leftOnly, "leftOnly"},
    {DownmixMode::rightOnly, "rightOnly"},
};
} // namespace

std::string_view rawValue(DownmixMode mode) { return json::encodeEnum(mode, kCases); }

std::optional<DownmixMode> downmixModeFromRawValue(std::string_view raw) { return json::enumFromName(raw, kCases); }

void to_json(Json& j, DownmixMode mode) { j = std::string(rawValue(mode)); }

void from_json(const Json& j, DownmixMode& mode) { mode = json::decodeEnum(j, kCases, "downmix"); }

} // namespace velorama
