#pragma once

// The comparisons every Craft record is built from. Texts are equal when they
// are canonically equivalent (a precomposed and a decomposed accent match);
// byte-equal texts never reach the normaliser. Doubles compare by value, so a
// NaN is unequal even to itself and 0 equals -0: a record holding a NaN is
// unequal to its own copy. An absent optional equals only an absent one.

#include "platform/UnicodeText.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

inline bool craftTextEqual(const std::string& a, const std::string& b) { return canonicallyEquivalent(a, b); }

inline bool craftTextEqual(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEquivalent(*a, *b);
}

// Maps from text to number: the same keys with equal values. Keys spelt in two
// canonically equivalent forms sort apart, so the walk pairs entries in order.
inline bool craftNumberMapEqual(const std::map<std::string, double>& a, const std::map<std::string, double>& b)
{
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(i->second == j->second) || !canonicallyEquivalent(i->first, j->first)) return false;
    return true;
}

inline bool craftNumberMapEqual(const std::optional<std::map<std::string, double>>& a,
                                const std::optional<std::map<std::string, double>>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || craftNumberMapEqual(*a, *b);
}

} // namespace velorama
