#pragma once

// Hashing for value records whose equality compares every field: each field is
// folded into one seed in field order. Floating-point fields hash by value, so
// 0.0 and -0.0 (which compare equal) hash alike.

#include <cstddef>
#include <functional>
#include <type_traits>

namespace velorama {

template <class T> void hashCombine(size_t& seed, const T& value)
{
    size_t h;
    if constexpr (std::is_floating_point_v<T>)
        h = std::hash<T>{}(value == T(0) ? T(0) : value);
    else
        h = std::hash<T>{}(value);
    seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

} // namespace velorama
