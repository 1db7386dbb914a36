#pragma once

// Numbers a benchmark reads from its environment.

#include <cstdlib>
#include <string>

namespace velorama::bench {

// The variable's value as a number; `fallback` when it is unset, empty or not a number.
inline double environmentNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    try {
        return std::stod(text);
    } catch (...) {
        return fallback;
    }
}

} // namespace velorama::bench
