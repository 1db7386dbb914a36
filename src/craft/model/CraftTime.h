#pragma once

// A point or span of time as a rational number of seconds. Times the model
// makes use 60000 units per second; stored times keep whatever value and
// timescale they were written with.
//
// Equality is by fields (1/1 and 60000/60000 are different values), ordering
// by seconds: two times of one instant at different timescales are neither
// less nor greater than each other, yet not equal.

#include "craft/model/CraftCoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velorama {

struct CraftTime {
    static constexpr int32_t standardTimescale = 60000;

    int64_t value = 0;
    int32_t timescale = standardTimescale;

    // A timescale of zero or below has no seconds; such a time counts as 0 s,
    // so nothing built by hand turns into an infinity or NaN downstream.
    double seconds() const { return timescale > 0 ? double(value) / double(timescale) : 0.0; }

    // seconds × 60000 rounded half away from zero; a non-finite number of
    // seconds gives 0, a count beyond 64 bits the nearest representable one.
    static CraftTime fromSeconds(double seconds);

    // self within lower...upper (callers ensure lower ≤ upper); a bound that
    // replaces self is returned as it stands, in its own timescale.
    CraftTime clamped(const CraftTime& lower, const CraftTime& upper) const;

    friend bool operator==(const CraftTime&, const CraftTime&) = default;
    friend bool operator<(const CraftTime& a, const CraftTime& b) { return a.seconds() < b.seconds(); }
    friend bool operator>(const CraftTime& a, const CraftTime& b) { return b < a; }
    friend bool operator<=(const CraftTime& a, const CraftTime& b) { return !(b < a); }
    friend bool operator>=(const CraftTime& a, const CraftTime& b) { return !(a < b); }
};

// {"value": …, "timescale": …}, both required integers. A timescale of zero or
// below fails: such a time has no number of seconds.
void writeJson(JsonWriter& writer, const CraftTime& time);
void from_json(const Json& json, CraftTime& time);

} // namespace velorama

template <> struct std::hash<velorama::CraftTime> {
    size_t operator()(const velorama::CraftTime& time) const noexcept
    {
        const size_t h = std::hash<int64_t>{}(time.value);
        return h ^ (std::hash<int32_t>{}(time.timescale) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
