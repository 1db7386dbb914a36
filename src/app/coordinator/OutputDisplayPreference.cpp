/*
 * Writes a display choice as text and reads it back, so display:A1 yields the uuid A1 and is
 * written as display:A1 again.
 */
#include "app/coordinator/OutputDisplayPreference.h"

namespace velorama {

namespace {
constexpr std::string_view kDisplayPrefix = "display:";
}

std::string OutputDisplayPreference::storedText() const
{
    switch (kind) {
    case Case::automatic: return "automatic";
    case Case::builtIn: return "builtIn";
    case Case::display: return std::string(kDisplayPrefix) + uuid;
    }
    // The switch covers the three cases; this only serves a value outside the enum.
    return "automatic";
}

OutputDisplayPreference OutputDisplayPreference::fromStoredText(std::string_view text)
{
    if (text == "builtIn") return {Case::builtIn, {}};
    if (text.starts_with(kDisplayPrefix)) return display(std::string(text.substr(kDisplayPrefix.size())));
    return {};
}

} // namespace velorama
