/*
 * Makes times from seconds, limits them to a range and codes them as JSON.
 */
#include "craft/model/CraftTime.h"

#include <cmath>
#include <limits>

namespace velorama {

CraftTime CraftTime::fromSeconds(double seconds)
{
    if (!std::isfinite(seconds)) return {0, standardTimescale};
    // 0.5 s gives 30000 units. A finite number of seconds can still need more than 64 bits, hence
    // the saturating conversion.
    const double units = std::round(seconds * double(standardTimescale));
    const int64_t count = json::saturatingToInt(units, std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max(), 0);
    return {count, standardTimescale};
}

CraftTime CraftTime::clamped(const CraftTime& lower, const CraftTime& upper) const
{
    // On a tie in seconds the lower bound wins: 1/1 against a lower bound of 60000/60000 comes
    // back as 60000/60000. On a tie with the upper bound the candidate stays.
    const CraftTime candidate = lower < *this ? *this : lower;
    return upper < candidate ? upper : candidate;
}

void writeJson(JsonWriter& writer, const CraftTime& time)
{
    writer.beginObject();
    writer.key("value");
    writer.integer(time.value);
    writer.key("timescale");
    writer.integer(time.timescale);
    writer.endObject();
}

void from_json(const Json& json, CraftTime& time)
{
    if (!json.is_object()) throw DecodingError("time: expected an object");
    time.value = json::requireInt(json, "value");
    time.timescale = json::requireInt32(json, "timescale");
    if (time.timescale <= 0) throw DecodingError("timescale: must be above zero");
}

} // namespace velorama
