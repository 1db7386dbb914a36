#pragma once

// The user's choice of display for the audience output: let the program pick,
// the built-in panel, or one display named by its UUID text. Stored under
// "outputDisplayPreference" as "automatic", "builtIn" or "display:" + UUID.

#include <string>
#include <string_view>

namespace velorama {

struct OutputDisplayPreference {
    enum class Case { automatic, builtIn, display };
    Case kind = Case::automatic;
    std::string uuid;  // only for display; compared exactly

    static constexpr std::string_view kDefaultsKey = "outputDisplayPreference";

    static OutputDisplayPreference display(std::string uuid) { return {Case::display, std::move(uuid)}; }
    bool operator==(const OutputDisplayPreference&) const = default;

    std::string storedText() const;
    // "builtIn" → builtIn; "display:" + rest (possibly empty) → display; any
    // other text, letter-case variants of "builtIn" included → automatic.
    static OutputDisplayPreference fromStoredText(std::string_view text);
};

} // namespace velorama
