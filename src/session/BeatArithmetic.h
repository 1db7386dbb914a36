#pragma once

// Musical positions are counted in signed 64-bit beats and bars. A clock that
// runs for ever, or an external clock that sends a wild position, must never
// wrap a count around into the past: these helpers stop at the 64-bit limits.

#include <cstdint>
#include <limits>

namespace velorama {

inline int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

inline int64_t saturatingSubtract(int64_t a, int64_t b)
{
    int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

} // namespace velorama
