#pragma once

// Which display the audience output goes to: whatever the system offers, the
// computer's own panel, or one particular monitor named by its display UUID.
// Stored as "automatic", "builtIn" or "display:" followed by the UUID text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

struct OutputDisplayPreference {
    enum class Kind { automatic, builtIn, display };

    Kind kind = Kind::automatic;
    std::string uuid;   // display only; may be empty, which matches no display

    static OutputDisplayPreference automatic() { return {}; }
    static OutputDisplayPreference builtIn() { return {Kind::builtIn, {}}; }
    static OutputDisplayPreference display(std::string uuid) { return {Kind::display, std::move(uuid)}; }

    // Exactly "builtIn" reads as builtIn and "display:…" as display with the rest;
    // anything else, in any letter case, and no value read as automatic.
    static OutputDisplayPreference fromStoredValue(const std::optional<std::string>& stored);
    std::string storedValue() const;

    // The UUID counts only for display, and case-sensitively.
    friend bool operator==(const OutputDisplayPreference& a, const OutputDisplayPreference& b)
    {
        return a.kind == b.kind && (a.kind != Kind::display || a.uuid == b.uuid);
    }
};

} // namespace velorama

template <> struct std::hash<velorama::OutputDisplayPreference> {
    size_t operator()(const velorama::OutputDisplayPreference& p) const noexcept
    {
        const size_t position = static_cast<size_t>(p.kind);
        if (p.kind != velorama::OutputDisplayPreference::Kind::display) return std::hash<size_t>{}(position);
        return std::hash<size_t>{}(position) ^ (std::hash<std::string>{}(p.uuid) * 0x9e3779b97f4a7c15ull);
    }
};
