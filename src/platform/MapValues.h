#pragma once

// Copying one ordered map's values into another without giving back what the
// target already holds: code that runs every frame copies control values
// whose keys seldom change, and must not allocate for them.

#include <iterator>

namespace velorama {

// Makes `to` hold `from`'s keys with its values converted to `to`'s value
// type. When both hold the same keys in the same order only the values are
// written, which allocates nothing.
template <class To, class From> void assignMapValues(To& to, const From& from)
{
    if (to.size() == from.size()) {
        auto t = to.begin();
        auto f = from.begin();
        while (f != from.end() && t->first == f->first) ++t, ++f;
        if (f == from.end()) {
            t = to.begin();
            for (const auto& [key, value] : from) (t++)->second = static_cast<typename To::mapped_type>(value);
            return;
        }
    }
    to.clear();
    for (const auto& [key, value] : from)
        to.emplace_hint(to.end(), key, static_cast<typename To::mapped_type>(value));
}

} // namespace velorama
