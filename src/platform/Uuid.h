#pragma once

// A 128-bit universally unique identifier, the identity of layers, documents
// and other records that are renamed freely. Text form is the usual 8-4-4-4-12
// hexadecimal groups; we write upper case and read either case.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velorama {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // A random (version 4) identifier from the kernel's random source.
    static Uuid random();
    // A name-based (version 5, SHA-1) identifier in our own namespace: the same
    // name gives the same identifier on every machine and every run.
    static Uuid nameBased(std::string_view name);
    // Nothing unless text is exactly 36 characters of hex groups and hyphens.
    static std::optional<Uuid> fromString(std::string_view text);
    std::string toString() const;
    static constexpr size_t textLength = 36;
    // Writes the text form (upper case) into `out`, exactly `textLength` characters.
    void writeText(char* out) const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace velorama

template <> struct std::hash<velorama::Uuid> {
    size_t operator()(const velorama::Uuid& id) const noexcept
    {
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | id.bytes[i];
            b = (b << 8) | id.bytes[i + 8];
        }
        return std::hash<uint64_t>{}(a ^ (b * 0x9e3779b97f4a7c15ull));
    }
};
