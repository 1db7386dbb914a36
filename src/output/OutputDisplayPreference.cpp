/*
 * Turns stored text into a display choice and back, with automatic standing in for missing or
 * unknown text.
 */
#include "output/OutputDisplayPreference.h"

namespace velorama {

namespace {
constexpr std::string_view displayPrefix = "display:";
}

OutputDisplayPreference OutputDisplayPreference::fromStoredValue(const std::optional<std::string>& stored)
{
    if (!stored) return automatic();
    if (*stored == "builtIn") return builtIn();
    // “display:AB” gives the UUID “AB”; a bare “display:” gives an empty one and is stored as the
    // same text again.
    if (stored->starts_with(displayPrefix)) return display(stored->substr(displayPrefix.size()));
    return automatic();
}

std::string OutputDisplayPreference::storedValue() const
{
    switch (kind) {
    case Kind::builtIn: return "builtIn";
    case Kind::display: return std::string(displayPrefix) + uuid;
    case Kind::automatic: break;
    }
    return "automatic";
}

} // namespace velorama
